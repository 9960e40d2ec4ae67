// Placeholders for the request handlers that are not written yet. Each one does nothing
// and reports that nothing was done, so a request line that reaches it leaves the reply
// as it was. The change that writes a handler removes its placeholder from this file.
#include "requests/exe_remote.h"

// Placeholders for help, rules, rescans, area creation and destruction, and packers.
