// Nodes, uplinks and password lists of the own configuration file, the area mask files
// that uplinks and the mask-list keywords load, and the effective node groups.
#pragma once

#include <string>

#include "config/cfg_records.h"

// Loads one password list file into cfg.pPasswords. Errors inside the file are logged
// with its line number and end the run with 255.
void UtiLoadPasswords(const std::string& path);

// The password list entry of the address, or null.
PasswordRec* UtiFindPassword(const NetAddr& addr);

// Gives the node a new password (at most 16 characters, checked by the caller). It counts
// from the next request on, and the update of the own file writes it over the password
// token of the node's Node line.
void CfgChangeNodePassword(NodeRec* pNode, const char* pszPassword);

// Appends the masks of an area mask file (the first token of each line, upper-cased)
// to the list. False only for an empty file name; every error inside the file ends the
// run with 255.
bool UtiLoadMaskFile(const std::string& path, TagString** ppList);

// Computes pszGroup of every node from the group letters of its Node line, the default node
// groups and the groups that areas of the own file use (achAllGroups).
void CfgNodeGroups();
