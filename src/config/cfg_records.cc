/*
 * Defines the process-wide settings record, the flag letter tables and the allocators for records
 * that carry their text in the same memory block. The settings get their starting values before
 * main runs, through a static initializer that calls CfgResetSettings.
 */
#include "config/cfg_records.h"

#include <cstddef>
#include <cstring>

#include "config/cfg_pool.h"

CfgSettings cfg;

// The rows follow the dump order, not that of the bits: O (0x0800) stands before V (0x0200).
const FlagLetters akNodeFlagLetters[kNodeFlagCount] = {
    {"K", fNodeKill},        {"H", fNodeHold},       {"C", fNodeCrash},
    {"P", fNodeKeepRequest}, {"A", fNodeAutoCreate}, {"O", fNodeForward},
    {"N", fNodeNoPassthru},  {"V", fNodeSeeHidden},  {"I", fNodeRules},
    {"R", fNodeRescan},      {"S", fNodeSetPacker},  {"F", fNodeForceCreate},
    {"!C", fNodeCreate},     {"!D", fNodeDestroy},   {"Y", fNodeNoNotify},
    {"Z", fNodeNoHostReply}, {"M", fNodeActForOthers}, {"E", fNodeLinkLimit},
};

const FlagLetters akUplinkFlagLetters[5] = {
    {"A", fUplinkAreaFix}, {"+", fUplinkNoPlus},      {"*", fUplinkSingle},
    {"C", fUplinkLower},   {"N", fUplinkNoPassthru},
};

namespace {

// The settings start out as after CfgResetSettings.
[[maybe_unused]] const bool g_fSettingsReady = (CfgResetSettings(), true);

}  // namespace

AreaRec* CfgAllocArea(const char* pszTag, int length) {
  return static_cast<AreaRec*>(UtiAllocWithText(offsetof(AreaRec, achTag), pszTag, length));
}

AreaRec* CfgAllocPoolArea(const char* pszTag) {
  size_t cchTag = std::strlen(pszTag);
  // The tag ECHO takes the offset plus 5 bytes. The copy below does not write the fifth, so the
  // pool must hand out zeroed memory.
  auto* pArea = static_cast<AreaRec*>(CfgPoolAllocArea(offsetof(AreaRec, achTag) + cchTag + 1));
  if (!pArea) return nullptr;
  std::memcpy(pArea->achTag, pszTag, cchTag);  // the terminator is already there
  return pArea;
}

PackerRec* CfgAllocPacker(const char* pszName, int length) {
  return static_cast<PackerRec*>(UtiAllocWithText(offsetof(PackerRec, achName), pszName, length));
}

DestroyedRec* UtiFindDestroyedArea(const char* pszTag) {
  for (DestroyedRec* p = cfg.pDestroyed; p; p = p->pNext) {
    if (p->pArea && UtiStrEqualNoCase(p->pArea->achTag, pszTag)) return p;
  }
  return nullptr;
}

void CfgResetSettings() {
  cfg = CfgSettings{};
  cfg.wMaxLineLen = 78;
  // Has to follow the assignment above, which nulls it; it points into cfg itself.
  cfg.pNewAreas = &cfg.newAreaDefault;
  for (NetAddr& addr : anetAddress) addr = NetAddr{};
}
