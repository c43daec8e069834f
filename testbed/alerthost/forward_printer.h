// The one printer of a ForwardReport: the lines for a person, or one JSON object for a script
// (README lists its keys), on stdout; and, whatever the format, the one line on stderr that a
// run which did not forward every alert is owed.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_PRINTER_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_PRINTER_H

#include <nlohmann/json.hpp>

#include "forward_report.h"
#include "subcommand.h"

namespace alerthost {

// Prints the report and returns the run's exit status.
int PrintForwardReport(const ForwardReport& report, OutputFormat format);

// The report as the JSON object that --format json prints.
nlohmann::json ForwardJson(const ForwardReport& report);

}  // namespace alerthost

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_PRINTER_H
