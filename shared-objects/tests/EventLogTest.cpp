#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <thread>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "eventlog/EventLogLocationCheck.h"
#include "eventlog/EventLogPendingFiles.h"
#include "eventlog/EventLogStates.h"
#include "eventlog/FileReplacement.h"
#include "eventlog/SharingRetry.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"
#include "mendwell/Seam.h"

using eventtest::FileExists;
using eventtest::Hex;
using eventtest::Join;
using eventtest::ReadFileBytes;
using eventtest::Records;
using eventtest::Row;
using eventtest::TempPath;
using eventtest::WriteFileBytes;

namespace {

const char kKeyPath[] = "Software\\Tarvel\\Mendwell\\Context_EventLog";

// A log that reads and writes `path` (through the registry, as every log finds its file).
struct LogFile {
    explicit LogFile(const char* name) : path(TempPath(name)) { eventtest::PointLogsAt(path); }
    std::string path;
};

// The bytes of a minimal record whose description is given as its archived form.
std::string RecordBody(const std::string& description) {
    return Join({
        {Hex("00 00 FF FF FF FF"), "question: empty, empty, -1"},
        {Hex("00 00 FF FF FF FF"), "action: empty, empty, -1"},
        {Hex("00 00 FF FF FF FF"), "problem: empty, empty, -1"},
        {Hex("01") + "T", "time/date"},
        {description, "description"},
        {Hex("00"), "more info, empty"},
        {Hex("00 00 00 00"), "event type 0"},
    });
}

EventObject* MinimalRecord(const std::string& description) {
    EventObject* record = new EventObject;
    CString time("T");
    record->SetTimeDate(time);
    record->SetEventObjectDescription(description.c_str());
    return record;
}

const std::string kFirstClass = Hex("FF FF 07 00 0B 00") + "EventObject";

// The raw value of "EventLog_Location"; false when it is absent.
bool ReadLocationValue(DWORD& type, std::string& bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, "EventLog_Location", nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        bytes.assign(size, '\0');
        rc = RegQueryValueExA(key, "EventLog_Location", nullptr, &type,
                              reinterpret_cast<BYTE*>(&bytes[0]), &size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void SetLocationValue(DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    LONG rc = RegSetValueExA(key, "EventLog_Location", 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, rc);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The file format

TEST(EventLogFile, TwoRecordsAreWrittenByteForByte) {
    LogFile file("events.dat");
    {
        EventLog log;
        EXPECT_EQ(0, log.GetEventList().GetCount());
        EventObject* first = eventtest::MakeFirstRecord();
        EXPECT_EQ(1, log.Add(*first));
        EXPECT_EQ(first, log.GetEventList().GetTail());  // the record itself, not a copy
        log.Add(*eventtest::MakeSecondRecord());
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(Join(eventtest::TwoRecordFile()), ReadFileBytes(file.path));
        EXPECT_FALSE(FileExists(file.path + ".new"));
    }
    // Destruction writes the same list again.
    EXPECT_EQ(Join(eventtest::TwoRecordFile()), ReadFileBytes(file.path));
}

TEST(EventLogFile, TwoRecordsAreReadFieldForFieldAndWrittenBackUnchanged) {
    LogFile file("events.dat");
    const std::string bytes = Join(eventtest::TwoRecordFile());
    WriteFileBytes(file.path, bytes);
    {
        EventLog log;
        std::vector<EventObject*> records = Records(log.GetEventList());
        ASSERT_EQ(2u, records.size());
        eventtest::ExpectFirstRecord(*records[0]);
        eventtest::ExpectSecondRecord(*records[1]);
        // Written to a new file, every record the log holds is new to it.
        CString copy(TempPath("copy.dat").c_str());
        log.EventLogLocation(copy);
    }
    // The stale ID text "A5" and the other fields come back exactly as they were read.
    EXPECT_EQ(bytes, ReadFileBytes(TempPath("copy.dat")));
    EXPECT_EQ(bytes, ReadFileBytes(file.path));
}

TEST(EventLogFile, ExtendedCountFormIsAccepted) {
    LogFile file("events.dat");
    std::vector<Row> rows = eventtest::TwoRecordFile();
    rows[0] = {Hex("FF FF 02 00 00 00"), "record count 2 in the extended form"};
    WriteFileBytes(file.path, Join(rows));
    EventLog log;
    std::vector<EventObject*> records = Records(log.GetEventList());
    ASSERT_EQ(2u, records.size());
    eventtest::ExpectFirstRecord(*records[0]);
    eventtest::ExpectSecondRecord(*records[1]);
}

struct LengthCase {
    int length;
    const char* prefix;  // the archived length in hex
};

// Strings take a one-byte length below 255, else 0xFF and 16 bits up to 65,533, else 0xFF,
// 0xFFFF and 32 bits; the record's texts use exactly this form.
TEST(EventLogFile, TextLengthsAroundTheFormBoundaries) {
    const LengthCase cases[] = {
        {0, "00"},
        {1, "01"},
        {254, "FE"},
        {255, "FF FF 00"},
        {256, "FF 00 01"},
        {65533, "FF FD FF"},
        {65534, "FF FF FF FE FF 00 00"},
        {70000, "FF FF FF 70 11 01 00"},
    };
    LogFile file("events.dat");
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(static_cast<size_t>(c.length), 'x');
        const std::string expected = Join({
            {Hex("01 00"), "record count 1"},
            {kFirstClass, "new-class tag, schema 7, name"},
            {RecordBody(Hex(c.prefix) + text), "body"},
        });
        EventLog writer;
        writer.Clear();
        writer.Add(*MinimalRecord(text));
        EXPECT_EQ(1, writer.WriteSelf());
        EXPECT_EQ(expected, ReadFileBytes(file.path));

        EventLog reader;
        ASSERT_EQ(1, reader.GetEventList().GetCount());
        EventObject* record = static_cast<EventObject*>(reader.GetEventList().GetHead());
        EXPECT_EQ(text, std::string(record->GetEventObjectDescription()));
        reader.Clear();
        writer.Clear();
    }
}

// ---------------------------------------------------------------------------------------
// Reading, writing, trimming

TEST(EventLog, WithoutAFileStartsEmptyAndLeavesAZeroLengthFile) {
    LogFile file("events.dat");
    {
        EventLog log;
        EXPECT_EQ(0, log.GetEventList().GetCount());
        EXPECT_EQ(0, log.ReadSelf());
        EXPECT_STREQ(file.path.c_str(), log.EventLogLocation());
    }
    ASSERT_TRUE(FileExists(file.path));
    EXPECT_EQ("", ReadFileBytes(file.path));
    // A zero-length file reads as an empty log.
    EventLog again;
    EXPECT_EQ(0, again.ReadSelf());
    EXPECT_EQ(0, again.GetEventList().GetCount());
}

TEST(EventLog, ClearThenDestructionLeavesAZeroLengthFile) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    {
        EventLog log;
        ASSERT_EQ(2, log.GetEventList().GetCount());
        EXPECT_EQ(1, log.Clear());
        EXPECT_EQ(0, log.GetEventList().GetCount());
        EXPECT_EQ(Join(eventtest::TwoRecordFile()), ReadFileBytes(file.path));  // until the write
    }
    ASSERT_TRUE(FileExists(file.path));
    EXPECT_EQ("", ReadFileBytes(file.path));
}

TEST(EventLog, ReadSelfAppendsAfterTheRecordsHeld) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    EventLog log;
    EXPECT_EQ(1, log.ReadSelf());
    std::vector<EventObject*> records = Records(log.GetEventList());
    ASSERT_EQ(4u, records.size());
    eventtest::ExpectFirstRecord(*records[0]);
    eventtest::ExpectSecondRecord(*records[1]);
    eventtest::ExpectFirstRecord(*records[2]);
    eventtest::ExpectSecondRecord(*records[3]);
    EXPECT_NE(records[0], records[2]);
}

struct TrimCase {
    int held;
    int kept;
};

// A write with more than 1,000 records keeps the 300 newest (it drops from the head), in the
// file and in memory; 1,000 or fewer are all kept.
TEST(EventLog, WriteTrimsToTheNewestThreeHundredAboveOneThousand) {
    const TrimCase cases[] = {{300, 300}, {301, 301}, {1000, 1000}, {1001, 300}, {1700, 300}};
    LogFile file("events.dat");
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.held);
        EventLog log;
        log.Clear();
        for (int i = 0; i < c.held; ++i) log.Add(*MinimalRecord(std::to_string(i)));
        EXPECT_EQ(1, log.WriteSelf());
        const int first = c.held - c.kept;  // the oldest record kept

        std::vector<EventObject*> records = Records(log.GetEventList());
        ASSERT_EQ(static_cast<size_t>(c.kept), records.size());
        for (int i = 0; i < c.kept; ++i)
            ASSERT_EQ(std::to_string(first + i), std::string(records[i]->GetEventObjectDescription()));

        std::string bytes = ReadFileBytes(file.path);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(c.kept, static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8);
        EventLog reader;
        std::vector<EventObject*> read = Records(reader.GetEventList());
        ASSERT_EQ(static_cast<size_t>(c.kept), read.size());
        EXPECT_EQ(std::to_string(first), std::string(read.front()->GetEventObjectDescription()));
        EXPECT_EQ(std::to_string(c.held - 1), std::string(read.back()->GetEventObjectDescription()));
        reader.Clear();
    }
}

TEST(EventLog, DestructionTrimsAndWrites) {
    LogFile file("events.dat");
    {
        EventLog log;
        for (int i = 0; i < 1001; ++i) log.Add(*MinimalRecord(std::to_string(i)));
    }
    EventLog reader;
    std::vector<EventObject*> read = Records(reader.GetEventList());
    ASSERT_EQ(300u, read.size());
    EXPECT_STREQ("701", read.front()->GetEventObjectDescription());
    EXPECT_STREQ("1000", read.back()->GetEventObjectDescription());
}

// Copies hold records of their own and write at their destruction; the copy adds to the file
// only what was added to it, and the source's later write keeps the copy's record.
TEST(EventLog, CopyWritesAtItsDestructionAndNeitherLogLosesTheOthersRecords) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    EventLog* source = new EventLog;
    ASSERT_EQ(2, source->GetEventList().GetCount());
    {
        EventLog copy(*source);
        EXPECT_STREQ(source->EventLogLocation(), copy.EventLogLocation());
        std::vector<EventObject*> mine = Records(copy.GetEventList());
        std::vector<EventObject*> theirs = Records(source->GetEventList());
        ASSERT_EQ(2u, mine.size());
        EXPECT_NE(theirs[0], mine[0]);
        EXPECT_NE(theirs[1], mine[1]);
        eventtest::ExpectFirstRecord(*mine[0]);
        eventtest::ExpectSecondRecord(*mine[1]);
        copy.Add(*MinimalRecord("copy only"));
    }
    {
        EventLog reader;
        std::vector<EventObject*> read = Records(reader.GetEventList());
        ASSERT_EQ(3u, read.size());
        EXPECT_STREQ("copy only", read[2]->GetEventObjectDescription());
        // Keep this reader's write away from the file under test.
        CString elsewhere(TempPath("elsewhere.dat").c_str());
        reader.EventLogLocation(elsewhere);
    }
    delete source;
    EventLog reader;
    std::vector<EventObject*> read = Records(reader.GetEventList());
    ASSERT_EQ(3u, read.size());  // not 2, nor 5: the copies are not written twice
    eventtest::ExpectFirstRecord(*read[0]);
    eventtest::ExpectSecondRecord(*read[1]);
    EXPECT_STREQ("copy only", read[2]->GetEventObjectDescription());
}

TEST(EventLog, AssignmentCopiesRecordsAndLocation) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    EventLog source;
    EventLog target;
    CString elsewhere(TempPath("other.dat").c_str());
    target.EventLogLocation(elsewhere);
    target.Add(*MinimalRecord("dropped"));
    target = source;
    EXPECT_STREQ(file.path.c_str(), target.EventLogLocation());
    std::vector<EventObject*> records = Records(target.GetEventList());
    ASSERT_EQ(2u, records.size());
    eventtest::ExpectFirstRecord(*records[0]);
    target = target;
    EXPECT_EQ(2, target.GetEventList().GetCount());
}

// What a log knows of its file lives outside the object (the class keeps its described
// layout): one entry per live log, made by each constructor and dropped by the destructor,
// also while logs come and go on several threads at once. Each thread's copies add nothing
// to its file, and its logs' own records are there once each, in order.
TEST(EventLog, EachLogsStateComesAndGoesWithItAlsoOnSeveralThreads) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    const size_t before = EventLogStates::Count();
    {
        EventLog made;
        EventLog copied(made);
        EventLog assigned;
        assigned = made;
        EXPECT_EQ(before + 3, EventLogStates::Count());
    }
    EXPECT_EQ(before, EventLogStates::Count());
    EXPECT_EQ(Join(eventtest::TwoRecordFile()), ReadFileBytes(file.path));
    ASSERT_TRUE(DeleteFileA(file.path.c_str()));

    const int kThreads = 4;
    const int kLogs = 20;
    std::vector<std::string> paths;
    for (int t = 0; t < kThreads; ++t) paths.push_back(TempPath(("thread" + std::to_string(t) + ".dat").c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&paths, t] {
            CString path(paths[t].c_str());
            for (int i = 0; i < kLogs; ++i) {
                EventLog log;  // finds no events.dat, then works on the thread's own file
                log.EventLogLocation(path);
                log.Add(*MinimalRecord(std::to_string(t) + "-" + std::to_string(i)));
                EventLog copy(log);  // written first, with nothing of its own to add
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(before, EventLogStates::Count());
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> expected;
        for (int i = 0; i < kLogs; ++i) expected.push_back(std::to_string(t) + "-" + std::to_string(i));
        EXPECT_EQ(expected, eventtest::FileDescriptions(paths[t])) << paths[t];
    }
    EXPECT_FALSE(eventtest::FileExists(file.path));
}

TEST(EventLog, NewLocationIsUsedByTheNextWriteAndNotStored) {
    LogFile file("events.dat");
    const std::string other = TempPath("moved.dat");
    {
        EventLog log;
        CString path(other.c_str());
        EXPECT_STREQ(other.c_str(), log.EventLogLocation(path));
        log.Add(*eventtest::MakeFirstRecord());
        log.Add(*eventtest::MakeSecondRecord());
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(0, log.DataToOld());
    }
    EXPECT_EQ(Join(eventtest::TwoRecordFile()), ReadFileBytes(other));
    EXPECT_FALSE(FileExists(file.path));
    DWORD type = 0;
    std::string value;
    ASSERT_TRUE(ReadLocationValue(type, value));
    EXPECT_EQ(file.path + '\0', value);
}

// ---------------------------------------------------------------------------------------
// The location in the registry

TEST(EventLogLocation, AbsentValueGivesTheDefaultAndIsWrittenBack) {
    DWORD type = 0;
    std::string value;
    ASSERT_FALSE(ReadLocationValue(type, value));
    EventLog log;  // reads C:\EventLog.dat, if there is one; must not write it
    CString mine(TempPath("events.dat").c_str());
    CString location = log.EventLogLocation();
    log.EventLogLocation(mine);
    log.Clear();
    EXPECT_STREQ("C:\\EventLog.dat", location);
    ASSERT_TRUE(ReadLocationValue(type, value));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(std::string("C:\\EventLog.dat", 16), value);  // 16 bytes, with the terminator
}

struct LocationCase {
    const char* label;
    DWORD type;
    std::string value;
    std::string location;  // empty: the default
    EventLogLocationCheck::Kind kind;
};

// What a present value yields: its text when it names a file the log can make or use; the
// default when it counts as not set (not REG_SZ, empty, too long for the buffer) or is refused
// (a folder, a device, a wildcard, a missing folder). The registry is never changed by
// reading a present value.
TEST(EventLogLocation, PresentValueGivesItsTextOnlyWhenTheLogCanUseIt) {
    const std::string longest(260, 'a');  // 260 letters and the terminator fill the buffer
    const std::string here = TempPath("x.dat");
    const std::string folder = TempPath("");
    const DWORD four = 0x41424344;
    using Check = EventLogLocationCheck;
    const LocationCase cases[] = {
        {"a path in an existing folder", REG_SZ, here + '\0', here, Check::kUsable},
        {"261 bytes: exactly the buffer", REG_SZ, longest + '\0', longest, Check::kUsable},
        {"262 bytes: too long for the buffer", REG_SZ, longest + "b" + '\0', "", Check::kNotSet},
        {"300 characters", REG_SZ, std::string(300, 'c') + '\0', "", Check::kNotSet},
        {"a text with an inner zero", REG_SZ, std::string("abc\0def\0", 8), "abc", Check::kUsable},
        {"no terminator, another type", REG_BINARY, "abc", "", Check::kNotSet},
        {"an expandable string", REG_EXPAND_SZ, std::string("E:\\e.dat\0", 9), "", Check::kNotSet},
        {"a number", REG_DWORD, std::string(reinterpret_cast<const char*>(&four), 4), "", Check::kNotSet},
        {"zero bytes", REG_BINARY, "", "", Check::kNotSet},
        {"an empty string", REG_SZ, std::string(1, '\0'), "", Check::kNotSet},
        {"a folder", REG_SZ, folder.substr(0, folder.size() - 1) + '\0', "", Check::kRefused},
        {"a trailing backslash", REG_SZ, folder + '\0', "", Check::kRefused},
        {"a missing folder", REG_SZ, TempPath("none\\x.dat") + '\0', "", Check::kRefused},
        {"the null device", REG_SZ, std::string("NUL") + '\0', "", Check::kRefused},
        {"the console", REG_SZ, std::string("con") + '\0', "", Check::kRefused},
        {"a device with a folder and an extension", REG_SZ, TempPath("COM1.dat") + '\0', "", Check::kRefused},
        {"a device path", REG_SZ, std::string("\\\\.\\PhysicalDrive0") + '\0', "", Check::kRefused},
        {"a wildcard", REG_SZ, TempPath("*.dat") + '\0', "", Check::kRefused},
        {"a stream", REG_SZ, here + ":stream" + '\0', "", Check::kRefused},
    };
    LogFile file("events.dat");
    EventLog log;
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetLocationValue(c.type, c.value);
        log.GetEventLogLocation();
        EXPECT_EQ(c.location.empty() ? std::string("C:\\EventLog.dat") : c.location,
                  std::string(log.EventLogLocation()));
        const Check::Judgement judged = Check::FromRegistry();
        EXPECT_EQ(c.kind, judged.kind) << judged.reason;
        EXPECT_EQ(std::string(log.EventLogLocation()), judged.path);
        EXPECT_EQ(c.kind == Check::kUsable, judged.reason.empty()) << judged.reason;
        DWORD type = 0;
        std::string value;
        ASSERT_TRUE(ReadLocationValue(type, value));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.value, value);
    }
    CString mine(file.path.c_str());
    log.EventLogLocation(mine);
}

// The key cannot be opened or created (here: the product key is volatile, and a lasting key
// cannot be made below a volatile one): the default location, and the registry is not written.
TEST(EventLogLocation, KeyThatCannotBeOpenedGivesTheDefault) {
    LogFile file("events.dat");
    EventLog log;
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell"));
    HKEY product = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell", 0,
                                             nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, &product, nullptr));
    RegCloseKey(product);

    log.GetEventLogLocation();
    EXPECT_STREQ("C:\\EventLog.dat", log.EventLogLocation());
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key));
    if (key) RegCloseKey(key);
    CString mine(file.path.c_str());
    log.EventLogLocation(mine);
}

// ---------------------------------------------------------------------------------------
// Files that cannot be parsed

struct BadFile {
    const char* label;
    std::string bytes;
    int cause;
    int kept;  // records that a direct ReadSelf keeps
};

std::vector<BadFile> BadFiles() {
    const std::string body = RecordBody(Hex("01") + "d");
    return {
        {"wrong class name", Hex("01 00 FF FF 07 00 0B 00") + "EventObjecX" + body,
         CArchiveException::badClass, 0},
        {"schema 6", Hex("01 00 FF FF 06 00 0B 00") + "EventObject" + body,
         CArchiveException::badSchema, 0},
        {"a registered class that is not a record", Hex("01 00 FF FF 07 00 07 00") + "ID_Info" + body,
         CArchiveException::badClass, 0},
        {"the list's own class", Hex("01 00 FF FF 07 00 10 00") + "EventObject_List" + body,
         CArchiveException::badClass, 0},
        {"class name of 65 letters", Hex("01 00 FF FF 07 00 41 00") + std::string(65, 'E') + body,
         CArchiveException::badClass, 0},
        {"null object tag", Hex("01 00 00 00"), CArchiveException::badIndex, 0},
        {"class tag before any class", Hex("01 00 01 80") + body, CArchiveException::badIndex, 0},
        {"tag of an undescribed class", Hex("02 00") + kFirstClass + body + Hex("02 80") + body,
         CArchiveException::badIndex, 1},
        {"back-reference to the first record", Hex("02 00") + kFirstClass + body + Hex("02 00"),
         CArchiveException::badIndex, 1},
        {"back-reference to the class description", Hex("02 00") + kFirstClass + body + Hex("01 00"),
         CArchiveException::badIndex, 1},
        {"big-form class tag before any class", Hex("01 00 FF 7F 01 00 00 80") + body,
         CArchiveException::badIndex, 0},
        {"cut inside the count", Hex("02"), CArchiveException::endOfFile, 0},
        {"count and nothing else", Hex("01 00"), CArchiveException::endOfFile, 0},
        {"cut inside the class name", Hex("01 00 FF FF 07 00 0B 00") + "Event",
         CArchiveException::endOfFile, 0},
        {"second record missing", Hex("02 00") + kFirstClass + body, CArchiveException::endOfFile, 1},
        {"string length past the end", Hex("01 00") + kFirstClass + Hex("05") + "Q1",
         CArchiveException::endOfFile, 0},
        {"16-bit string length past the end", Hex("01 00") + kFirstClass + Hex("FF FD FF") + "Q1",
         CArchiveException::endOfFile, 0},
        {"huge 32-bit string length", Hex("01 00") + kFirstClass + Hex("FF FF FF FF FF FF 7F") + "Q1",
         CArchiveException::endOfFile, 0},
        {"huge extended count", Hex("FF FF FF FF FF 7F") + kFirstClass + body,
         CArchiveException::endOfFile, 1},
        {"bytes after the last record", Hex("01 00") + kFirstClass + body + Hex("00"),
         CArchiveException::genericException, 1},
    };
}

namespace {

// The cause of the archive exception that `log.ReadSelf()` raises, or -1 when it raises none.
int ReadSelfCause(EventLog& log) {
    try {
        log.ReadSelf();
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

}  // namespace

// A direct ReadSelf raises the archive's exception, keeps what it read before the fault and
// leaves the file untouched.
TEST(EventLogMalformed, ReadSelfRefusesWithTheArchiveException) {
    LogFile file("events.dat");
    EventLog log;
    for (const BadFile& bad : BadFiles()) {
        SCOPED_TRACE(bad.label);
        WriteFileBytes(file.path, bad.bytes);
        log.Clear();
        const int cause = ReadSelfCause(log);
        EXPECT_EQ(bad.cause, cause);
        EXPECT_EQ(bad.kept, log.GetEventList().GetCount());
        EXPECT_EQ(bad.bytes, ReadFileBytes(file.path));
    }
    log.Clear();
}

// Cut at every byte: each prefix of a valid file is refused, with the records that were whole.
TEST(EventLogMalformed, EveryCutOfAValidFileIsRefused) {
    LogFile file("events.dat");
    const std::string whole = Join(eventtest::TwoRecordFile());
    const size_t secondStarts = whole.find(Hex("01 80"));
    ASSERT_NE(std::string::npos, secondStarts);
    EventLog log;
    for (size_t length = 1; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        WriteFileBytes(file.path, whole.substr(0, length));
        log.Clear();
        const int cause = ReadSelfCause(log);
        ASSERT_EQ(CArchiveException::endOfFile, cause);
        EXPECT_EQ(length >= secondStarts ? 1 : 0, log.GetEventList().GetCount());
    }
    log.Clear();
}

// Construction does not fail on such a file: the log starts empty and the file is kept
// under a name that says what it is, so that the next write cannot destroy it.
TEST(EventLogMalformed, ConstructionSetsTheFileAsideAndStartsEmpty) {
    LogFile file("events.dat");
    const std::string bad = Join(eventtest::TwoRecordFile()).substr(0, 60);
    WriteFileBytes(file.path, bad);
    {
        EventLog log;
        EXPECT_EQ(0, log.GetEventList().GetCount());
        EXPECT_FALSE(FileExists(file.path));
        EXPECT_EQ(bad, ReadFileBytes(file.path + ".unreadable"));
        log.Add(*eventtest::MakeFirstRecord());
    }
    EXPECT_EQ(bad, ReadFileBytes(file.path + ".unreadable"));
    std::string written = ReadFileBytes(file.path);
    const std::string header = Hex("01 00") + kFirstClass;
    EXPECT_EQ(header, written.substr(0, header.size()));

    // A second unreadable file takes the next free name.
    WriteFileBytes(file.path, "junk");
    {
        EventLog log;
        EXPECT_EQ(0, log.GetEventList().GetCount());
    }
    EXPECT_EQ(bad, ReadFileBytes(file.path + ".unreadable"));
    EXPECT_EQ("junk", ReadFileBytes(file.path + ".unreadable.2"));
    EXPECT_EQ("", ReadFileBytes(file.path));
}

// ---------------------------------------------------------------------------------------
// Writes that cannot be done, or fail half-way

// Where a path takes no file beside it, the records kept pending and the lock's companion go
// to the user's own folder: the test's own here, so that none is left in the user's.
namespace {
struct KeptFolderOfTheTest {
    KeptFolderOfTheTest() { EventLogPendingFiles::s_keptFolderOverride = TempPath("kept\\"); }
    ~KeptFolderOfTheTest() { EventLogPendingFiles::s_keptFolderOverride.clear(); }
};
}  // namespace

TEST(EventLogWrite, FileHeldElsewhereIsNotWrittenAndTheListIsKept) {
    const KeptFolderOfTheTest keptFolder;
    LogFile file("events.dat");
    const std::string previous = Join(eventtest::TwoRecordFile());
    WriteFileBytes(file.path, previous);
    EventLog log;
    for (int i = 0; i < 1001; ++i) log.Add(*MinimalRecord(std::to_string(i)));

    HANDLE other = CreateFileA(file.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    EXPECT_EQ(0, log.WriteSelf());
    EXPECT_EQ(1003, log.GetEventList().GetCount());  // not trimmed either
    EXPECT_FALSE(FileExists(file.path + ".new"));
    CloseHandle(other);
    EXPECT_EQ(previous, ReadFileBytes(file.path));

    // Other paths that cannot be opened for writing: a folder, a folder that does not exist.
    // (A read-only file is not among them here: Wine run as root writes it all the same.)
    const std::string folder = TempPath("a folder");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    for (const std::string& path : {folder, TempPath("no such folder\\events.dat")}) {
        SCOPED_TRACE(path);
        CString location(path.c_str());
        log.EventLogLocation(location);
        EXPECT_EQ(0, log.WriteSelf());
        EXPECT_EQ(1003, log.GetEventList().GetCount());
        EXPECT_FALSE(FileExists(path + ".new"));
    }
    log.Clear();
}

namespace {

// Forced failures of the calls beneath CFile and of the final move.
int g_writeCalls = 0;
int g_failingWrite = 0;  // the call that writes half its bytes and then reports a full disk

BOOL WINAPI WriteThatFillsTheDisk(HANDLE h, LPCVOID data, DWORD size, LPDWORD written,
                                  LPOVERLAPPED overlapped) {
    if (++g_writeCalls < g_failingWrite) return WriteFile(h, data, size, written, overlapped);
    DWORD half = 0;
    WriteFile(h, data, size / 2, &half, overlapped);
    if (written) *written = half;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI FlushThatFails(HANDLE) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

BOOL WINAPI MoveThatFails(HANDLE, LPCSTR, LPCSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

enum class Failure { kSecondWrite, kFirstWrite, kFlush, kMove };

// Installs one forced failure for the lifetime of the object.
class ForcedFailure {
public:
    explicit ForcedFailure(Failure failure)
        : m_files(&CFile::ExchangeOsCalls, Calls(failure)),
          m_move(FileReplacement::s_renameFile,
                 failure == Failure::kMove ? &MoveThatFails : FileReplacement::s_renameFile.get()) {}

private:
    static CFileOsCalls Calls(Failure failure) {
        CFileOsCalls calls = CFile::GetOsCalls();
        g_writeCalls = 0;
        switch (failure) {
            case Failure::kSecondWrite: g_failingWrite = 2; calls.writeFile = &WriteThatFillsTheDisk; break;
            case Failure::kFirstWrite: g_failingWrite = 1; calls.writeFile = &WriteThatFillsTheDisk; break;
            case Failure::kFlush: calls.flushFileBuffers = &FlushThatFails; break;
            case Failure::kMove: break;
        }
        return calls;
    }

    const mendwell::ScopedTableOverride<CFileOsCalls> m_files;
    const mendwell::ScopedOverride<FileReplacement::RenameFunction> m_move;
};

struct FailureCase {
    const char* label;
    Failure failure;
};

const FailureCase kFailures[] = {
    {"disk full in the second buffer", Failure::kSecondWrite},
    {"disk full in the first buffer", Failure::kFirstWrite},
    {"flush to the disk fails", Failure::kFlush},
    {"replacing the old file fails", Failure::kMove},
};

}  // namespace

void WINAPI NoPause(DWORD) {}

// Whatever step fails, the previous file is as it was and no half-written file is left beside
// it; WriteSelf reports the failure (0, the records kept in a pending file; or the file
// exception when even that could not be written). The next write that works merges them
// exactly once, however many failed writes kept them.
TEST(EventLogWrite, FailureHalfWayLeavesThePreviousFileIntact) {
    LogFile file("events.dat");
    const std::string previous = Join(eventtest::TwoRecordFile());
    WriteFileBytes(file.path, previous);
    EventLog log;
    for (int i = 0; i < 200; ++i) log.Add(*MinimalRecord(std::string(700, 'r')));  // > 2 buffers of 64 KB
    const mendwell::ScopedOverride<SharingRetry::PauseFunction> noPauses(SharingRetry::s_pause,
                                                                         &NoPause);
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.label);
        int cause = -1;
        int result = -1;
        {
            ForcedFailure forced(c.failure);
            try {
                result = log.WriteSelf();
            } catch (CFileException* e) {
                cause = e->m_cause;
                e->Delete();
            }
        }
        EXPECT_TRUE(result == 0 || cause != -1) << result;
        if (cause != -1 && (c.failure == Failure::kSecondWrite || c.failure == Failure::kFirstWrite)) {
            EXPECT_EQ(CFileException::diskFull, cause);
        }
        EXPECT_EQ(previous, ReadFileBytes(file.path));
        EXPECT_FALSE(FileExists(file.path + ".new"));
        EXPECT_EQ(202, log.GetEventList().GetCount());
    }
    // The first failure (a disk full while the write itself was under way) still let the
    // pending file be written.
    EXPECT_EQ(200u, EventLogPendingFiles::CountRecords(file.path.c_str()));
    // With the failures gone the same log writes normally.
    EXPECT_EQ(1, log.WriteSelf());
    EXPECT_EQ(202, log.GetEventList().GetCount());
    EXPECT_EQ(202u, eventtest::FileDescriptions(file.path).size());
    EXPECT_EQ(0, ReadFileBytes(file.path).compare(0, 2, Hex("CA 00")));
    EXPECT_TRUE(EventLogPendingFiles::List(file.path.c_str()).empty());
    log.Clear();
}

// The destructor's write fails: no exception leaves it, and the previous file stays.
TEST(EventLogWrite, FailingWriteAtDestructionIsContained) {
    LogFile file("events.dat");
    const std::string previous = Join(eventtest::TwoRecordFile());
    WriteFileBytes(file.path, previous);
    {
        ForcedFailure forced(Failure::kFirstWrite);
        EventLog* log = new EventLog;
        log->Add(*MinimalRecord("lost with the failed write"));
        delete log;
    }
    EXPECT_EQ(previous, ReadFileBytes(file.path));
    EXPECT_FALSE(FileExists(file.path + ".new"));
}
