// The area view: the areas in list order, and their positions sorted by the upper-cased
// tag, so that a mask with a fixed start is matched against a narrow range of tags.
#include "requests/exe_area_view.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVEXE");

namespace {

// Which state of the area list something was taken from.
struct ListStamp {
  bool fTaken = false;
  uint32_t dwVersion = 0;
  const AreaRec* pHead = nullptr;

  bool Current() const {
    return fTaken && dwVersion == CfgAreaListVersion() && pHead == cfg.pAreas;
  }
  void Take() {
    fTaken = true;
    dwVersion = CfgAreaListVersion();
    pHead = cfg.pAreas;
  }
};

struct AreaView {
  ListStamp stamp;
  std::vector<AreaRec*> areas;      // in list order
  std::vector<std::string> upper;   // the upper-cased tags, by list position
  std::vector<uint32_t> byTag;      // list positions sorted by upper-cased tag
  int cchLongest = 0;
};
// Never destroyed: a large hub's view would only cost time to take apart at exit.
AreaView& g_view = *new AreaView;

void TakeView() {
  if (g_view.stamp.Current()) return;
  g_view = AreaView{};
  g_view.stamp.Take();
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    g_view.areas.push_back(p);
    g_view.upper.push_back(ExeUpperCopy(p->achTag));
    g_view.cchLongest = std::max(g_view.cchLongest, int(g_view.upper.back().size()));
  }
  g_view.byTag.resize(g_view.areas.size());
  for (uint32_t i = 0; i < g_view.byTag.size(); ++i) g_view.byTag[i] = i;
  std::sort(g_view.byTag.begin(), g_view.byTag.end(), [](uint32_t a, uint32_t b) {
    return g_view.upper[a] != g_view.upper[b] ? g_view.upper[a] < g_view.upper[b] : a < b;
  });
}

// The characters in front of the first one that the matcher treats specially; every
// matching tag begins with them, compared in upper case.
std::string FixedStart(const char* pszMask) {
  size_t cch = 0;
  while (pszMask[cch] && !X_STRCHR("*?[]\\", pszMask[cch])) ++cch;
  return ExeUpperCopy(std::string_view(pszMask, cch));
}

// True when the tag begins with the upper-cased start, compared in upper case.
bool TagStartsWith(const char* pszTag, const std::string& start) {
  for (char ch : start) {
    if (UtiToUpper(*pszTag++) != ch) return false;
  }
  return true;
}

// The first masks matched since the list last changed are matched by a walk of the list:
// taking the view (sorted copies of every tag) costs as much as many walks, and pays
// only when masks keep coming, as in a run with many requests.
constexpr int kWalksBeforeView = 16;

bool WalkInsteadOfView() {
  static struct {
    ListStamp stamp;
    int numWalks = 0;
  } walks;
  if (g_view.stamp.Current()) return false;
  if (!walks.stamp.Current()) {
    walks.stamp.Take();
    walks.numWalks = 0;
  }
  return ++walks.numWalks <= kWalksBeforeView;
}

}  // namespace

void ExeMatchingAreas(const char* pszMask, std::vector<AreaRec*>& out) {
  out.clear();
  std::string start = FixedStart(pszMask);
  if (WalkInsteadOfView()) {
    for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
      if (TagStartsWith(p->achTag, start) && UtiWildMatch(p->achTag, pszMask)) out.push_back(p);
    }
    return;
  }
  TakeView();
  if (start.empty()) {
    for (AreaRec* p : g_view.areas) {
      if (UtiWildMatch(p->achTag, pszMask)) out.push_back(p);
    }
    return;
  }
  auto first = std::lower_bound(g_view.byTag.begin(), g_view.byTag.end(), start,
                                [](uint32_t i, const std::string& key) { return g_view.upper[i] < key; });
  std::vector<uint32_t> positions;
  for (auto it = first; it != g_view.byTag.end(); ++it) {
    if (g_view.upper[*it].compare(0, start.size(), start) != 0) break;
    if (UtiWildMatch(g_view.areas[*it]->achTag, pszMask)) positions.push_back(*it);
  }
  std::sort(positions.begin(), positions.end());
  for (uint32_t i : positions) out.push_back(g_view.areas[i]);
}

std::string ExeUpperCopy(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UtiToUpper(ch);
  return out;
}

int ExeLongestTag() {
  // A walk of the tags, unless the view is current: a reply's tag column needs only
  // this, and taking the view (sorted copies of every tag) costs far more.
  static struct {
    ListStamp stamp;
    int cchLongest = 0;
  } longest;
  if (g_view.stamp.Current()) return g_view.cchLongest;
  if (!longest.stamp.Current()) {
    longest.stamp.Take();
    longest.cchLongest = 0;
    for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
      longest.cchLongest = std::max(longest.cchLongest, int(X_STRLEN(p->achTag)));
    }
  }
  return longest.cchLongest;
}
