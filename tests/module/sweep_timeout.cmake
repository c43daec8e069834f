# Read by CTest after the discovered tests: each sweep starts a process per allocation.
set_tests_properties(
  ModuleAllocationSweep.FirstForwardingOfAProcessEndsCleanlyWhicheverAllocationFails
  ModuleAllocationSweep.LaterForwardingEndsCleanlyWhicheverAllocationFails
  PROPERTIES TIMEOUT 600)
