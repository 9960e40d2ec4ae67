// Where link changes hand work on: request forwarding and the discarding of waiting
// forwarded requests, the %RESCAN handler, and the rules sent on linking.
#include "requests/exe_link.h"

#include "requests/exe_forward.h"
#include "requests/exe_help.h"

namespace {

// A tag that names no area goes to request forwarding; the reply says what came of it.
void ForwardRequest(NodeRec* pNode, char* pszTag) { ExeForwardRequest(pNode, pszTag); }

}  // namespace

ExeLinkHooks exeLinkHooks = {
    ForwardRequest,
    ExeDiscardQueuedRequest,
    ExeRescanTag,
    ExeSendRulesQuietly,
};
