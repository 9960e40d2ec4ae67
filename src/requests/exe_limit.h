// The link limit of a node (node flag E<n>): the node may have at most n links, active
// and passive together, and every forwarded request that waits for it counts as one of
// them, since it becomes a link when its area arrives. There is no limit without the
// flag, with E0, or with /o.
//
// A single tag beyond the limit is refused with an answer of its own; a walk over many
// areas (a mask, a group operation) links up to the limit and answers once, after the
// walk, how many more areas it left unlinked.
#pragma once

#include <string>
#include <vector>

#include "config/cfg_records.h"
#include "queue/que_file.h"

// The limit that holds for the node in this run; 0: none.
unsigned ExeLinkLimit(const NodeRec* pNode);

// The node's links in all areas.
struct ExeLinkCounts {
  unsigned active;
  unsigned passive;
};
ExeLinkCounts ExeCountLinks(const NodeRec* pNode);

// True when the FReq entry waits for the address: it is one of the nodes that asked
// (every node of the entry but the first, its uplink).
bool ExeEntryWaitsFor(const QueueEntry* pEntry, const NetAddr& addr);

// The tags of the forwarded requests that wait for the node, in queue order.
std::vector<std::string> ExeWaitingTags(const NodeRec* pNode);

// True when the node may have one link more (or one more forwarded request waiting for
// it). Otherwise a single tag is answered "\nArea %s is not linked: node %s has reached
// its limit of %u areas\n", and inside a walk the area is counted for the walk's answer.
bool ExeLimitAllowsLink(const NodeRec* pNode, const char* pszTag);

// Brackets a walk over many areas. The end of the outermost walk answers "\nLimit of %u
// areas reached for node %s, %u more areas not linked\n" when the limit held areas back.
void ExeLimitWalkBegin();
void ExeLimitWalkEnd(const NodeRec* pNode);

// Keeps the node's count of links in step with a link that was just added (+1) or
// removed (-1), so that a request of many lines does not count the hub's links anew
// for each of them. A count that missed another change is taken anew.
void ExeLimitNoteLink(const NodeRec* pNode, int delta);
