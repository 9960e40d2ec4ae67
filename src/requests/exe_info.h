// %INFO and the subject option -i: what the system has set for the node that asks. The
// handler ExeNodeInfo is declared with the other request handlers in exe_remote.h; it
// takes the node and an argument it does not use, and changes nothing.
//
// The report begins as the lists do, with ExeListHeader, the title "Settings of node"
// and the node's address, and has one item a line: the item's name in a column as wide
// as the longest name with the dots of the list layout after it, a blank, and its value.
// The items, in this order:
//   Groups            the node's group letters (lower case: read-only), or <none>
//   Level             its access level
//   Forward requests  No, No (not set up at this system), Yes, no limit, or
//                     Yes, at most <n> areas
//   Rescan areas      the same, with at most <n> areas a run
//   Create areas      Yes or No
//   Destroy areas     Yes or No
//   Act for others    Yes or No (%FROM)
//   Packer            its current packer, the default packer with " (default)", or <none>
//   Link limit        <n> areas, or None
//   Active links      the number of areas it is linked to actively
//   Passive links     the number of areas it is linked to passively
//   Waiting requests  the tags of the forwarded requests that wait for it, blank
//                     between them, continued under the first one on further lines when
//                     they do not fit cfg.wMaxLineLen; <none> when there are none
// and a last empty line. The node's password is never part of it.
#pragma once

#include "requests/exe_remote.h"
