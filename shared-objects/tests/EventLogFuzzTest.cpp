#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "mendwell/Seam.h"

using eventtest::Hex;
using eventtest::Join;

namespace {

// Valid files to start from: the two-record file, the same with the extended count, and a
// file the log writes itself with strings on both sides of the 255 boundary.
std::vector<std::string> Seeds(const std::string& path) {
    std::vector<std::string> seeds;
    std::vector<eventtest::Row> rows = eventtest::TwoRecordFile();
    seeds.push_back(Join(rows));
    rows[0] = {Hex("FF FF 02 00 00 00"), "extended count"};
    seeds.push_back(Join(rows));

    EventLog writer;
    CString location(path.c_str());
    writer.EventLogLocation(location);
    for (int length : {0, 1, 254, 255, 256, 300}) {
        EventObject* record = eventtest::MakeRecord(std::string(static_cast<size_t>(length), 'm'));
        record->GetAtomIDInfo().GetQuestionID().SetID(length, "Question:");
        writer.Add(*record);
    }
    EXPECT_EQ(1, writer.WriteSelf());
    seeds.push_back(eventtest::ReadFileBytes(path));
    writer.Clear();
    return seeds;
}

// One random change of the kinds that break parsers: a flipped bit, a boundary value
// written over a byte or a 16/32-bit field, bytes inserted, removed, cut off or repeated.
std::string Mutate(std::string bytes, std::mt19937& random) {
    static const unsigned char kBoundaries[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    auto pick = [&](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    int changes = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
        size_t at = pick(bytes.size());
        switch (pick(7)) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8))); break;
            case 1: bytes[at] = static_cast<char>(kBoundaries[pick(sizeof kBoundaries)]); break;
            case 2: {  // a 16-bit or 32-bit field set to all ones or to a boundary
                size_t width = pick(2) ? 2 : 4;
                char fill = static_cast<char>(kBoundaries[pick(sizeof kBoundaries)]);
                for (size_t k = 0; k < width && at + k < bytes.size(); ++k) bytes[at + k] = fill;
                break;
            }
            case 3: bytes.insert(at, 1 + pick(8), static_cast<char>(random())); break;
            case 4: bytes.erase(at, 1 + pick(8)); break;
            case 5: bytes.resize(at); break;
            default: {
                size_t length = 1 + pick(32);
                bytes.insert(pick(bytes.size()), bytes.substr(at, length));
                break;
            }
        }
    }
    return bytes;
}

// The records' fields in their stored form, for comparing two reads.
std::string Fingerprint(EventObject_List& list) {
    std::string text;
    for (EventObject* record : eventtest::Records(list)) {
        Atom_ID_Info& ids = record->GetAtomIDInfo();
        for (ID_Info* id : {&ids.GetQuestionID(), &ids.GetActionID(), &ids.GetProblemID()})
            text += std::string(id->category()) + '|' + std::to_string(id->theNumber()) + '|';
        text += std::string(record->GetTimeDate()) + '|' +
                std::string(record->GetEventObjectDescription()) + '|' +
                std::string(record->GetMoreInfo()) + '|' +
                std::to_string(static_cast<int>(record->GetEventType())) + '\n';
    }
    return text;
}

// Durability is not what the loop checks, and a flush to the disk costs about a millisecond:
// the round trips skip it so that thousands of inputs take seconds.
BOOL WINAPI NoFlush(HANDLE) { return TRUE; }

}  // namespace

// Thousands of mutated files: each ends in a clean read or in the archive's exception, never
// in another exception or a crash, and what is read cleanly is written and read back the same.
TEST(EventLogFuzz, MutatedFilesEndInACleanReadOrTheArchiveException) {
    const std::string input = eventtest::TempPath("input.dat");
    const std::string rewritten = eventtest::TempPath("rewritten.dat");
    eventtest::PointLogsAt(input);
    const std::vector<std::string> seeds = Seeds(input);

    const mendwell::ScopedTableOverride<CFileOsCalls> noFlush(
        &CFile::ExchangeOsCalls,
        mendwell::WithEntry(CFile::GetOsCalls(), &CFileOsCalls::flushFileBuffers, &NoFlush));

    std::mt19937 random(20240601);  // fixed: a failure is reproducible
    EventLog log;
    EventLog check;
    CString inputPath(input.c_str()), rewrittenPath(rewritten.c_str());
    int clean = 0, refused = 0;
    const int kInputs = 4000;
    for (int i = 0; i < kInputs; ++i) {
        const std::string bytes = Mutate(seeds[static_cast<size_t>(i) % seeds.size()], random);
        eventtest::WriteFileBytes(input, bytes);
        log.EventLogLocation(inputPath);
        log.Clear();
        try {
            log.ReadSelf();
        } catch (CArchiveException* e) {
            e->Delete();
            ++refused;
            continue;
        } catch (CException* e) {
            e->Delete();
            ADD_FAILURE() << "input " << i << ": an exception other than the archive's";
            continue;
        }
        ++clean;
        // At most 1,000 records are written, so compare only what a write keeps untrimmed.
        if (log.GetEventList().GetCount() > EventLog::kTrimThreshold) continue;
        const std::string before = Fingerprint(log.GetEventList());
        log.EventLogLocation(rewrittenPath);
        ASSERT_EQ(1, log.WriteSelf()) << "input " << i;
        check.EventLogLocation(rewrittenPath);
        check.Clear();
        check.ReadSelf();
        ASSERT_EQ(before, Fingerprint(check.GetEventList())) << "input " << i;
    }
    log.Clear();
    check.Clear();
    // Both outcomes must have happened, or the loop tested less than it claims.
    EXPECT_GT(clean, kInputs / 20);
    EXPECT_GT(refused, kInputs / 4);
    std::printf("%d inputs: %d read cleanly, %d refused\n", kInputs, clean, refused);

    // No input may drive an allocation by an unchecked length: a 32-bit length or count
    // would ask for gigabytes.
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory));
    EXPECT_LT(memory.PeakPagefileUsage, static_cast<SIZE_T>(256) << 20);
}
