// The records of a configuration as text, for fuzz targets that compare the records in
// memory with the records the files read back to.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "config/cfg_flags.h"
#include "config/cfg_records.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"

// The flags text token by token, blanks as one blank and every node a flag names in
// full: reading keeps a flag among the links with its node in full and a flag in front
// of them as written, and a rewrite may move a flag from the one place to the other.
inline std::string FuzzFlagsText(const char* psz) {
  std::string out;
  NetAddr base = netPrimary;
  const char* p = psz ? psz : "";
  while (*p) {
    if (UtiIsBlank(*p)) {
      ++p;
      continue;
    }
    if (!out.empty()) out += ' ';
    SqshFlag flag;
    if (*p == '-' && CfgReadSqshFlag(p, &base, &flag)) {
      out += flag.fNode ? std::string(p, 2) + UtiFormatAddr(flag.addr) : std::string(p, flag.pEnd);
      p = flag.pEnd;
      continue;
    }
    const char* pStart = p;
    while (*p && !UtiIsBlank(*p)) ++p;
    out.append(pStart, p);
  }
  return out;
}

// The records that reading fills and the update writes: every area (by tag) with its
// group, letters, level, description, flags, path and links, and the nodes in order.
inline std::string FuzzRecordsText() {
  constexpr uint16_t kReadFlags = fAreaR | fAreaV | fAreaI;
  std::vector<std::string> areas;
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    std::string s = std::string(p->achTag) + " " + p->chGroup + " " +
                    std::to_string(p->flags & kReadFlags) + " " + std::to_string(p->level) + " [" +
                    (p->pszDescr ? p->pszDescr : "") + "] [" + FuzzFlagsText(p->pszSqshFlags) +
                    "] [" + (p->pszPath ? p->pszPath : "") + "]";
    for (const LinkRec* pLink = p->pLinks; pLink; pLink = pLink->pNext) {
      s +=
          std::string(" ") + ((pLink->flags & fActive) ? "+" : "-") + UtiFormatAddr(pLink->netAddr);
    }
    areas.push_back(s);
  }
  std::sort(areas.begin(), areas.end());
  std::string all;
  for (const std::string& s : areas) all += s + "\n";
  for (const NodeRec* p = cfg.pNodes; p; p = p->pNext) {
    all += std::string("node ") + UtiFormatAddr(p->netAddr) + " " + p->achPassword + " " +
           std::to_string(p->flags) + " " + std::to_string(p->level) + " [" +
           (p->pszGroupSpec ? p->pszGroupSpec : "") + "]\n";
  }
  return all;
}
