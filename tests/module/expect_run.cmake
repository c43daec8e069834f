# Runs a program and checks its exit status and the lines it wrote.
#   cmake -DCOMMAND=<list> -DEXPECT_STATUS=<n> [-DEXPECT_STDOUT=<regex;...>]
#         [-DEXPECT_STDERR=<regex;...>] -P expect_run.cmake
# A crash is a status of its own, never the one expected. Every regular expression of a list
# must match one whole line of its stream (line ends CR LF or LF).
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("exit status: ${status}\n--- stdout\n${out}--- stderr\n${err}---")

function(expect_lines stream text patterns)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(pattern IN LISTS patterns)
    set(found OFF)
    foreach(line IN LISTS lines)
      if(line MATCHES "^${pattern}$")
        set(found ON)
        break()
      endif()
    endforeach()
    if(NOT found)
      message("no line of ${stream} matches: ${pattern}")
      set(failed ON PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(failed OFF)
if(NOT status STREQUAL EXPECT_STATUS)
  message("expected exit status ${EXPECT_STATUS}, got ${status}")
  set(failed ON)
endif()
expect_lines(stdout "${out}" "${EXPECT_STDOUT}")
expect_lines(stderr "${err}" "${EXPECT_STDERR}")
if(failed)
  message(FATAL_ERROR "unexpected result of: ${COMMAND}")
endif()
