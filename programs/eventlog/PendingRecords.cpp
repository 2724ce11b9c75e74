/*
 * Narrows the count of records in the pending files to int.
 */
#include "PendingRecords.h"

#include "EventLogPendingFiles.h"

int PendingRecordCount(const std::string& logPath) {
    return static_cast<int>(EventLogPendingFiles::CountRecords(logPath.c_str()));
}
