/*
 * Supplies the event-log tests with raw files, ready-made records and a second process.
 * TwoRecordFile, the two Make functions and the two Expect functions describe the same two records
 * as bytes, as objects and as checks, so a change to one has to be made in the others. PointLogsAt
 * chooses the file for logs made later, and FileDescriptions reads a file back through a log of
 * its own. StartPeer and WaitForPeer go together: the handle from the first is what the second
 * waits on.
 */
#include "EventFileBytes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "testsupport/ChildProcess.h"
#include "testsupport/IsolatedMachineState.h"

namespace eventtest {

// Takes two digits for each byte and skips spaces between pairs, so the digits must come in
// complete pairs. "FD" is read as 253 and stored as the single byte 0xFD.
std::string Hex(const char* hex) {
    std::string bytes;
    const char* p = hex;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // The copy ends in a zero because strtoul reads as far as it finds digits: on "0200"
        // without a space it would otherwise take all four as one number.
        char pair[3] = {p[0], p[1], 0};
        bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
        p += 2;
    }
    return bytes;
}

// The order of the rows is the order in the file; the meanings are left out.
std::string Join(const std::vector<Row>& rows) {
    std::string bytes;
    for (const Row& row : rows) bytes += row.bytes;
    return bytes;
}

std::string ReadFileBytes(const std::string& path) {
    // Shares the file with other readers only. While another handle has it open for writing, the
    // open fails and the result is empty, just as for a missing file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    // Cuts the string to what was really read, so that a failed or short read does not leave zero
    // bytes at its end that look like contents.
    bytes.resize(got);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // CREATE_ALWAYS drops the earlier contents, so the file ends up with exactly these bytes.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
    DWORD written = 0;
    // Empty contents need no write: written stays 0, equals the size, and the check below passes.
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &written, nullptr);
    // Closed before the check, because a failing ASSERT leaves the function at once. It leaves
    // only this helper; the calling test goes on.
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size()) << path;
}

// True for a folder as well, since any attributes at all count.
bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // The first match has already come with the search handle, so it is handled before the next is
    // asked for. Names are given without the folder and in the order of the search, not sorted.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The upper end is left out: "full ", 0, 3 gives "full 0", "full 1" and "full 2". No texts come
// back when from is not below to.
std::vector<std::string> Numbered(const std::string& tag, int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i < to; ++i) texts.push_back(tag + std::to_string(i));
    return texts;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The name goes straight behind the directory, so an empty name gives the directory itself.
std::string TempPath(const char* name) { return testsupport::IsolatedMachineState::TempDir() + name; }

void PointLogsAt(const std::string& path, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The size of a REG_SZ value counts its terminating zero, hence the one added to the path's
    // length.
    LONG rc = RegSetValueExA(key, "EventLog_Location", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1));
    // The result is checked only after the key is closed, so that a failure does not leave the key
    // open.
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, rc);
}

namespace {

const char kTime1[] = "07:02:25 PM at Tuesday, October 14, 1997";  // 40 = 0x28 letters
const char kTime2[] = "11:59:59 AM at Friday, January 01, 2038";   // 39 = 0x27 letters

}  // namespace

// Each text has a length byte in front and no terminator, so changing a text means changing its
// length too. Numbers are stored low byte first: "0C 00 00 00" is 12, and "01 80" is 0x8001, the
// class-tag bit 0x8000 with index 1. That index lets the second record refer to the class that the
// first one names in full.
std::vector<Row> TwoRecordFile() {
    return {
        {Hex("02 00"), "record count 2"},
        {Hex("FF FF"), "first record: new-class tag"},
        {Hex("07 00"), "schema 7"},
        {Hex("0B 00"), "class-name length 11"},
        {"EventObject", "class name, no terminator"},
        {Hex("03") + "Q12", "question ID text"},
        {Hex("01") + "Q", "question category"},
        {Hex("0C 00 00 00"), "question number 12"},
        {Hex("02") + "A5", "action ID text, stale: the category was changed after SetID"},
        {Hex("01") + "X", "action category"},
        {Hex("05 00 00 00"), "action number 5"},
        {Hex("03") + "P-3", "problem ID text"},
        {Hex("01") + "P", "problem category"},
        {Hex("FD FF FF FF"), "problem number -3"},
        {Hex("28") + kTime1, "time/date, 40 letters"},
        {Hex("09") + "Disk full", "description"},
        {Hex("00"), "more info, empty"},
        {Hex("FF FF FF FF"), "event type -1"},
        {Hex("01 80"), "second record: class index 1 with the class-tag bit"},
        {Hex("00"), "question ID text, empty"},
        {Hex("00"), "question category, empty"},
        {Hex("FF FF FF FF"), "question number -1"},
        {Hex("00 00 FF FF FF FF"), "action: empty, empty, -1"},
        {Hex("00 00 FF FF FF FF"), "problem: empty, empty, -1"},
        {Hex("27") + kTime2, "time/date, 39 letters"},
        {Hex("06") + "Second", "description"},
        {Hex("05") + "\xC4nder", "more info, a letter of the ANSI code page above 0x7F"},
        {Hex("FF FF FF 7F"), "event type 2147483647"},
    };
}

// Sets the fields that the first record's rows spell out. The caller receives a bare pointer;
// nothing here frees the record.
EventObject* MakeFirstRecord() {
    EventObject* record = new EventObject;
    CString time(kTime1);
    record->SetTimeDate(time);
    record->SetEventObjectDescription("Disk full");
    record->SetMoreInfo("");
    record->SetEventType(static_cast<EVENTTYPE>(-1));
    Atom_ID_Info& ids = record->GetAtomIDInfo();
    ids.GetQuestionID().SetID(12, "Q");
    ids.GetActionID().SetID(5, "A");
    // Has to follow SetID: the ID text was made as "A5" and stays so, while the category becomes
    // "X". Calling GetID here would recompute the text, and the stale row of the file would no
    // longer match.
    ids.GetActionID().category("X");
    ids.GetProblemID().SetID(-3, "P");
    return record;
}

// Leaves the three IDs untouched, so the record also shows what a new one starts with: empty texts
// and the number -1.
EventObject* MakeSecondRecord() {
    EventObject* record = new EventObject;
    CString time(kTime2);
    record->SetTimeDate(time);
    record->SetEventObjectDescription("Second");
    // The escape ends before the "n", which is no hex digit, so the text is five bytes long, as
    // its length byte says.
    record->SetMoreInfo("\xC4nder");
    record->SetEventType(static_cast<EVENTTYPE>(0x7FFFFFFF));
    return record;
}

namespace {

// The ID text itself has no reader that leaves it alone (GetID recomputes it): the tests
// see it in the bytes that a record writes. Here: category and number.
void ExpectId(ID_Info& id, const char* category, int number) {
    EXPECT_STREQ(category, id.category());
    EXPECT_EQ(number, id.theNumber());
}

}  // namespace

// Uses EXPECT checks throughout, so one wrong field does not hide the others.
void ExpectFirstRecord(EventObject& record, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_STREQ(kTime1, record.GetTimeDate());
    EXPECT_STREQ("Disk full", record.GetEventObjectDescription());
    EXPECT_STREQ("", record.GetMoreInfo());
    EXPECT_EQ(-1, static_cast<int>(record.GetEventType()));
    ExpectId(record.GetAtomIDInfo().GetQuestionID(), "Q", 12);
    ExpectId(record.GetAtomIDInfo().GetActionID(), "X", 5);
    ExpectId(record.GetAtomIDInfo().GetProblemID(), "P", -3);
}

void ExpectSecondRecord(EventObject& record, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_STREQ(kTime2, record.GetTimeDate());
    EXPECT_STREQ("Second", record.GetEventObjectDescription());
    EXPECT_STREQ("\xC4nder", record.GetMoreInfo());
    EXPECT_EQ(0x7FFFFFFF, static_cast<int>(record.GetEventType()));
    ExpectId(record.GetAtomIDInfo().GetQuestionID(), "", -1);
    ExpectId(record.GetAtomIDInfo().GetActionID(), "", -1);
    ExpectId(record.GetAtomIDInfo().GetProblemID(), "", -1);
}

std::vector<EventObject*> Records(EventObject_List& list) {
    std::vector<EventObject*> records;
    // GetNext returns the record at p and moves p on, to null after the last one, which ends the
    // loop. The list keeps its records; the pointers are good only while they stay in it.
    for (POSITION p = list.GetHeadPosition(); p;)
        records.push_back(static_cast<EventObject*>(list.GetNext(p)));
    return records;
}

EventObject* MakeRecord(const std::string& description) {
    EventObject* record = new EventObject;
    record->SetEventObjectDescription(description.c_str());
    return record;
}

std::vector<std::string> Descriptions(EventObject_List& list) {
    std::vector<std::string> texts;
    for (EventObject* record : Records(list)) {
        // Copies the text, so the result does not depend on how long the records live.
        texts.push_back(std::string(record->GetEventObjectDescription()));
    }
    return texts;
}

std::vector<std::string> FileDescriptions(const std::string& path) {
    EventLog reader;
    CString location(path.c_str());
    reader.EventLogLocation(location);
    // Empties the log before reading, so that the result does not depend on what the new log held
    // already.
    reader.Clear();
    reader.ReadSelf();
    // The texts are copied out before the log is pointed elsewhere. That switch has to come before
    // the function ends, because a log's destructor writes its file.
    std::vector<std::string> texts = Descriptions(reader.GetEventList());
    CString elsewhere(TempPath("reader-only.dat").c_str());
    reader.EventLogLocation(elsewhere);
    return texts;
}

mendwell::UniqueHandle StartPeer(const std::string& arguments, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // The quotes keep a program path with spaces in one piece, since CreateProcessA gets no
    // separate program name and takes it from the start of this line.
    std::string command = "\"" + testsupport::ProgramDir() + "eventlog_peer.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
        return mendwell::UniqueHandle();
    }
    // Only the process handle is passed on. While it is open, the peer's exit code and process ID
    // can still be asked for after the peer has ended.
    CloseHandle(process.hThread);
    return mendwell::UniqueHandle(process.hProcess);
}

DWORD WaitForPeer(const mendwell::UniqueHandle& process, DWORD timeoutMs) {
    if (!process) return 0xFFFFFFFF;
    // A failed wait is treated like a timeout. The 99 is only the exit code that the killed
    // process gets; the caller sees 0xFFFFFFFE and can tell it from a peer that ended by itself.
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 99);
        return 0xFFFFFFFE;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

}  // namespace eventtest
