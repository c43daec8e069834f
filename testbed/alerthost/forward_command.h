// alerthost forward: forwards alerts through the module (command 1), to the stand-in services
// that run inside alerthost or to the services on the IPC library's own queue, and shows the
// exchange on the queue where the library offers a trace, the result, and what the alert and
// route buffer hold afterwards (forward_options.h for the command line).
//
// A forwarding that fails is one line on stderr, whatever else is shown: which exchange failed
// and why (exchange_record.h). --format json writes one JSON object instead of the lines.
//
// Whose services answer: the stand-ins beside the stand-in library, the queue's own beside any
// other, unless --stand-in-services or --queue-services says; the stand-ins never register a
// name that is already on the queue. The run's exit status is one of exit_status.h.
#ifndef KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H
#define KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H

#include "subcommand.h"

Subcommand AddForwardSubcommand(CLI::App& program);

#endif  // KVSERIAL_TESTBED_ALERTHOST_FORWARD_COMMAND_H
