// Outgoing files: help and rules files that requests ask for. They are not copied into
// the reply of a request; they are queued while the run works and, at its end, each is
// sent to its node as a netmail message of its own whose text is the file's text.
#pragma once

struct NodeRec;

// One file to send. The list holds each node, subject and path once (subject and path
// compared without regard to case), in the order queued.
struct OutFileRec {
  OutFileRec* pPrev;
  OutFileRec* pNext;
  NodeRec* pNode;
  char* pszSubj;  // heap copy; "<none>" when none was given
  char* pszPath;  // heap copy
};

// The files of the run, in the order queued.
extern OutFileRec* pOutFiles;

// Queues the file for the node, or returns the record that queued the same file with the
// same subject for the node before. A new record is logged "- File <path> "<subject>" to
// <address>". Null when the path is empty or memory runs out.
OutFileRec* UtiQueueFile(NodeRec* pNode, const char* pszPath, const char* pszSubj);

// Sends every queued file as a netmail message from "Tarvik" to the node's SysOp, split
// into parts when long, then frees the records. A file that cannot be opened or read
// still gives its message, with the error text in place of the file's text or after
// what could be read. Called once at the end of the run.
void UtiSendFiles();

// Frees every record without sending it.
void UtiFreeFiles();
