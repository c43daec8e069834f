# A bounded fuzzing run: writes the seed corpus afresh, then runs the fuzzer over it for RUNS
# inputs with a fixed seed, so that a run can be repeated. Inputs the fuzzer finds go to a
# folder of their own and are kept for the next run; a crash leaves its input in WORK.
#   cmake -DFUZZER=<fuzzer> -DMAKE_CORPUS=<corpus writer> -DWORK=<folder> -DRUNS=<n> -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK}/seeds)
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/found)
execute_process(COMMAND ${MAKE_CORPUS} ${WORK}/seeds RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the seed corpus could not be written (${made})")
endif()
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=4096 -timeout=10
                        -artifact_prefix=${WORK}/ ${WORK}/found ${WORK}/seeds
                RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
  message(FATAL_ERROR "the fuzzer failed (${fuzzed}); its input is in ${WORK}")
endif()
