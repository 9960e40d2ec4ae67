// Where link changes hand work on. Forwarding, the discarding of queued forwarded
// requests and the rules are joined here as they are written; until then their entries
// do nothing. Rescans go to the %RESCAN handler.
#include "requests/exe_help.h"
#include "requests/exe_link.h"

namespace {

// Not joined yet: the tag is not forwarded.
void PendingForward(NodeRec*, char*) {}
// Not joined yet: no forwarded request is queued.
void PendingDiscardQueued(NodeRec*, const char*) {}

}  // namespace

ExeLinkHooks exeLinkHooks = {
    PendingForward,
    PendingDiscardQueued,
    ExeRescan,
    ExeSendRulesQuietly,
};
