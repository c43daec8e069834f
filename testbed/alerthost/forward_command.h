// alerthost forward: forwards alerts through the module (command 1), to the stand-in services
// that run inside alerthost or to the services on the IPC library's own queue, and shows the
// exchange on the queue where the library offers a trace, the result, and what the alert and
// route buffer hold afterwards (forward_options.h for the command line).
//
// A forwarding that fails is one line on stderr, whatever else is shown: which exchange failed
// and why (exchange_record.h). --format json writes one JSON object instead of the lines.
//
// Exit status: 0 when AlertHandler0 returned 1 (for every alert), 1 when it returned 0 (for
// any) or the module wrote past the route buffer, 2 for a wrong command line, 130 when SIGINT
// ended a --count run.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H

#include "subcommand.h"

Subcommand AddForwardSubcommand(CLI::App& program);

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H
