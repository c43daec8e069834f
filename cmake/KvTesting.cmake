# GoogleTest on both lanes, and kv_add_test(): one process per test case.
include(GoogleTest)
enable_testing()

if(KV_WINDOWS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(KV_GTEST_LIBS gtest gmock gtest_main)
else()
  find_package(GTest REQUIRED)
  set(KV_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
endif()

# kv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WORKING_DIRECTORY <dir>]
#             [OUTPUT_DIRECTORY <dir>] [TEST_PREFIX <prefix>])
function(kv_add_test name)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;OUTPUT_DIRECTORY;TEST_PREFIX" "SOURCES;LIBS"
                        ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${KV_GTEST_LIBS})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  set(workdir ${KV_BIN})
  if(ARG_WORKING_DIRECTORY)
    set(workdir ${ARG_WORKING_DIRECTORY})
  endif()
  if(KV_WINDOWS)
    add_dependencies(${name} wineprefix)
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${workdir} DISCOVERY_TIMEOUT 120
                       TEST_PREFIX "${ARG_TEST_PREFIX}" NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endfunction()

# kv_program_test(<name> <program> <exit status> ARGS <args...> [STDOUT <regex...>]
#                 [STDERR <regex...>]): runs a program of the lane through its emulator (Wine on
# Windows) where there is one; each regular expression must match one whole line of its stream,
# and a stream that is not empty must end with a line end (tests/module/expect_run.cmake). An
# argument "<empty>" is passed as an empty argument.
function(kv_program_test name program status)
  cmake_parse_arguments(ARG "" "" "ARGS;STDOUT;STDERR" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND}
                   "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};${program};${ARG_ARGS}"
                   -DEXPECT_STATUS=${status} "-DEXPECT_STDOUT=${ARG_STDOUT}"
                   "-DEXPECT_STDERR=${ARG_STDERR}"
                   -P ${PROJECT_SOURCE_DIR}/tests/module/expect_run.cmake
           WORKING_DIRECTORY ${KV_BIN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# kv_alerthost_test(<name> <exit status> ARGS <args...> [STDOUT <regex...>] [STDERR <regex...>]):
# kv_program_test of the host simulator in the lane's bin folder.
function(kv_alerthost_test name status)
  kv_program_test(${name} $<TARGET_FILE:alerthost> ${status} ${ARGN})
endfunction()

# kv_whole_run_test(<name> TARGETS <executables...> SEEDS <seeds...>): one test that runs each
# test executable whole in one process, then with --gtest_shuffle once for each seed (fixed, so
# that a failure can be repeated), through the lane's emulator. Its cases must pass however many
# of them ran before in the same process, in any order.
function(kv_whole_run_test name)
  cmake_parse_arguments(ARG "" "" "TARGETS;SEEDS" ${ARGN})
  # A driver script runs the executables one after another, each through whole_runs.cmake.
  set(driver ${CMAKE_CURRENT_BINARY_DIR}/${name}.cmake)
  set(body "set(failed)\n")
  foreach(target IN LISTS ARG_TARGETS)
    string(APPEND body
           "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:${target}>\" \"-DSEEDS=${ARG_SEEDS}\" -DTIMEOUT=300 -P \"${PROJECT_SOURCE_DIR}/cmake/whole_runs.cmake\" RESULT_VARIABLE status)\n"
           "if(NOT status STREQUAL \"0\")\n  list(APPEND failed ${target})\nendif()\n")
  endforeach()
  string(APPEND body "if(failed)\n  message(FATAL_ERROR \"failed: \${failed}\")\nendif()\n")
  file(GENERATE OUTPUT ${driver} CONTENT "${body}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -P ${driver} WORKING_DIRECTORY ${KV_BIN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
