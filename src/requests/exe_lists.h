// Lists and reports: which areas a node is linked to, which it may link, which it could
// have forwarded from an uplink, and every link of every area. They only write reply
// text (UtiReplyPrintf); none of them changes a link or an area.
//
// The four lists are the handlers of exe_remote.h (each takes the node and the words
// after the command, as the request parser builds them: the first word, a zero, the
// rest of the line and a zero; null or empty when there are none):
//   ExeListLinked       %QUERY, %LINKED, the Query/Linked command
//   ExeListUnlinked     %UNLINKED, the Unlinked command
//   ExeListAreas        %LIST, the List command and the per-node list of Notify
//   ExeListUplinkAreas  %AVAIL, the Avail command; false when it refuses
// and ExeListBinary (%BLIST, %LIST,B) says that binary lists are not offered before the
// list of ExeListAreas.
// Each begins with ExeListHeader and the node's address, writes one line per area in
// area list order (the tag column, " %-10.10s [%c] " with the status word and the group
// letter, the description in double quotes, wrapped at blanks when it does not fit
// cfg.wMaxLineLen), and ends with "\n", or "<none>\n" when no area was listed.
//
// Words filter a list: a mask lists only the areas it matches (with several, any of
// them), a text in double quotes only those whose description holds it (without regard
// to case; with several, any of them), and "!" before either leaves out what it
// matches; masks and texts must both be met when both are given. The title of a list
// with words ends in " (filtered)". Without words a list is as it always was.
//
// With ListTraffic, %LIST, %QUERY and %UNLINKED (not %AVAIL, whose areas may not exist)
// put the traffic column of exe_traffic.h and a blank after the status column.
#pragma once

#include <vector>

#include "config/cfg_records.h"
#include "requests/exe_remote.h"
#include "util/netaddr.h"

// The report of all links: after the header "Following is the list of all echo mail
// links at <address>", one line per area with the addresses of all its links, active
// and passive, each abbreviated against the one before; a line that would grow past
// cfg.wMaxLineLen goes on in a line of its own, indented to the tag column, with its
// first address in full. An area without links gets " <none>". The Report command
// passes netPrimary.
void ExeReportAllLinks(const NetAddr& netAddr);

// The links of areas, for the SysOp: after the header "Links of the areas at <primary
// address>", for every area that one of the masks matches (every area when there is
// none), in list order, the tag column with the description in double quotes, then one
// line per link, indented by two blanks: the address in full, the SysOp name of its Node
// line ("(no name)" when the line gives none, "(not a node)" when no Node line has the
// address) and "Active" or "Passive", the first two columns as wide as the area's widest;
// then "  <n> link(s)" and a blank line. "<none>" when no area matched.
void ExeListAreaLinks(const std::vector<char*>& masks);

// What a list may show a node of one area: its link (null when not linked) and whether
// it is allowed to reach the area. Allowed with /o; otherwise the node's level must
// reach the area's, and the group test must pass: the ordinary one (the area's group
// in the node's group list, either case), or with fForwarding the one for areas that
// may not exist yet (ExeForwardGroupAllowed).
struct ExeAccess {
  LinkRec* pLink;
  bool fAllowed;
};
ExeAccess ExeListAccess(const AreaRec* pArea, const NodeRec* pNode, bool fForwarding);

// The group test for an area that a node asks to have forwarded: the group letters of
// its Node line decide when they hold the letter (either case) or hold no "*"; when the
// line names none, or holds "*", DefaultNodeGroups decides.
bool ExeForwardGroupAllowed(const NodeRec* pNode, char chGroup);
