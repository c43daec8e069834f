// What alerthost writes on stdout, for every command alike: a JSON object as one line, with the
// schema version that scripts check first, and the check, at the end, that all of it was
// written; a failure as a JSON object too, when JSON was asked for.
#ifndef KVSERIAL_TESTBED_ALERTHOST_PROGRAM_OUTPUT_H
#define KVSERIAL_TESTBED_ALERTHOST_PROGRAM_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>

namespace alerthost {

// The version of the JSON objects' keys: it grows when a key changes its meaning or type or goes
// away, not when a key is added.
constexpr int JsonSchemaVersion = 1;

// Writes the object as one line on stdout, with its "schema" key. A byte of the module's or the
// services' that is no UTF-8 becomes U+FFFD.
void PrintJson(nlohmann::json object);

// What a command that failed writes on stdout with --format json: "command", "exitStatus" and
// "error", the same text as the line on stderr.
nlohmann::json FailureJson(const std::string& command, int exitStatus, const std::string& error);

// The exit status once the command's output is done: `status`, or ExitOutputFailed, said on
// stderr, when stdout could not be written (a full disk, a closed pipe).
int FinishOutput(int status);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_PROGRAM_OUTPUT_H
