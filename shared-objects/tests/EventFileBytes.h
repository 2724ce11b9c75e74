#pragma once

// Helpers for the event-log tests: raw-byte fixtures, files in the test's own directory, the
// registry value that points a log at its file, and the two-record file that several tests
// share.

#include <initializer_list>
#include <string>
#include <vector>

#include "EventLog.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"

namespace eventtest {

// One row of a raw-byte fixture: its bytes and what they stand for.
struct Row {
    std::string bytes;
    const char* meaning;
};

// "02 00 FF" -> the three bytes. Letters of text rows are written as a C++ string instead.
std::string Hex(const char* hex);
std::string Join(const std::vector<Row>& rows);

// A file's whole contents; an empty string when it is missing (see FileExists).
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes,
                    testsupport::Caller caller = {});
bool FileExists(const std::string& path);
// The names of the files (not folders) in `folder`, which ends in a backslash, that match
// `pattern` (the wildcards of FindFirstFileA); none when the folder is missing.
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern);

// "<tag><from>" ... "<tag><to - 1>".
std::vector<std::string> Numbered(const std::string& tag, int from, int to);
// The lists one after the other.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

// A path in the test case's own temporary directory.
std::string TempPath(const char* name);

// Sets "EventLog_Location" below HKCU\Software\Tarvel\Mendwell\Context_EventLog, so that a log
// made afterwards reads and writes `path` and never the machine's default file.
void PointLogsAt(const std::string& path, testsupport::Caller caller = {});

// The file of two records that TwoRecordFile() spells out byte by byte, and the records it
// holds: the first carries a stale ID text and negative numbers.
std::vector<Row> TwoRecordFile();
EventObject* MakeFirstRecord();
EventObject* MakeSecondRecord();
// Checks that `record` holds the fields of the first / second record of TwoRecordFile().
void ExpectFirstRecord(EventObject& record, testsupport::Caller caller = {});
void ExpectSecondRecord(EventObject& record, testsupport::Caller caller = {});

// The records of a list, in order.
std::vector<EventObject*> Records(EventObject_List& list);

// A record whose description is `description` and whose other fields are fixed.
EventObject* MakeRecord(const std::string& description);

// The descriptions of the records of `list`, in order.
std::vector<std::string> Descriptions(EventObject_List& list);

// The descriptions of the records in the file at `path` now, read by a log of its own. That
// log is pointed at "reader-only.dat" before it goes, so that it writes nothing to `path`.
std::vector<std::string> FileDescriptions(const std::string& path);

// Starts eventlog_peer (beside this test program) with `arguments`; the process handle, or an
// empty one after a failure that the test is told of.
mendwell::UniqueHandle StartPeer(const std::string& arguments, testsupport::Caller caller = {});
// The peer's exit code once it ends; 0xFFFFFFFE (and the peer killed) when it does not end
// within `timeoutMs`, 0xFFFFFFFF for an empty handle.
DWORD WaitForPeer(const mendwell::UniqueHandle& process, DWORD timeoutMs);

}  // namespace eventtest
