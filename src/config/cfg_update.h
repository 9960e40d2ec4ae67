// Writing the changes of a run back into the two configuration files.
//
// Every line without a reason to change is copied byte for byte, with its own line end
// (LF or CR LF): the old file is read in large blocks, and the runs of lines that cannot
// change (told by their first word and, on EchoArea lines, by a filter of the tags that
// may) go out as they stand, so that only the lines that may change are looked into. Of a changed area's EchoArea line only the link part is rewritten (in
// Squish's file also the flags when they changed), and of a Node line only the password
// that a request changed; the lines of destroyed areas are commented out or dropped,
// lines of areas created in this run are added, and the Pack lines of Squish's file are
// replaced when the packer list changed.
//
// The rewrite finds the places to change by the line offsets that reading kept, so it
// relies on the file being the one that start-up read: a file whose size or
// modification time has changed since is left alone.
//
// The new file is written completely to "<name>.$$$" and flushed to the disk, with the
// old file's permissions and owner, and handed to the run's commit, which keeps the old
// one as "<name>.BAK" and renames the new one over the configured name together with
// every other file the run changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/cfg_reader.h"
#include "config/cfg_records.h"

class CfgTextWriter;

// The temporary name of the file's new text: "<name>.$$$" beside it; the own file's is
// "<name>.$T$" when Squish's file has the same name in the same folder.
std::string CfgTempPath(CfgFileKind kind);

// Notes the size and modification time of a configuration file as start-up reads it,
// and returns the size (-1 when the file cannot be looked at).
int64_t CfgNoteFileStamp(CfgFileKind kind, const std::string& path);

// Forgets the noted stamps (tests).
void CfgForgetFileStamps();

// Writes the file (achSqshCfgFile or achCfgFile) anew under its temporary name and hands
// it to the run's commit; in test mode the ".$$$" file is left for inspection. False after
// a logged failure, with no temporary file left. Ends the process (255) only when a link
// list or an inline comment does not fit its line.
bool CfgUpdateFile(CfgFileKind kind);

// What becomes of an EchoArea line.
enum class CfgLineFate {
  kKeep,   // copied as it is
  kWrite,  // replaced by the text composed
  kDrop,   // left out
};

// Decides about one EchoArea line of the file (cch characters, its line feed included
// when it has one; pszArg where the text after the keyword begins) and composes its
// new text for kWrite. Logs the "- Sqsh"/"- Trvk" detail lines and the unknown-area
// error. fRepeated tells that an earlier line of the file named the same area.
CfgLineFate CfgRewriteEchoArea(const char* pchLine, size_t cch, const char* pszArg,
                               CfgFileKind kind, bool fRepeated, std::string& out);

// The Node line of a node whose password was changed (cch characters, its line feed
// included when it has one): the token at the node's ofsPassword replaced by its new
// password, the blanks after it as rewritten EchoArea lines have them (cfg_layout.h: a
// field lined up at a column stays there, a single blank stays one), every other byte as
// it was. kKeep when no token stands there.
CfgLineFate CfgRewriteNodePassword(const NodeRec* pNode, const char* pchLine, size_t cch,
                                   std::string& out);

// The changed area's line: everything in front of the link part (or, in Squish's file
// with changed flags, in front of the flags) is kept, then the file's links in the short
// form and the inline comment, each after the blanks that stood in front of it
// (cfg_layout.h); the links of a line that had none get one blank. No blank is left at
// the end of the line. A line of Squish's file with flags among its links is rewritten
// token by token instead (cfg_flagged_links.h). The whole line must fit cchRoom
// characters; a link list or comment that does not fit logs its "!" line and exits 255.
void CfgRewriteLinks(const AreaRec* pArea, CfgFileKind kind, const char* pchLine, size_t cch,
                     size_t cchRoom, std::string& out);

// Writes the lines of the areas created in this run that the file does not define yet,
// their fields at the columns of refLine, the EchoArea line above them (the one below
// when they go in front of the first), where that line has its fields lined up, else
// one blank apart. False on a write error.
bool CfgWriteNewAreas(CfgTextWriter& out, CfgFileKind kind, const std::string& refLine);
