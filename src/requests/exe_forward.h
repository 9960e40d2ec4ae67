// Request forwarding: a node asks to link an area this system does not carry, and one
// of the uplinks is asked for it. The request is forwarded when forwarding is on, the
// node may use it (flag O, group, limit) and an uplink carries the tag; the uplink gets
// an AreaFix link request at the end of the run (queue/que_areafix.h) and the queue
// remembers the request as a FReq entry that expires after ForwardRequestTimeout days.
// A second node asking for the same area joins the waiting entry; no second request
// goes out.
//
// Also here: the uplink choice that queue maintenance uses for a retry with another
// uplink, the resends of the command line (ReLink, ReFReq, ReKill), the discarding of a
// waiting request by an unlink, and the count of each node's waiting requests made at
// start-up.
#pragma once

#include "config/cfg_records.h"
#include "queue/que_file.h"
#include "util/netaddr.h"

// Called after "\nArea %s doesn't exist\n" was written for the upper-cased tag. True
// when the request was forwarded or joined one that waits; a refusal writes its reply
// text (or nothing, when forwarding is off for the run, the node or a mask, or the tag
// cannot be an echo tag or is longer than kMaxAreaFixTag) and changes nothing.
bool ExeForwardRequest(NodeRec* pNode, const char* pszTag);

// The uplink to ask for the tag on the node's behalf: of the uplinks in configuration
// order whose level the node reaches and one of whose masks matches the tag, the first
// that is not the node itself. With pCurrent (the uplink tried last), the first such
// uplink after it that is neither it nor the node; none when pCurrent is not among them.
UplinkRec* UtiChooseUplink(const NodeRec* pNode, const char* pszTag, const NetAddr* pCurrent);

// Another uplink for an expired FReq entry: only with ForwardRequestRetryAll, and only
// when the entry's first requesting node (its second address) is a known node, which is
// then put in *ppNode. Null when there is none.
UplinkRec* UtiChooseAltUplink(const QueueEntry* pEntry, NodeRec** ppNode);

// Unlinking a tag that names no area: a waiting request for it loses the node when the
// node is one of those that asked (not its uplink), and the node is told so.
void ExeDiscardQueuedRequest(NodeRec* pNode, const char* pszTag);

// Start-up: each node's numFreq is raised by the FReq entries it asked for first.
void FixCountQueuedFreqs();

// ---- Resends to an uplink, from the command line --------------------------------------------
// The node must be an uplink's; otherwise "\nNode %s is not an uplink\n" is written, once
// for a run of calls about the same node.

// ReLink, the per-area operation of ExeForEachArea: the link request again for an area
// the uplink is linked to (not for an idle area).
bool ExeReLinkArea(NodeRec* pNode, char* pszTag);

// ReFReq and ReKill, the operations of ExeForEachQueued: the link request again for a
// FReq entry, the unlink request again for a Kill entry, when the entry's uplink is this
// node; the entry's expiry starts anew.
bool ExeReFReqArea(NodeRec* pNode, char* pszTag);
bool ExeReKillArea(NodeRec* pNode, char* pszTag);

// Runs the operation for the tag, or for the tag of every queue entry (of any type, in
// queue order) that the mask matches. A missing or empty argument writes
// "\nInvalid area specification\n".
using ExeQueueOperation = bool (*)(NodeRec* pNode, char* pszTag);
bool ExeForEachQueued(NodeRec* pNode, char* pszTag, ExeQueueOperation pfnOperation);

// Forgets which nodes were told they are not uplinks (tests).
void ExeForgetResendReports();
