/*
 * Opens message areas locked and closes them again, writing progress lines in verbose mode and log
 * lines on failure. The openers go through OpenLocked and the closers through CloseUnlocked, so a
 * handle given out is both open and locked. The netmail handle is kept in the global pNetMail for
 * the run; BadMail and echo handles go to the caller, who passes them back to the matching close
 * function. How a failure ends differs by area: some end the run with 255, others are just logged.
 */
#include "mail/mail_areas.h"

#include <cstdio>

#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVFIX");

AreaHandle* pNetMail = nullptr;

namespace {

// Opens and locks; on failure the error word names why, and nothing stays open.
AreaHandle* OpenLocked(const char* pszPath, uint16_t wKind, uint16_t wMode = MbAreaOpenOrCreate) {
  AreaHandle* pArea = MbOpenArea(pszPath, wMode, wKind);
  if (!pArea) return nullptr;
  if (MbLockArea(pArea) != 0) {
    // Closing may change MbLastError, and the callers read it after this function to say why the
    // lock failed.
    uint16_t wError = MbLastError;
    MbCloseArea(pArea);
    MbLastError = wError;
    return nullptr;
  }
  return pArea;
}

// Both results are stored before they are combined. With the two calls joined directly by "&&", a
// failed unlock would skip the close and leave the area open.
bool CloseUnlocked(AreaHandle* pArea) {
  bool fUnlocked = MbUnlockArea(pArea) == 0;
  bool fClosed = MbCloseArea(pArea) == 0;
  return fUnlocked && fClosed;
}

uint16_t KindOf(bool fSquish) { return fSquish ? MbKindSquish : MbKindFolder; }

// The format must have exactly two "%s": the path, then the suffix.
void Progress(const char* pszFormat, const std::string& path, bool fSquish) {
  if (RunFlagSet(fVerbose)) std::printf(pszFormat, path.c_str(), FixAreaSuffix(fSquish));
}

}  // namespace

const char* FixAreaSuffix(bool fSquish) { return fSquish ? ".SQ?" : "/*.MSG"; }

void FixOpenNetMail() {
  if (pNetMail) return;
  bool fSquish = RunFlagSet(fNetMailSquish);
  pNetMail = OpenLocked(cfg.achNetMail.c_str(), KindOf(fSquish));
  if (!pNetMail) {
    UtiLogMsg("! Can't open NetMail folder -- %s\n", MbErrorText(MbLastError));
    UtiExit(255);
  }
  Progress("Opened NetMail folder: %s%s\n", cfg.achNetMail, fSquish);
}

void FixCloseNetMail() {
  if (!pNetMail) return;
  AreaHandle* pArea = pNetMail;
  // Cleared before the close, so that even after a failure nothing finds the old handle here and a
  // second call returns at once.
  pNetMail = nullptr;
  // The run has committed by now: what the close could not write back leaves requests
  // that the next run answers again, so the run ends as it would have.
  if (!CloseUnlocked(pArea)) {
    UtiLogMsg("! Can't close NetMail folder\n");
    return;
  }
  Progress("Closed NetMail folder: %s%s\n", cfg.achNetMail, RunFlagSet(fNetMailSquish));
}

AreaHandle* FixOpenBadMail() {
  bool fSquish = RunFlagSet(fBadMailSquish);
  AreaHandle* pArea = OpenLocked(cfg.achBadMail.c_str(), KindOf(fSquish));
  if (!pArea) {
    UtiLogMsg("! Can't open BadMail folder -- %s\n", MbErrorText(MbLastError));
    // A BadMail base that is locked or damaged is left for the next run; without one
    // configured the command cannot do anything.
    if (cfg.achBadMail.empty()) UtiExit(255);
  }
  Progress("Opened BadMail folder: %s%s\n", cfg.achBadMail, fSquish);
  return pArea;
}

void FixCloseBadMail(AreaHandle* pArea) {
  if (!CloseUnlocked(pArea)) {
    UtiLogMsg("! Can't close BadMail folder\n");
    // A failed close ends the run here, unlike in FixCloseNetMail and FixCloseEchoArea.
    UtiExit(255);
  }
  Progress("Closed BadMail folder: %s%s\n", cfg.achBadMail, RunFlagSet(fBadMailSquish));
}

AreaHandle* FixOpenEchoArea(const AreaRec* pArea) {
  // The base type comes from the area's own flags, not from RunFlags as for netmail and BadMail.
  bool fSquish = UtiIsSquishBase(pArea->pszSqshFlags);
  // The path is used as a C string in the open call and in the messages, so a null one becomes
  // empty text.
  const char* pszPath = pArea->pszPath ? pArea->pszPath : "";
  bool fTest = RunFlagSet(fTestMode);
  // The echo bit is added to the base type. The "|" works in int, hence the cast back to 16 bits.
  AreaHandle* pHandle = OpenLocked(pszPath, uint16_t(MbKindEcho | KindOf(fSquish)),
                                   fTest ? MbAreaOpen : MbAreaOpenOrCreate);
  // In test mode a missing base is expected and gets just a detail line, seen with fDetailedLog.
  // Other errors, such as a failed lock, fall through to the "!" line in test mode too.
  if (!pHandle && fTest && MbLastError == kMbErrNoBase) {
    UtiLogMsg("- Area %s has no message base, none made in test mode\n", pArea->achTag);
    return nullptr;
  }
  if (!pHandle) {
    // For a Squish base this names the data file itself, ".SQD", not the ".SQ?" pattern of the
    // progress lines.
    UtiLogMsg("! Can't open %s area mail folder -- %s: '%s%s'\n", pArea->achTag,
              MbErrorText(MbLastError), pszPath, fSquish ? ".SQD" : "/*.MSG");
    return nullptr;
  }
  Progress("Opened EchoMail folder: %s%s\n", pszPath, fSquish);
  return pHandle;
}

// The record supplies the tag and path for the messages, while the handle is what gets closed, so
// both must belong to the same area or the log names the wrong one.
void FixCloseEchoArea(const AreaRec* pArea, AreaHandle* pHandle) {
  if (!CloseUnlocked(pHandle)) {
    UtiLogMsg("! Can't close echo mail folder for area %s\n", pArea->achTag);
    return;
  }
  Progress("Closed EchoMail folder: %s%s\n", pArea->pszPath ? pArea->pszPath : "",
           UtiIsSquishBase(pArea->pszSqshFlags));
}
