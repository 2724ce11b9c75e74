/*
 * Follows event records between a problem's context and the log file on disk. A context's log
 * starts with the records already in the file and writes its own additions when the context is
 * destroyed. The cases therefore put problems in inner scopes and open a fresh EventLog afterwards
 * to see what reached the file. Copied contexts get special care, since each holds copies of
 * records that another context will write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "EventObject.h"
#include "Problem.h"
#include "ProblemTestSupport.h"

using eventtest::FileExists;
using eventtest::Join;
using eventtest::ReadFileBytes;
using eventtest::Records;
using eventtest::WriteFileBytes;
using problemtest::ProblemTest;

TEST_F(ProblemTest, ProblemMadeAndDestroyedReadsAndWritesTheEventLog) {
    // The file must be in place before the problem is made, as its log is expected to hold these
    // two records without being told to load them.
    WriteFileBytes(logPath, Join(eventtest::TwoRecordFile()));
    {
        Problem problem;
        EventLog& log = problem.context().eventLog();
        EXPECT_EQ(&log, &problem.context().eventLog());
        std::vector<EventObject*> read = Records(log.GetEventList());
        ASSERT_EQ(2u, read.size());
        eventtest::ExpectFirstRecord(*read[0]);
        eventtest::ExpectSecondRecord(*read[1]);

        // Made with new and not deleted here: the record is handed to the log by Add.
        EventObject* record = new EventObject(&problem);
        record->SetEventObjectDescription("noted by the problem");
        EXPECT_EQ(1, log.Add(*record));
    }
    // Opened after the problem's scope has ended, because its addition is written only then. The
    // new record comes after the two that were already there.
    EventLog reader;
    std::vector<EventObject*> records = Records(reader.GetEventList());
    ASSERT_EQ(3u, records.size());
    eventtest::ExpectFirstRecord(*records[0]);
    eventtest::ExpectSecondRecord(*records[1]);
    EXPECT_STREQ("noted by the problem", records[2]->GetEventObjectDescription());
}

TEST_F(ProblemTest, ProblemWithoutALogFileLeavesOneHoldingItsRecord) {
    ASSERT_FALSE(FileExists(logPath));
    {
        Problem problem;
        EXPECT_EQ(0, problem.context().eventLog().GetEventList().GetCount());
        problem.context().eventLog().Add(*eventtest::MakeRecord("first entry"));
    }
    EventLog reader;
    std::vector<EventObject*> records = Records(reader.GetEventList());
    ASSERT_EQ(1u, records.size());
    EXPECT_STREQ("first entry", records[0]->GetEventObjectDescription());
}

// A record made for a problem does not consult it: its identifiers start empty, "-1" each.
TEST_F(ProblemTest, RecordMadeForAProblemHasEmptyIdentifiers) {
    Problem problem;
    // Gives the problem some content, so that the empty fields checked below show that none of it
    // was taken over.
    problem.problemStatement("Printer is offline");
    EventObject record(&problem);
    EXPECT_STREQ("", record.GetMoreInfo());
    EXPECT_STREQ("", record.GetEventObjectDescription());
    EXPECT_FALSE(CString(record.GetTimeDate()).IsEmpty());
    for (ID_Info* id : {&record.GetAtomIDInfo().GetQuestionID(), &record.GetAtomIDInfo().GetActionID(),
                        &record.GetAtomIDInfo().GetProblemID()}) {
        EXPECT_STREQ("", id->category());
        EXPECT_EQ(-1, id->theNumber());
        EXPECT_STREQ("-1", id->GetID());
    }
}

// A copied context holds copies of the records; every context writes what was added to it, and
// only that, into the file when it goes, so no record is lost or written twice.
TEST_F(ProblemTest, ContextCopiesHoldCopiesOfTheRecordsAndWriteOnlyTheirOwnAdditions) {
    {
        Problem source;
        source.context().eventLog().Add(*eventtest::MakeRecord("source"));
        {
            Problem copy(source);
            std::vector<EventObject*> copied = Records(copy.context().eventLog().GetEventList());
            ASSERT_EQ(1u, copied.size());
            EXPECT_NE(source.context().eventLog().GetEventList().GetHead(), copied[0]);
            EXPECT_STREQ("source", copied[0]->GetEventObjectDescription());
            copy.context().eventLog().Add(*eventtest::MakeRecord("copy"));

            // Receives both records by assignment but adds none, so it must write nothing when it
            // goes. If it did, the file read below would hold more than the one record.
            Context assigned;
            const Context& result = (assigned = copy.context());
            EXPECT_EQ(&assigned, &result);
            EXPECT_EQ(2, assigned.eventLog().GetEventList().GetCount());
        }
        // The copy's own addition is in the file; the source's is not written yet.
        EventLog between;
        std::vector<EventObject*> records = Records(between.GetEventList());
        ASSERT_EQ(1u, records.size());
        EXPECT_STREQ("copy", records[0]->GetEventObjectDescription());
    }
    EventLog reader;
    std::vector<EventObject*> records = Records(reader.GetEventList());
    ASSERT_EQ(2u, records.size());
    // The file order follows the order of destruction, not of adding: "source" was added first,
    // but the copy went first and wrote "copy" ahead of it.
    EXPECT_STREQ("copy", records[0]->GetEventObjectDescription());
    EXPECT_STREQ("source", records[1]->GetEventObjectDescription());
}
