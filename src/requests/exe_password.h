// Password changes by request: with %PWD (ExePassword, exe_remote.h) a node gives itself a
// new password where the SysOp allows it (AllowPasswordChange). The new password counts
// from the node's next request on; the update of the own file writes it over the password
// token of the node's Node line. A node whose Node line takes its password from a
// password list ("*") keeps it: that file is the SysOp's. So does an uplink, whose Node
// password is the one sent upstream, and a request made for another node (%FROM) changes
// no password: only the node itself may. Neither the reply, the log nor the quote of the
// request shows the new password.
//
// ExePassword's argument is the command argument as the request parser builds it, with
// the first word in its own case: a password is that word alone, nothing after it.
#pragma once

// True when the text may be a node's password: 1 to 16 printable ASCII characters, no
// blank among them, and not "*" (the password list's mark on a Node line).
bool ExeValidPassword(const char* pszPassword);
