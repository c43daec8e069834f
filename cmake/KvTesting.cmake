# GoogleTest on both lanes, and kv_add_test(): one process per test case.
include(GoogleTest)
enable_testing()

if(KV_WINDOWS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(KV_GTEST_LIBS gtest gmock kv_test_main)
  set(kv_gtest gtest)
else()
  find_package(GTest REQUIRED)
  set(KV_GTEST_LIBS GTest::gtest GTest::gmock kv_test_main)
  set(kv_gtest GTest::gtest)
endif()
# kv_test_main: the main function of every test executable, GoogleTest's with a watchdog that
# names the threads left when the process does not end after its cases (tests/support/test_main.cpp).
if(NOT KV_FUZZ)
  add_library(kv_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(kv_test_main PUBLIC ${kv_gtest} Threads::Threads)
  target_include_directories(kv_test_main PRIVATE ${PROJECT_SOURCE_DIR}/testbed/text)
endif()

# Time limits. A case that hangs costs KV_TEST_TIMEOUT seconds, not minutes; the few that run long
# on purpose get a limit of their own (TIMEOUT of kv_label_cases and kv_add_test).
set(KV_TEST_TIMEOUT 30 CACHE STRING "Seconds a test may run unless it sets a limit of its own")

# Labels. Every test that takes more than a second on either lane carries at least one of these,
# so that the quick test presets (CMakePresets.json, "-quick") can leave it out:
#   whole   a test executable run whole, or shuffled, in one process (kv_whole_run_test)
#   stress  many threads against the queue's random faults, or a thousand forwardings
#   noise   a run again under the POSIX layer's seeded schedule noise (KV_SCHEDULE_NOISE)
#   soak    ten thousand forwardings or more in one process
#   sweep   an allocation sweep: a child process for each allocation that may fail
#   slow    anything else that takes more than a second (say why beside it)
set(KV_TEST_LABELS whole stress noise soak sweep slow)

# kv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WORKING_DIRECTORY <dir>]
#             [OUTPUT_DIRECTORY <dir>] [TEST_PREFIX <prefix>] [LABELS <label...>]
#             [TIMEOUT <seconds>])
# LABELS and TIMEOUT apply to every case of the executable; kv_label_cases to some of them.
function(kv_add_test name)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;OUTPUT_DIRECTORY;TEST_PREFIX;TIMEOUT"
                        "SOURCES;LIBS;LABELS" ${ARGN})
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
                       TEST_PREFIX "${ARG_TEST_PREFIX}" NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${KV_TEST_TIMEOUT})
  if(ARG_LABELS OR ARG_TIMEOUT)
    set(timeout)
    if(ARG_TIMEOUT)
      set(timeout TIMEOUT ${ARG_TIMEOUT})
    endif()
    kv_label_cases(${name} LABELS ${ARG_LABELS} CASES ".*" ${timeout})
  endif()
endfunction()

# kv_label_cases(<target> [LABELS <label>...] CASES <regex>... [TIMEOUT <seconds>]
#                [TEST_LIST <variable>]): gives the discovered cases of <target> whose CTest name
# (with its prefix and suffix) matches one of the regular expressions the labels, added to those
# it has, and the time limit. The cases are known only once CTest has read what discovery
# wrote, so this writes a file that CTest reads after it (TEST_LIST: the list variable of a
# gtest_discover_tests call of its own, <target>_TESTS by default). Call it after the discovery.
function(kv_label_cases target)
  cmake_parse_arguments(ARG "" "TIMEOUT;TEST_LIST" "LABELS;CASES" ${ARGN})
  foreach(label IN LISTS ARG_LABELS)
    if(NOT label IN_LIST KV_TEST_LABELS)
      message(FATAL_ERROR "kv_label_cases(${target}): '${label}' is not one of ${KV_TEST_LABELS}")
    endif()
  endforeach()
  if(NOT ARG_CASES OR NOT (ARG_LABELS OR ARG_TIMEOUT))
    message(FATAL_ERROR "kv_label_cases(${target}): CASES, and LABELS or TIMEOUT, are needed")
  endif()
  set(list ${target}_TESTS)
  if(ARG_TEST_LIST)
    set(list ${ARG_TEST_LIST})
  endif()
  get_property(count GLOBAL PROPERTY KV_LABEL_FILES)
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY KV_LABEL_FILES ${count})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels_${count}.cmake)
  set(properties)
  if(ARG_LABELS)
    string(APPEND properties " LABELS \"\${KV_LABELS_\${test}}\"")
  endif()
  if(ARG_TIMEOUT)
    string(APPEND properties " TIMEOUT ${ARG_TIMEOUT}")
  endif()
  set(body "foreach(test IN LISTS ${list})\n  set(matched FALSE)\n")
  foreach(pattern IN LISTS ARG_CASES)
    string(APPEND body "  if(test MATCHES [==[${pattern}]==])\n    set(matched TRUE)\n  endif()\n")
  endforeach()
  string(APPEND body "  if(matched)\n"
         "    list(APPEND \"KV_LABELS_\${test}\" ${ARG_LABELS})\n"
         "    set_tests_properties(\"\${test}\" PROPERTIES${properties})\n"
         "  endif()\nendforeach()\n")
  file(WRITE ${file} "${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# kv_program_test(<name> <program> <exit status> ARGS <args...> [STDOUT <regex...>]
#                 [STDERR <regex...>] [LABELS <label...>] [TIMEOUT <seconds>]): runs a program
# of the lane through its emulator (Wine on Windows) where there is one; each regular expression
# must match one whole line of its stream, and a stream that is not empty must end with a line
# end (tests/module/expect_run.cmake). An argument "<empty>" is passed as an empty argument.
function(kv_program_test name program status)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ARGS;STDOUT;STDERR;LABELS" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND}
                   "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};${program};${ARG_ARGS}"
                   -DEXPECT_STATUS=${status} "-DEXPECT_STDOUT=${ARG_STDOUT}"
                   "-DEXPECT_STDERR=${ARG_STDERR}"
                   -P ${PROJECT_SOURCE_DIR}/tests/module/expect_run.cmake
           WORKING_DIRECTORY ${KV_BIN})
  set(timeout ${KV_TEST_TIMEOUT})
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# kv_alerthost_test(<name> <exit status> ARGS <args...> [STDOUT <regex...>] [STDERR <regex...>]
#                   [LABELS <label...>] [TIMEOUT <seconds>]): kv_program_test of the host
# simulator in the lane's bin folder.
function(kv_alerthost_test name status)
  kv_program_test(${name} $<TARGET_FILE:alerthost> ${status} ${ARGN})
endfunction()

# kv_whole_run_test(<name> TARGETS <executables...> SEEDS <seeds...> [TIMEOUT <seconds>]): for
# each test executable, a test <name>/<executable>/whole that runs it whole in one process, and
# for each seed a test <name>/<executable>/shuffle-<seed> that runs it with --gtest_shuffle and
# that seed (fixed, so that a failure can be repeated), through the lane's emulator, each a test
# of its own so that they run side by side. The executable's cases must pass however many of
# them ran before in the same process, in any order. Labelled "whole".
function(kv_whole_run_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "TARGETS;SEEDS" ${ARGN})
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  foreach(target IN LISTS ARG_TARGETS)
    foreach(run whole ${ARG_SEEDS})
      set(test ${name}/${target}/whole)
      set(seed)
      if(NOT run STREQUAL "whole")
        set(test ${name}/${target}/shuffle-${run})
        set(seed -DSEED=${run})
      endif()
      add_test(NAME ${test}
               COMMAND ${CMAKE_COMMAND}
                       "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:${target}>"
                       ${seed} -P ${PROJECT_SOURCE_DIR}/cmake/whole_runs.cmake
               WORKING_DIRECTORY ${KV_BIN})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} LABELS whole)
    endforeach()
  endforeach()
endfunction()

# kv_binding_test(<variant> <sources...>): the binding tests in the folder of that variant of the
# stand-in, told where the complete library is (complete_library, set by tests/binding).
function(kv_binding_test variant)
  kv_wkvipc_variant_dir(${variant} dir)
  string(REPLACE "-" "_" suffix ${variant})
  kv_add_test(binding_${suffix}_tests SOURCES ${ARGN} LIBS binding_test_support
              OUTPUT_DIRECTORY ${dir} WORKING_DIRECTORY ${dir} TEST_PREFIX "${variant}/")
  target_compile_definitions(binding_${suffix}_tests PRIVATE
                             KV_COMPLETE_WKVIPC="${complete_library}")
  add_dependencies(binding_${suffix}_tests wkvipc32_variants)
endfunction()
