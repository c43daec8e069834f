# alerthost on copies of the built module cut short: each must be refused with a clear error
# (exit status 3, "cannot load module ... (error 193: ...)"), never a crash.
#   cmake -DEMULATOR=<list> -DALERTHOST=<path> -DMODULE=<path> -DFOLDER=<folder> -P ...
# The cuts lie in the headers and the first segments; where the module is smaller than a cut
# (a stripped build), the cut is half the module instead.
file(SIZE ${MODULE} size)
math(EXPR half "${size} / 2")
file(MAKE_DIRECTORY ${FOLDER})
set(failed OFF)
foreach(cut 64 1000 5000 20000 100000)
  if(cut GREATER_EQUAL size)
    set(cut ${half})
  endif()
  # Relative to the working folder, which Wine maps as well.
  file(RELATIVE_PATH copy ${CMAKE_CURRENT_BINARY_DIR} ${FOLDER}/KVSERIAL-${cut}.alt)
  execute_process(COMMAND head -c ${cut} ${MODULE} OUTPUT_FILE ${copy} RESULT_VARIABLE cut_status)
  if(NOT cut_status EQUAL 0)
    message(FATAL_ERROR "cannot cut ${MODULE} to ${cut} bytes")
  endif()
  execute_process(COMMAND ${EMULATOR} ${ALERTHOST} --module ${copy} describe
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${cut} bytes: exit status ${status}\n--- stdout\n${out}--- stderr\n${err}---")
  string(REPLACE "\r" "" err "${err}")
  if(NOT status EQUAL 3 OR NOT out STREQUAL "" OR NOT err MATCHES
     "^alerthost: cannot load module '[^']*KVSERIAL-${cut}\\.alt' \\(error 193: [^\n]*\\)\n$")
    message("the module cut to ${cut} bytes was not refused as it should be")
    set(failed ON)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "a truncated module was not refused")
endif()
