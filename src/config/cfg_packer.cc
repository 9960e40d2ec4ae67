#include "config/cfg_packer.h"

#include <cstdio>

#include "config/cfg_handlers.h"
#include "config/cfg_text_reader.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "util/uti_addr.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVARC");

namespace {

// A Pack line is started anew once it is longer than this.
constexpr size_t kPackLineMax = 102;

[[noreturn]] void InternalError(unsigned long line) {
  UtiLogMsg("! Internal error at %s(%lu)\n", trvModuleName, line);
  UtiExit(255);
}

// Appends the mask; false when memory runs out.
bool AppendLink(PackerRec* pPacker, const AddrMask& mask) {
  PackerLink* pLink = UtiNewRec<PackerLink>();
  if (!pLink) return false;
  pLink->netMask = mask;
  if (UtiListInsert(&pPacker->pLinks, pLink, -1) < 0) InternalError(__LINE__);
  return true;
}

// A mask as the Pack lines write it: the fields up to the first All.
void AppendPackMask(std::string& out, const AddrMask& mask) {
  char achField[16];
  if (mask.zone == kAddrAll) {
    out += " All";
    return;
  }
  std::snprintf(achField, sizeof achField, " %u:", unsigned(mask.zone));
  out += achField;
  if (mask.net == kAddrAll) {
    out += "All";
    return;
  }
  std::snprintf(achField, sizeof achField, "%u/", unsigned(mask.net));
  out += achField;
  if (mask.node == kAddrAll) {
    out += "All";
    return;
  }
  std::snprintf(achField, sizeof achField, "%u", unsigned(mask.node));
  out += achField;
  if (mask.point == kAddrAll) {
    out += ".All";
  } else if (mask.point) {
    std::snprintf(achField, sizeof achField, ".%u", unsigned(mask.point));
    out += achField;
  }
}

// Every entry gives up the exact address; the Pack line read last keeps it.
void RemoveDuplicates(const AddrMask& mask) {
  while (PackerRec* pOwner = ArcFindPackerOf(mask)) {
    ArcRemovePackerLink(pOwner, mask);
    UtiLogMsg("! Duplicate packer entry %s %s removed\n", pOwner->achName, UtiFormatAddr(mask));
    cfg.fPackersChanged = 1;
  }
}

// Cuts the word at p off at the blank that ends it; null when no blank ends it.
char* CutBlankEndedWord(char*& p) {
  UtiSkipBlanks(p);
  char* pszWord = p;
  p = CfgTokenEnd(p);
  if (!*p) return nullptr;
  *p++ = '\0';
  return pszWord;
}

// The archiver named by one line of the compressor configuration, or null. A line's
// first word may be a system prefix (DOS, OS2) in front of the word that counts.
char* ArchiverOfLine(char* p) {
  if (!UtiSkipBlanks(p) || *p == ';') return nullptr;
  char* pszWord = CutBlankEndedWord(p);
  if (pszWord && (UtiStrEqualNoCase(pszWord, "DOS") || UtiStrEqualNoCase(pszWord, "OS2"))) {
    pszWord = CutBlankEndedWord(p);
  }
  if (!pszWord || !UtiStrEqualNoCase(pszWord, "Archiver")) return nullptr;
  UtiSkipBlanks(p);
  // Blanks at the end are not part of the name, or the packer would never be found.
  size_t len = X_STRLEN(p);
  while (len > 0 && UtiIsBlank(p[len - 1])) p[--len] = '\0';
  return *p ? p : nullptr;
}

void ReadArchivers(const std::string& path) {
  CfgLineFile file(path);
  while (char* pszLine = file.Next()) {
    char* pszName = ArchiverOfLine(pszLine);
    if (pszName && !UtiTagListAdd(&cfg.pArchivers, pszName, -1, -1)) {
      CfgLogFatal("! Insufficient memory (archiver list)\n");
    }
  }
}

}  // namespace

PackerRec* ArcAddPacker(const char* pszName, int position) {
  PackerRec* pPacker = CfgAllocPacker(pszName);
  if (!pPacker) {
    UtiLogMsg("! Insufficient memory (packer entry)\n");
    UtiExit(255);
  }
  if (UtiListInsert(&cfg.pPackers, pPacker, position) < 0) {
    UtiFree(pPacker);
    UtiLogMsg("! Can't link packer entry\n");
    UtiExit(255);
  }
  return pPacker;
}

PackerRec* ArcFindPackerOf(const NetAddr& addr) {
  for (PackerRec* pPacker = cfg.pPackers; pPacker; pPacker = pPacker->pNext) {
    for (const PackerLink* pLink = pPacker->pLinks; pLink; pLink = pLink->pNext) {
      if (pLink->netMask == addr) return pPacker;
    }
  }
  return nullptr;
}

bool ArcHasWildcard(const PackerRec* pPacker) {
  for (const PackerLink* pLink = pPacker->pLinks; pLink; pLink = pLink->pNext) {
    if (UtiIsMaskWild(pLink->netMask)) return true;
  }
  return false;
}

void ArcAddPackerLink(PackerRec* pPacker, const AddrMask& mask) {
  if (AppendLink(pPacker, mask)) return;
  UtiLogMsg("! Insufficient memory (packer link)\n");
  UtiExit(255);
}

bool ArcRemovePackerLink(PackerRec* pPacker, const AddrMask& mask) {
  int position = 0;
  PackerLink* pFound = pPacker->pLinks;
  while (pFound && pFound->netMask != mask) {
    pFound = pFound->pNext;
    ++position;
  }
  if (!pFound) return false;
  if (UtiListRemove(&pPacker->pLinks, position) != pFound) InternalError(__LINE__);
  UtiFree(pFound);
  return true;
}

void ArcCheckPackers() {
  if (cfg.achCompressCfg.empty()) {
    CfgLogFatal("! Missing compressor configuration file specification in Squish.cfg\n");
  }
  ReadArchivers(cfg.achCompressCfg);
  for (const TagString* pAllow = cfg.pAllowPacker; pAllow; pAllow = pAllow->pNext) {
    if (!UtiTagListFind(cfg.pArchivers, pAllow->achText)) {
      UtiLogMsg("! Archiver %s is not found in %s\n", pAllow->achText, cfg.achCompressCfg.c_str());
    }
  }
}

void ArcFormatPackLines(std::string& out, const char* pszEol) {
  for (const PackerRec* pPacker = cfg.pPackers; pPacker; pPacker = pPacker->pNext) {
    std::string start = std::string("Pack ") + pPacker->achName + " ";
    std::string line = start;
    for (const PackerLink* pLink = pPacker->pLinks; pLink; pLink = pLink->pNext) {
      if (line.size() > kPackLineMax) {
        out += line;
        out += pszEol;
        line = start;
      }
      AppendPackMask(line, pLink->netMask);
    }
    out += line;
    out += pszEol;
  }
}

bool ArcWritePackLines(OsFile& out, const char* pszEol) {
  std::string text;
  ArcFormatPackLines(text, pszEol);
  if (!out.Write(text)) return false;
  UtiLogMsg("- Sqsh packer list updated\n");
  return true;
}

void CfgSqshCompress(char* pszArg) {
  if (!cfg.achCompressCfg.empty()) return;
  std::string path(pszArg);  // whole: a cut path would name another file
  std::string withExt;
  std::string full;
  if (path.empty()) CfgLineFatal("Invalid compress file path: %s\n", pszArg);
  UtiDefaultExt(withExt, path, ".CFG", false);
  if (!UtiFullPath(full, withExt)) CfgLineFatal("Invalid compress file path: %s\n", pszArg);
  cfg.achCompressCfg = full;
}

void CfgSqshPack(char* pszArg) {
  char* p = pszArg;
  char* pszName = CfgCutToken(p);
  if (!pszName) return;
  PackerRec* pPacker = ArcAddPacker(pszName, kArcEnd);
  AddrMask mask = netPrimary;
  while (char* pszToken = CfgCutToken(p)) {
    const char* pEnd = UtiParseAddrMask(pszToken, &mask);
    if (!pEnd || *pEnd) CfgLineFatal("Invalid address mask: '%s'\n", pszToken);
    if (!UtiIsMaskWild(mask)) RemoveDuplicates(mask);
    if (!AppendLink(pPacker, mask)) CfgLineFatal("Insufficient memory (packer node list)\n");
  }
}

void CfgSqshDefaultPacker(char* pszArg) {
  char* p = pszArg;
  char* pszName = CfgCutToken(p);
  if (!pszName) return;
  char* pszCopy = UtiStrDup(pszName);
  if (!pszCopy) CfgLineFatal("Insufficient memory (default packer)\n");
  UtiFree(cfg.pszDefPacker);  // a later line replaces the earlier one
  cfg.pszDefPacker = pszCopy;
}
