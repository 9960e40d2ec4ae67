// Placeholders for the request handlers that are not written yet. Each one does nothing
// and reports that nothing was done, so a request line that reaches it leaves the reply
// as it was. The change that writes a handler removes its placeholder from this file.
#include "config/cfg_ops.h"
#include "requests/exe_remote.h"

// Placeholder: the area walk calls nothing yet.
bool ExeForEachArea(NodeRec*, char*, ExeHandler) { return false; }

// Placeholders for the per-area link operations.
bool ExeLinkArea(NodeRec*, char*) { return false; }
bool ExeUnlinkArea(NodeRec*, char*) { return false; }
bool ExePassiveArea(NodeRec*, char*) { return false; }
bool ExeActiveArea(NodeRec*, char*) { return false; }

// Placeholders for the group operations.
bool ExeLinkGroups(NodeRec*, char*) { return false; }
bool ExeUnlinkGroups(NodeRec*, char*) { return false; }
bool ExePassiveGroups(NodeRec*, char*) { return false; }
bool ExeActiveGroups(NodeRec*, char*) { return false; }

// Placeholder: nothing is summarised yet, but the change list is still emptied so the
// next request starts from nothing.
bool ExeLinkSummary(NodeRec*) {
  bool fChanged = pChanges != nullptr;
  UtiChangeClear();
  return fChanged;
}

// Placeholders for the lists.
bool ExeListAreas(NodeRec*, char*) { return false; }
bool ExeListLinked(NodeRec*, char*) { return false; }
bool ExeListUnlinked(NodeRec*, char*) { return false; }
bool ExeListUplinkAreas(NodeRec*, char*) { return false; }

// Placeholders for help, rules, rescans, area creation and destruction, and packers.
bool ExeSendHelp(NodeRec*, char*) { return false; }
bool ExeSendRules(NodeRec*, char*) { return false; }
bool ExeRescan(NodeRec*, char*) { return false; }
bool ExeCreateArea(NodeRec*, char*) { return false; }
bool ExeDestroyArea(NodeRec*, char*) { return false; }
bool ExePacker(NodeRec*, char*) { return false; }
