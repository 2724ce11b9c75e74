#include "PendingRecords.h"

int PendingRecordCount(const std::string& /*logPath*/) { return 0; }
