#include "frame/fix_pending.h"

// Nothing to do until the module that does the work is joined; see fix_pending.h.

void FixPendingCountQueuedFreqs() {}

void FixPendingBadMailScan() {}
void FixPendingNotify() {}
void FixPendingReport(int, char**) {}
void FixPendingSync(int, char**) {}
void FixPendingMaint(int, char**) {}
void FixPendingDumpNode(int, char**) {}
void FixPendingDumpUplink(int, char**) {}
void FixPendingDumpArea(int, char**) {}
void FixPendingManualCommand(int, char**) {}

void FixPendingStepSendUplinkRequests() {}
void FixPendingStepSendOutgoingFiles() {}
void FixPendingStepCreateNotifications() {}
void FixPendingFindIdleAreas() {}
