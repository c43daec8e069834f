# Read by CTest after the discovered tests: the soak gets more time than the other cases.
set_tests_properties(ForwardingSoak.HundredThousandForwardingsKeepTheHeapFlat
                     PROPERTIES TIMEOUT 900)
