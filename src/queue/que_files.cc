#include "queue/que_files.h"

#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "config/cfg_text_reader.h"
#include "frame/alloc.h"
#include "frame/log.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

OutFileRec* pOutFiles = nullptr;

namespace {

// A piece of a line as the file is read: a longer line goes on in the next piece.
constexpr size_t kPieceSize = 511;

OutFileRec* FindQueued(const NodeRec* pNode, const char* pszPath, const char* pszSubj) {
  for (OutFileRec* p = pOutFiles; p; p = p->pNext) {
    if (p->pNode == pNode && UtiStrEqualNoCase(p->pszSubj, pszSubj) &&
        UtiStrEqualNoCase(p->pszPath, pszPath)) {
      return p;
    }
  }
  return nullptr;
}

void FreeRecord(OutFileRec* p) {
  UtiFree(p->pszSubj);
  UtiFree(p->pszPath);
  UtiFree(p);
}

// The file's text into the reply; the error texts tell the node when it could not be
// had, so that it learns of the problem.
void ReplyFileText(const char* pszPath) {
  CfgTextReader in;
  if (!in.Open(pszPath)) {
    UtiLogMsg("$ Can't open file: %s\n", pszPath);
    UtiReplyPrintf("\nCan't open file to be sent.\nPlease, inform the SysOp of this error...\n");
    return;
  }
  char achPiece[kPieceSize];
  long cch;
  while ((cch = in.ReadLine(achPiece, sizeof achPiece)) > 0) UtiReplyPrintf("%s", achPiece);
  if (cch < 0) {
    UtiLogMsg("$ Can't read file: %s\n", pszPath);
    UtiReplyPrintf(
        "\nProblem occured while reading file to be sent.\nPlease, inform the SysOp of this "
        "error...\n");
  } else {
    UtiReplyPrintf("\n");
  }
  in.Close();
}

void SendFile(const OutFileRec* pFile) {
  const NodeRec* pNode = pFile->pNode;
  if (!MsgStartReply(UtiMatchOwnAddr(pNode->netAddr), "Tarvik", pNode->netAddr,
                     UtiNodeSysop(pNode), UtiNodeMsgAttr(pNode), pFile->pszSubj, true)) {
    // Only one reply can be open; its text must not take in the file's.
    UtiLogMsg("! Can't send file %s: a report is still open\n", pFile->pszPath);
    return;
  }
  ReplyFileText(pFile->pszPath);
  MsgSendReply();
}

}  // namespace

OutFileRec* UtiQueueFile(NodeRec* pNode, const char* pszPath, const char* pszSubj) {
  if (!pszPath || !*pszPath) return nullptr;
  if (!pszSubj) pszSubj = "<none>";
  if (OutFileRec* pQueued = FindQueued(pNode, pszPath, pszSubj)) return pQueued;
  OutFileRec* pFile = UtiNewRec<OutFileRec>();
  if (!pFile) return nullptr;
  pFile->pNode = pNode;
  pFile->pszSubj = UtiStrDup(pszSubj);
  pFile->pszPath = UtiStrDup(pszPath);
  if (!pFile->pszSubj || !pFile->pszPath) {
    FreeRecord(pFile);
    return nullptr;
  }
  UtiListInsert(&pOutFiles, pFile, -1);
  UtiLogMsg("- File %s \"%s\" to %s\n", pszPath, pszSubj, UtiFormatAddr(pNode->netAddr));
  // Its message is written at the end of the run, but the request asked for it.
  OsFileInfo info;
  if (OsStat(pszPath, info) && info.size > 0) MsgChargeRequest(uint64_t(info.size));
  return pFile;
}

void UtiSendFiles() {
  if (!pOutFiles) return;
  UtiLogMsg("* Sending out files\n");
  for (const OutFileRec* p = pOutFiles; p; p = p->pNext) SendFile(p);
  UtiFreeFiles();
}

void UtiFreeFiles() {
  while (OutFileRec* p = UtiListRemove(&pOutFiles, 0)) FreeRecord(p);
}
