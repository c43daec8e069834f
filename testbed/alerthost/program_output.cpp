#include "program_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "exit_status.h"

namespace alerthost {

void PrintJson(nlohmann::json object) {
  nlohmann::json out = {{"schema", JsonSchemaVersion}};
  out.update(object);
  printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

nlohmann::json FailureJson(const std::string& command, int exitStatus, const std::string& error) {
  return {{"command", command}, {"exitStatus", exitStatus}, {"error", error}};
}

int FinishOutput(int status) {
  errno = 0;
  if (fflush(stdout) == 0 && ferror(stdout) == 0) return status;
  const int error = errno;
  fprintf(stderr, "alerthost: cannot write the output on stdout: %s\n",
          error != 0 ? strerror(error) : "write error");
  fflush(stderr);
  return ExitOutputFailed;
}

}  // namespace alerthost
