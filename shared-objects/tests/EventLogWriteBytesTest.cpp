// The write's bytes made in memory (EventListBytes), their hashes (EventLogFileState::Of and
// Measure), and the merge that reads only what others appended: each must give exactly what
// the archive and a whole read of the file give.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "eventlog/EventListBytes.h"
#include "eventlog/EventLogFileState.h"
#include "afx/CArchive.h"
#include "afx/CFile.h"
#include "mendwell/Seam.h"

using eventtest::FileExists;
using eventtest::Hex;
using eventtest::ReadFileBytes;
using eventtest::TempPath;
using eventtest::WriteFileBytes;

namespace {

// A record whose texts have the given lengths (each filled with its own letter), whose
// question identifier carries a stale ID text, and whose numbers and event type are set.
EventObject* RecordWithLengths(int idLength, int categoryLength, int timeLength, int descriptionLength,
                               int moreInfoLength, int number, int eventType) {
    EventObject* record = new EventObject;
    ID_Info question, action, problem;
    question.SetID(number, CString('q', categoryLength));
    action.SetID(-number, CString('a', categoryLength));
    problem.SetID(number * 7, CString('p', idLength));
    record->SetAtomIDInfo(problem, action, question);
    record->GetAtomIDInfo().GetQuestionID().category(CString('x', categoryLength));  // ID text now stale
    CString time('t', timeLength);
    record->SetTimeDate(time);
    record->SetEventObjectDescription(CString('d', descriptionLength));
    record->SetMoreInfo(CString('m', moreInfoLength));
    record->SetEventType(static_cast<EVENTTYPE>(eventType));
    return record;
}

// What the platform archive writes for a list holding `records`: the reference bytes.
std::string ArchiveBytes(EventObject_List& list, const std::string& path) {
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        if (!list.IsEmpty()) list.Serialize(ar);
        ar.Close();
        file.Close();
    }
    return ReadFileBytes(path);
}

// The bytes that EventListBytes hands on for `records`, and the size of each piece.
std::string BytesOf(const std::vector<EventObject*>& records, std::vector<size_t>* pieces = nullptr,
                    size_t pieceSize = EventListBytes::kPiece) {
    struct Collected {
        std::string bytes;
        std::vector<size_t> pieces;
    } collected;
    EventListBytes::Write(
        records,
        [](void* context, const BYTE* bytes, size_t count) {
            Collected& into = *static_cast<Collected*>(context);
            into.bytes.append(reinterpret_cast<const char*>(bytes), count);
            into.pieces.push_back(count);
        },
        &collected, pieceSize);
    if (pieces) *pieces = collected.pieces;
    return collected.bytes;
}

struct LengthsCase {
    const char* label;
    int id, category, time, description, moreInfo;
};

// Each text form of the archive and its boundaries: empty, the one-byte form's last length
// (254), the 16-bit form's first (255) and last (65,533), the 32-bit form's first (65,534).
const LengthsCase kLengths[] = {
    {"all empty", 0, 0, 0, 0, 0},
    {"typical", 9, 9, 40, 60, 120},
    {"254 and 255", 254, 255, 254, 255, 1},
    {"65,533", 1, 2, 3, 65533, 4},
    {"65,534 and beyond", 0, 1, 65534, 70000, 0},
};

}  // namespace

TEST(EventListBytes, EqualsWhatTheArchiveWritesForEveryTextForm) {
    for (const LengthsCase& c : kLengths) {
        for (int count : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(count) + " records");
            EventObject_List list;
            std::vector<EventObject*> records;
            for (int i = 0; i < count; ++i) {
                EventObject* record = RecordWithLengths(c.id, c.category, c.time, c.description + i, c.moreInfo,
                                                        i * 1000 - 1, i - 1);
                list.AddTail(record);
                records.push_back(record);
            }
            const std::string archived = ArchiveBytes(list, TempPath("archive.dat"));
            // Whole pieces of the size asked for but the last: the archive's own, one byte,
            // one that cuts every form, and one larger than any of these files.
            for (size_t pieceSize : {size_t(EventListBytes::kPiece), size_t(1), size_t(7), size_t(1) << 20}) {
                SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
                std::vector<size_t> pieces;
                EXPECT_EQ(archived, BytesOf(records, &pieces, pieceSize));
                ASSERT_FALSE(pieces.empty());
                for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieceSize, pieces[i]) << i;
                EXPECT_GE(pieceSize, pieces.back());
                EXPECT_LT(0u, pieces.back());
            }
        }
    }
}

TEST(EventListBytes, TwoRecordFileAndNoRecords) {
    EventObject_List list;
    list.AddTail(eventtest::MakeFirstRecord());
    list.AddTail(eventtest::MakeSecondRecord());
    EXPECT_EQ(eventtest::Join(eventtest::TwoRecordFile()), BytesOf(eventtest::Records(list)));
    // No records, no bytes, no piece: an empty log is an empty file.
    std::vector<size_t> pieces = {1};
    EXPECT_EQ("", BytesOf({}, &pieces));
    EXPECT_TRUE(pieces.empty());
}

TEST(EventListBytes, DistinctFindsARecordGivenTwice) {
    EventObject a, b, c;
    std::vector<EventObject*> sorted = {&a, &b, &c};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(EventListBytes::Distinct(sorted));
    EXPECT_TRUE(EventListBytes::Distinct({}));
    sorted.insert(sorted.begin() + 1, sorted[1]);
    EXPECT_FALSE(EventListBytes::Distinct(sorted));
}

namespace {

// The hash that the marks of pending files have always kept, spelled out independently:
// FNV-1a over 8-byte words, each mix followed by a fold of the high half, the bytes after the
// last whole word mixed one by one, and a final fold. A change here would make a mark written
// by an earlier run (a crash between merging a pending file and removing it) be taken for
// another file, and the pending records merged twice.
unsigned long long MarkHash(const std::string& bytes) {
    unsigned long long hash = 1469598103934665603ULL;
    auto mix = [&](unsigned long long value) {
        hash ^= value;
        hash *= 1099511628211ULL;
        hash ^= hash >> 32;
    };
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        unsigned long long word = 0;
        for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(bytes[i + b]);
        mix(word);
    }
    for (; i < bytes.size(); ++i) mix(static_cast<unsigned char>(bytes[i]));
    return hash ^ (hash >> 29);
}

std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace

// A hash worked out from the bytes in memory must be what reading the file gives, for
// lengths around the hashes' word (8) and block (128) sizes and the reads' piece (64 KB).
TEST(EventLogFileContents, FromMemoryEqualsFromTheFileAndKeepsTheMarksHash) {
    const std::string path = TempPath("measured.dat");
    for (size_t length :
         {0u, 1u, 2u, 3u, 7u, 8u, 9u, 31u, 32u, 33u, 127u, 128u, 129u, 130u, 131u, 65535u, 65536u, 65537u, 200005u}) {
        SCOPED_TRACE(length);
        const std::string bytes = Pattern(length);
        WriteFileBytes(path, bytes);
        const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
        const EventLogFileState::Contents memory = EventLogFileState::Of(data, bytes.size(), true);
        CFile file(path.c_str(), CFile::modeRead);
        const EventLogFileState::Contents read = EventLogFileState::Measure(file, length, true);
        EXPECT_EQ(length, memory.length);
        EXPECT_EQ(memory.length, read.length);
        EXPECT_EQ(memory.hash, read.hash);
        EXPECT_EQ(memory.records, read.records);
        EXPECT_EQ(memory.count, read.count);
        EXPECT_TRUE(memory.Same(read));
        EXPECT_EQ(length == 0 ? 0 : MarkHash(bytes), memory.hash);
        if (length >= 2) {
            EXPECT_EQ(static_cast<WORD>(static_cast<BYTE>(bytes[0]) | static_cast<BYTE>(bytes[1]) << 8), memory.count);
        }
        // Without `full` the marks' hash is left out, and nothing else changes.
        const EventLogFileState::Contents quick = EventLogFileState::Of(data, bytes.size(), false);
        EXPECT_TRUE(quick.Same(memory));
        EXPECT_EQ(0u, quick.hash);
        // The hash of a prefix, as a file that ends there would have it.
        for (size_t prefixLength : {size_t(2), size_t(3), size_t(33), size_t(130), length / 2, length}) {
            if (prefixLength < 2 || prefixLength > length) continue;
            SCOPED_TRACE(prefixLength);
            unsigned long long prefix = 1;
            file.SeekToBegin();
            const EventLogFileState::Contents again = EventLogFileState::Measure(file, length, false, prefixLength, &prefix);
            EXPECT_TRUE(again.Same(memory));
            EXPECT_EQ(EventLogFileState::Of(data, prefixLength, false).records, prefix);
        }
        file.Close();
    }
}

// A change of any one byte, also in the count, makes another file (in a file longer than
// two of the quick hash's blocks, and in the padded tail).
TEST(EventLogFileContents, EveryChangedByteMakesAnotherFile) {
    const std::string bytes = Pattern(300);
    const EventLogFileState::Contents original =
        EventLogFileState::Of(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), true);
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        const EventLogFileState::Contents other =
            EventLogFileState::Of(reinterpret_cast<const BYTE*>(changed.data()), changed.size(), true);
        EXPECT_FALSE(other.Same(original)) << at;
        EXPECT_FALSE(other == original) << at;
    }
}

namespace {

struct LogFile {
    explicit LogFile(const char* name) : path(TempPath(name)) { eventtest::PointLogsAt(path); }
    std::string path;
};

// The bytes of a record (tag included) as the file holds it after the first.
std::string LaterRecord(const std::string& description) {
    EventObject_List list;
    list.AddTail(eventtest::MakeRecord("first"));
    list.AddTail(eventtest::MakeRecord(description));
    const std::string both = BytesOf(eventtest::Records(list));
    const std::string one = BytesOf({eventtest::Records(list)[0]});
    return both.substr(one.size());
}

std::string WithCount(std::string bytes, int count) {
    bytes[0] = static_cast<char>(count & 0xFF);
    bytes[1] = static_cast<char>(count >> 8);
    return bytes;
}

struct ChangeCase {
    const char* label;
    // What another program leaves in the file the log read ("first", "second"); the log
    // then adds "mine" and writes.
    std::string (*change)(const std::string& known);
    std::vector<std::string> expected;  // the file's records afterwards
    bool setAside;                      // the file was unreadable and was set aside
};

const ChangeCase kChanges[] = {
    {"one record appended",
     [](const std::string& known) { return WithCount(known + LaterRecord("third"), 3); },
     {"first", "second", "third", "mine"}, false},
    {"two records appended",
     [](const std::string& known) { return WithCount(known + LaterRecord("third") + LaterRecord("fourth"), 4); },
     {"first", "second", "third", "fourth", "mine"}, false},
    {"appended after a changed record of the same length",
     [](const std::string& known) {
         std::string changed = known;
         changed[changed.find("second")] = 'S';
         return WithCount(changed + LaterRecord("third"), 3);
     },
     {"first", "Second", "third", "mine"}, false},
    {"appended with the count left as it was (unreadable)",
     [](const std::string& known) { return known + LaterRecord("third"); },
     {"first", "second", "mine"}, true},
    {"appended with a count that promises more (unreadable)",
     [](const std::string& known) { return WithCount(known + LaterRecord("third"), 4); },
     {"first", "second", "mine"}, true},
    {"appended with a tag that names no class (unreadable)",
     [](const std::string& known) {
         std::string third = LaterRecord("third");
         third[0] = 0x02;
         return WithCount(known + third, 3);
     },
     {"first", "second", "mine"}, true},
};

}  // namespace

// A log merges what another program did to the file after the log read it exactly as a
// whole read of the file would: appended records in order and once, a changed record as the
// file has it, an unreadable file set aside with the log's own records written.
TEST(EventLogMerge, AfterAnotherWriterTheFileIsWhatAWholeReadGives) {
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.label);
        LogFile file("merged.dat");
        DeleteFileA((file.path + ".unreadable").c_str());
        {
            EventLog writer;
            writer.Add(*eventtest::MakeRecord("first"));
            writer.Add(*eventtest::MakeRecord("second"));
            ASSERT_EQ(1, writer.WriteSelf());
            writer.Clear();
            CString elsewhere(TempPath("writer-elsewhere.dat").c_str());
            writer.EventLogLocation(elsewhere);
        }
        const std::string known = ReadFileBytes(file.path);
        EventLog log;
        ASSERT_EQ(2, log.GetEventList().GetCount());
        WriteFileBytes(file.path, c.change(known));
        log.Add(*eventtest::MakeRecord("mine"));
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(c.expected, eventtest::FileDescriptions(file.path));
        EXPECT_EQ(c.expected, eventtest::Descriptions(log.GetEventList()));
        EXPECT_EQ(c.setAside, FileExists(file.path + ".unreadable"));
        // The next write finds the file as this log left it and changes nothing in it.
        const std::string written = ReadFileBytes(file.path);
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(written, ReadFileBytes(file.path));
        log.Clear();
    }
}

namespace {

// The file calls made through CFile, counted.
struct CallCounts {
    int reads = 0, writes = 0, seeks = 0, sizes = 0;
};
CallCounts g_calls;

BOOL WINAPI CountedRead(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED at) {
    ++g_calls.reads;
    return CFile::DefaultOsCalls().readFile(file, buffer, count, got, at);
}
BOOL WINAPI CountedWrite(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD put, LPOVERLAPPED at) {
    ++g_calls.writes;
    return CFile::DefaultOsCalls().writeFile(file, buffer, count, put, at);
}
BOOL WINAPI CountedSize(HANDLE file, PLARGE_INTEGER size) {
    ++g_calls.sizes;
    return CFile::DefaultOsCalls().getFileSizeEx(file, size);
}
BOOL WINAPI CountedSeek(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    ++g_calls.seeks;
    return CFile::DefaultOsCalls().setFilePointerEx(file, distance, position, method);
}

// The calls in use, with reads, writes, seeks and size queries counted in g_calls.
CFileOsCalls CountingCalls() {
    CFileOsCalls calls = CFile::GetOsCalls();
    calls.readFile = &CountedRead;
    calls.writeFile = &CountedWrite;
    calls.setFilePointerEx = &CountedSeek;
    calls.getFileSizeEx = &CountedSize;
    return calls;
}

}  // namespace

// A file of the usual size, larger than one piece of the archive, is read once by a read (and
// once more to find its end), once by a write that finds it unchanged or appended to (which
// learns its length by that read), and a write hands the new file its bytes in one call: each
// read or write of the file again would cost its system calls once more.
TEST(EventLogCalls, TheFileIsReadOnceAndWrittenInOneCall) {
    LogFile file("calls.dat");
    {
        EventLog writer;
        for (int i = 0; i < 900; ++i) {
            EventObject* record = eventtest::MakeRecord("record " + std::to_string(i));
            record->SetMoreInfo(CString('i', 200));
            writer.Add(*record);
        }
        ASSERT_EQ(1, writer.WriteSelf());
    }
    ASSERT_LT(3u * EventListBytes::kPiece, ReadFileBytes(file.path).size());
    const mendwell::ScopedTableOverride<CFileOsCalls> counted(&CFile::ExchangeOsCalls, CountingCalls());

    g_calls = CallCounts();
    EventLog log;
    ASSERT_EQ(900, log.GetEventList().GetCount());
    EXPECT_EQ(2, g_calls.reads) << "read";
    EXPECT_EQ(0, g_calls.seeks) << "read";

    g_calls = CallCounts();
    log.Add(*eventtest::MakeRecord("mine"));
    ASSERT_EQ(1, log.WriteSelf());
    EXPECT_EQ(1, g_calls.reads) << "write of an unchanged file";
    EXPECT_EQ(1, g_calls.writes) << "write of an unchanged file";
    EXPECT_EQ(0, g_calls.seeks) << "write of an unchanged file";
    EXPECT_EQ(0, g_calls.sizes) << "write of an unchanged file";

    {
        EventLog other;
        other.Add(*eventtest::MakeRecord("theirs"));
        ASSERT_EQ(1, other.WriteSelf());
    }
    g_calls = CallCounts();
    log.Add(*eventtest::MakeRecord("mine again"));
    ASSERT_EQ(1, log.WriteSelf());
    EXPECT_EQ(2, g_calls.reads) << "write after another appended";
    EXPECT_EQ(1, g_calls.writes) << "write after another appended";
    EXPECT_EQ(0, g_calls.seeks) << "write after another appended";
    EXPECT_EQ(0, g_calls.sizes) << "write after another appended";
    const std::vector<std::string> descriptions = eventtest::FileDescriptions(file.path);
    ASSERT_EQ(903u, descriptions.size());
    EXPECT_EQ((std::vector<std::string>{"mine", "theirs", "mine again"}),
              std::vector<std::string>(descriptions.end() - 3, descriptions.end()));
}

// A write whose file grew by more than its first read takes (others appended much since this
// log read it) asks for the length and reads on from where the first read ended: the records
// are all there, once and in order.
TEST(EventLogCalls, AFileFarLongerThanTheLogKnewIsReadOnWhereTheFirstReadEnded) {
    LogFile file("grown.dat");
    {
        EventLog writer;
        writer.Add(*eventtest::MakeRecord("first"));
        writer.Add(*eventtest::MakeRecord("second"));
        ASSERT_EQ(1, writer.WriteSelf());
    }
    EventLog log;
    ASSERT_EQ(2, log.GetEventList().GetCount());
    std::vector<std::string> expected = {"first", "second"};
    {
        EventLog other;
        for (int i = 0; i < 600; ++i) {
            EventObject* record = eventtest::MakeRecord("theirs " + std::to_string(i));
            record->SetMoreInfo(CString('t', 200));
            other.Add(*record);
            expected.push_back("theirs " + std::to_string(i));
        }
        ASSERT_EQ(1, other.WriteSelf());
    }
    ASSERT_LT(2u * EventListBytes::kPiece, ReadFileBytes(file.path).size());
    const mendwell::ScopedTableOverride<CFileOsCalls> counted(&CFile::ExchangeOsCalls, CountingCalls());
    g_calls = CallCounts();
    log.Add(*eventtest::MakeRecord("mine"));
    expected.push_back("mine");
    ASSERT_EQ(1, log.WriteSelf());
    EXPECT_EQ(3, g_calls.reads);  // the first piece, the rest, the end
    EXPECT_EQ(1, g_calls.sizes);
    EXPECT_EQ(0, g_calls.seeks);
    EXPECT_EQ(expected, eventtest::FileDescriptions(file.path));
    EXPECT_EQ(expected, eventtest::Descriptions(log.GetEventList()));
}
