// The halves of CfgRebuildIndexes / CfgClearIndexes, one per file that keeps an index.
#pragma once

void CfgRebuildAreaIndex();
void CfgClearAreaIndex();
void CfgRebuildNodeIndex();
void CfgClearNodeIndex();
