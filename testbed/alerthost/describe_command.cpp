/*
 * Sends command 0 to the module's handler with a cleared record and shows what comes back, as text
 * lines or as one JSON object. Descriptions and labels pass through BoundedText, and both label
 * loops stop at the same limit, so the two formats show the same part of the record. Each way out
 * of RunDescribe goes through FinishOutput, which gives the exit status.
 */
#include "describe_command.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "escaped_text.h"
#include "program_output.h"

namespace {

// The record comes from the module, so nothing is read past its room or past these bounds.
const DWORD MostLabelsShown = 16;
// A label is a bare pointer with no size beside it, so this is the only limit on the search for
// its NUL.
const size_t LongestLabelShown = 256;

// A text of at most `room` bytes, with a note when no NUL ends it there. The module wrote it:
// escaped as any outside text, so that a module cannot forge a line of alerthost's own.
std::string BoundedText(const char* text, size_t room) {
  // strnlen returns room when it meets no NUL. With room 256, a 255-character label ended by a NUL
  // gives 255 and no note, while 256 bytes without one give 256 and the note.
  const size_t length = strnlen(text, room);
  std::string shown = EscapedText(std::string(text, length), room);
  if (length == room) shown += " (no NUL within " + std::to_string(room) + " bytes)";
  return shown;
}

// The record as one JSON object; the texts as the module wrote them, bounded the same way.
void PrintJson(const HostModule& module, const ActionInfo& info, DWORD infoSize) {
  // Made an array explicitly, so that a record without labels prints [] and not null.
  nlohmann::json labels = nlohmann::json::array();
  const bool table = info.parameterLabels != nullptr;
  // Without a table the loop never runs, whatever the count says. With 20 parameters, 16 labels
  // are listed while parameterCount still tells 20.
  for (DWORD i = 0; table && i < info.parameterCount && i < MostLabelsShown; ++i) {
    const char* label = info.parameterLabels[i];
    // A null label becomes a JSON null instead of being left out, so a label's place in the array
    // stays its parameter index.
    labels.push_back(label == nullptr ? nlohmann::json()
                                      : nlohmann::json(BoundedText(label, LongestLabelShown)));
  }
  const nlohmann::json out = {
      {"command", "describe"},
      {"module", module.loadedPath()},
      {"description", BoundedText(info.description, sizeof info.description)},
      {"size", info.size},
      {"infoSize", infoSize},
      {"reserved", {info.reserved1, info.reserved2}},
      {"parameterCount", info.parameterCount},
      {"labelTable", table},
      {"labels", labels},
  };
  alerthost::PrintJson(out);
}

int RunDescribe(HostModule& module, OutputFormat format) {
  ActionInfo info;
  // A field that the module leaves alone then reads as zero, an empty description or a missing
  // label table, not as stack garbage.
  memset(&info, 0, sizeof info);
  DWORD infoSize = 0;
  const DWORD result =
      module.handler()(CommandDescribe, nullptr, nullptr, &info, &infoSize, nullptr);
  // The record is shown only after an answer of 1. Any other answer is told on stderr in both
  // formats, and JSON adds its failure object on stdout.
  if (result != 1) {
    const std::string what = QuotedPath(module.loadedPath()) + " answered " +
                             std::to_string(result) + " to describe (command 0), not 1";
    fprintf(stderr, "alerthost: %s\n", what.c_str());
    if (format == OutputFormat::Json)
      alerthost::PrintJson(alerthost::FailureJson("describe", alerthost::ExitModuleFault, what));
    return alerthost::FinishOutput(alerthost::ExitModuleFault);
  }
  if (format == OutputFormat::Json) {
    PrintJson(module, info, infoSize);
    return alerthost::FinishOutput(ExitSuccess);
  }
  printf("module:      %s\n", QuotedPath(module.loadedPath()).c_str());
  printf("description: %s\n", BoundedText(info.description, sizeof info.description).c_str());
  printf("size:        %lu (info size %lu)\n", static_cast<unsigned long>(info.size),
         static_cast<unsigned long>(infoSize));
  printf("reserved:    %lu %lu\n", static_cast<unsigned long>(info.reserved1),
         static_cast<unsigned long>(info.reserved2));
  printf("parameters:  %lu\n", static_cast<unsigned long>(info.parameterCount));
  // A null table matters only when parameters are claimed; with a count of 0 the other branch runs
  // and never touches the table.
  if (info.parameterCount != 0 && info.parameterLabels == nullptr) {
    printf("  (no label table)\n");
  } else {
    for (DWORD i = 0; i < info.parameterCount && i < MostLabelsShown; ++i) {
      const char* label = info.parameterLabels[i];
      printf("  label %lu:   %s\n", static_cast<unsigned long>(i),
             label == nullptr ? "(none)" : BoundedText(label, LongestLabelShown).c_str());
    }
    // A count of 20 prints labels 0 to 15, then "4 more not shown".
    if (info.parameterCount > MostLabelsShown)
      printf("  (%lu more not shown)\n",
             static_cast<unsigned long>(info.parameterCount - MostLabelsShown));
  }
  return alerthost::FinishOutput(ExitSuccess);
}

}  // namespace

Subcommand AddDescribeSubcommand(CLI::App& program) {
  Subcommand describe;
  describe.level = program.add_subcommand(
      "describe",
      "asks the module to describe its action (command 0)\n"
      "\n"
      "Calls AlertHandler0 with command 0 and prints the record it fills: the\n"
      "description, the record size, the parameter count and each label.");
  command_line::SetUsage(*describe.level, "Usage: alerthost [--module PATH] describe");
  // The option writes through the raw pointer during parsing, after this function has returned;
  // the copy held by the run function keeps the value alive until then.
  std::shared_ptr<OutputFormat> format = std::make_shared<OutputFormat>(OutputFormat::Text);
  AddFormatOption(*describe.level, format.get());
  describe.level->footer(
      "Exit status: 0 when the module answered 1; 1 when it cannot be loaded, exports\n"
      "no AlertHandler0 or answered 0; 2 for a wrong command line.");
  describe.run = [format](HostModule& module) { return RunDescribe(module, *format); };
  return describe;
}
