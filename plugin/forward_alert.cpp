#include "forward_alert.h"

// The module does not talk to the serial connection service yet: no alert gets through, and
// the host hears so.
DWORD ForwardAlert(AlertRecord*, const char* const*, char*) { return 0; }
