// The NewArea keywords: each changes the NewAreaInfo record that its optional target
// ("=" and an uplink address or an area mask) selects, or the default record.
#include <cstring>

#include "config/cfg_handlers.h"
#include "config/cfg_lists.h"
#include "config/cfg_records.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "util/uti_list.h"

TRV_MODULE("TRVCFG");

namespace {

// A record belongs to an address when its pszMask is null and to a mask otherwise, because
// SelectTarget fills in one or the other. An address token is therefore compared just with the
// records that have no mask.
NewAreaInfo* FindTarget(const char* pszToken, bool fAddr, const NetAddr& addr) {
  for (NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    // The default record is passed over even if it is linked into the list, since it is selected
    // by leaving out the "=" target.
    if (p == &cfg.newAreaDefault) continue;
    if (fAddr ? (!p->pszMask && p->netUplink == addr) : UtiStrEqualNoCase(p->pszMask, pszToken)) return p;
  }
  return nullptr;
}

// The record the argument's target names (a new one appended when none has it yet);
// p is left at the rest of the argument.
NewAreaInfo* SelectTarget(char*& p) {
  if (UtiSkipBlanks(p) != '=') return &cfg.newAreaDefault;
  ++p;
  char* pszToken = p;
  p = CfgTokenEnd(p);
  // The character after the token is overwritten to end it, and p steps past it. At the end of the
  // line p stays on the terminator, so the callers see an empty rest.
  if (*p) *p++ = '\0';
  UtiSkipBlanks(p);

  // Parts left out of the address come from netPrimary: with 2:345/6 there, "=1" selects the
  // record of 2:345/1.
  NetAddr addr = netPrimary;
  bool fAddr = UtiParseAddr(pszToken, &addr) != nullptr;
  if (NewAreaInfo* pFound = FindTarget(pszToken, fAddr, addr)) return pFound;
  NewAreaInfo* pInfo = UtiNewRec<NewAreaInfo>();
  if (!pInfo) CfgLineFatal("Insufficient memory (new area info)\n");
  if (fAddr) {
    pInfo->netUplink = addr;
  } else {
    pInfo->pszMask = UtiStrDup(pszToken);
    if (!pInfo->pszMask) CfgLineFatal("Insufficient memory (new area mask)\n");
  }
  UtiListInsert(&cfg.pNewAreas, pInfo, -1);
  return pInfo;
}

struct Conversion {
  const char* pszName;
  uint16_t bits;
  const char* pszWarning;  // the conversion is not supported: warn and add nothing
};

const Conversion kConversions[] = {
    {"CRC", kConvCrc, nullptr},
    {"TREE", kConvTree, nullptr},
    {"TREEDIR", kConvTreeDir, nullptr},
    {"NTFS", kConvNtfs, nullptr},
    {"NTFSDIR", kConvNtfsDir, nullptr},
    {"HPFS", 0, "Warning: HPFS conversion ignored in this version\n"},
    {"HPFSDIR", 0, "Warning: HPFSDIR conversion ignored in this version\n"},
};

void ApplyConversion(NewAreaInfo* pInfo, const char* pszWord) {
  if (!*pszWord) return;
  for (const Conversion& row : kConversions) {
    if (!UtiStrEqualNoCase(row.pszName, pszWord)) continue;
    // Names that are known but unsupported have rows of their own, so they get their specific
    // warning rather than the "Unknown conversion" one.
    if (row.pszWarning) {
      CfgLineError("%s", row.pszWarning);
    } else {
      // The bits are added to those already set, so conversions from several lines for one target
      // accumulate.
      pInfo->wConvert |= row.bits;
    }
    return;
  }
  CfgLineError("Warning: Unknown conversion\n");
}

}  // namespace

void CfgNewAreaPath(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  // Without a path token achPath keeps its earlier value.
  char* pszPath = CfgCutToken(p);
  if (pszPath) {
    // A path cut to kMaxPathLen - 2 characters puts the separator at index kMaxPathLen - 2 and the
    // terminator at kMaxPathLen - 1.
    size_t cch = X_STRLEN(pszPath);
    // Room for the separator that ends the folder and the terminator.
    if (cch > size_t(kMaxPathLen) - 2) cch = size_t(kMaxPathLen) - 2;
    X_MEMCPY(pInfo->achPath, pszPath, cch);
    if (pszPath[cch - 1] != '\\' && pszPath[cch - 1] != '/') {
      // The separator follows the style of the path: "/msg/new" gets "/", while "C:\MSG" and a
      // bare "MSG" get a backslash.
      pInfo->achPath[cch++] = X_STRCHR(pszPath, '/') ? '/' : '\\';
    }
    pInfo->achPath[cch] = '\0';
  }
  UtiSkipBlanks(p);
  ApplyConversion(pInfo, p);
}

void CfgNewAreaNodes(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  // A copy is handed over because the call takes a pointer it could write through, and netPrimary
  // itself must stay as configured.
  NetAddr base = netPrimary;
  CfgAddAddressList(p, pInfo->anetNodes, kMaxList16, &base, "Invalid address: '%.128s'\n",
                    "Too many addresses: '%.128s'\n");
}

void CfgNewAreaNotify(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  CfgAddNotifyList(p, {pInfo->anetNotify, pInfo->apszNotifyArea, pInfo->apszNotifyFile,
                       "Too many notify files: '%.128s'\n", "Too many notify addresses: '%.128s'\n",
                       "Too many notify areas: '%.128s'\n"});
}

void CfgNewAreaFlags(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  // An empty rest leaves the earlier flags in place. Otherwise the whole rest of the line is
  // taken, blanks included.
  if (!*p) return;
  pInfo->pszFlags = UtiStrDup(p);
  if (!pInfo->pszFlags) CfgLineFatal("Insufficient memory (new area flags)\n");
}

void CfgNewAreaGroup(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  if (!*p) CfgLineFatal("New area group missing\n");
  // Only the first character counts and its case is ignored, so "b" and "Beta" both give group
  // 'B'. The error message shows the character as typed.
  char chGroup = UtiToUpper(*p);
  if (chGroup < 'A' || chGroup > 'Z') CfgLineFatal("Invalid new area group: '%c'\n", *p);
  pInfo->chGroup = chGroup;
}

void CfgNewAreaRefuse(char* pszArg) {
  char* p = pszArg;
  NewAreaInfo* pInfo = SelectTarget(p);
  // Masks are added to those from earlier lines for the same target, each upper-cased in place
  // before it is stored.
  while (char* pszMask = CfgCutToken(p)) {
    if (!UtiTagListAdd(&pInfo->pRefuse, X_STRUPR(pszMask), -1, -1)) {
      CfgLineFatal("Insufficient memory (newarea refuse areamask)\n");
    }
  }
}
