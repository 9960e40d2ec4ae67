// Where link changes hand work on. Forwarding, the discarding of queued forwarded
// requests and the rules are joined here as they are written; until then their entries
// do nothing. Rescans go to the %RESCAN handler.
#include "requests/exe_help.h"
#include "requests/exe_link.h"

#include "requests/exe_forward.h"

namespace {

// A tag that names no area goes to request forwarding; the reply says what came of it.
void ForwardRequest(NodeRec* pNode, char* pszTag) { ExeForwardRequest(pNode, pszTag); }

}  // namespace

ExeLinkHooks exeLinkHooks = {
    ForwardRequest,
    ExeDiscardQueuedRequest,
    ExeRescan,
    ExeSendRulesQuietly,
};
