/*
 * Checks how event records and their identifiers are set, copied, stored and loaded, comparing
 * exact bytes where the file format matters. Stored and Loaded run a callback on an archive over a
 * temporary file, so a case can look at what Serialize wrote or feed it hand-made bytes. An
 * identifier holds a category, a number and an ID text built from both, and the text can lag
 * behind the other two. Cases therefore read the stored text through StoredIdText before they call
 * GetID, which would refresh it. Later cases cover the whole record, its time text, run-time class
 * registration and the plain text form.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>

#include "Atom_ID_Info.h"
#include "EventFileBytes.h"
#include "EventObject.h"
#include "EventObject_List.h"
#include "Event_to_String.h"
#include "ID_Info.h"
#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"

using eventtest::Hex;
using eventtest::Join;
using eventtest::Row;

namespace {

// The bytes that `store` writes through a storing archive.
template <class Store>
std::string Stored(Store store) {
    // The same file name serves each call, so modeCreate has to empty the file first, or a shorter
    // result would keep the tail of a longer one.
    std::string path = eventtest::TempPath("stored.bin");
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store, 4096);
        store(ar);
        // The archive buffers up to 4096 bytes, so it must be closed, and thereby flushed, before
        // the file under it is closed. Both are finished before the bytes are read back below.
        ar.Close();
        file.Close();
    }
    return eventtest::ReadFileBytes(path);
}

// Runs `load` on a loading archive over `bytes`.
template <class Load>
void Loaded(const std::string& bytes, Load load) {
    std::string path = eventtest::TempPath("loaded.bin");
    eventtest::WriteFileBytes(path, bytes);
    CFile file(path.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load, 4096);
    // An exception from `load` passes through to the caller, with the archive and file cleaned up
    // by their destructors. ShortBodyRaisesAndKeepsWhatWasRead depends on this.
    load(ar);
    ar.Close();
}

// The ID text as stored: the one reader of the field that does not recompute it.
std::string StoredIdText(ID_Info& id) {
    // The ID text is the first field written, as one length byte and then the characters: 02 'Q'
    // '5' gives substr(1, 2), "Q5". The unsigned cast keeps lengths from 128 up from turning
    // negative. The one-byte prefix limits this helper to texts shorter than 255 characters.
    std::string bytes = Stored([&](CArchive& ar) { id.Serialize(ar); });
    return bytes.substr(1, static_cast<unsigned char>(bytes[0]));
}

struct IdCase {
    int number;
    const char* category;
    const char* text;
};

}  // namespace

TEST(IdInfo, IdTextIsTheCategoryFollowedByTheDecimalNumber) {
    // INT_MIN is here because its magnitude does not fit in an int, so formatting by negating the
    // number first would overflow. The empty category shows that nothing is put in front of the
    // number or between the two parts.
    const IdCase cases[] = {
        {12, "Q", "Q12"},
        {-3, "A", "A-3"},
        {7, "", "7"},
        {0, "Question:", "Question:0"},
        {INT_MIN, "N", "N-2147483648"},
        {INT_MAX, "N", "N2147483647"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.text);
        ID_Info id;
        EXPECT_STREQ(c.text, id.SetID(c.number, c.category));
        EXPECT_STREQ(c.category, id.category());
        EXPECT_EQ(c.number, id.theNumber());
        // Read before GetID below, which recomputes the text and would hide a SetID that had
        // returned the right string without keeping it.
        EXPECT_EQ(c.text, StoredIdText(id));
        EXPECT_STREQ(c.text, id.GetID());
    }
}

TEST(IdInfo, StartsWithEmptyTextsAndNumberMinusOne) {
    ID_Info id;
    EXPECT_EQ(-1, id.theNumber());
    EXPECT_STREQ("", id.category());
    // This has to come before the GetID check: GetID builds "-1" from the empty category and the
    // number -1 and keeps it, so the field would no longer be empty.
    EXPECT_EQ("", StoredIdText(id));
    EXPECT_STREQ("-1", id.GetID());
}

// The single-field setters leave the ID text stale; Serialize and the copy constructor carry
// it as it is; GetID and assignment recompute it.
TEST(IdInfo, StaleIdTextIsKeptUntilRecomputed) {
    ID_Info id;
    id.SetID(5, "Q");
    // Changes the category alone. The text stays "Q5" while the fields now say X and 5, and the
    // rest of the case follows that mismatch.
    id.category("X");
    EXPECT_EQ("Q5", StoredIdText(id));
    EXPECT_EQ(Join({
                  {Hex("02") + "Q5", "ID text, stale"},
                  {Hex("01") + "X", "category"},
                  {Hex("05 00 00 00"), "number 5"},
              }),
              Stored([&](CArchive& ar) { id.Serialize(ar); }));

    ID_Info copied(id);
    EXPECT_EQ("Q5", StoredIdText(copied));

    ID_Info assigned;
    // Assignment rebuilds the text in the target, "X" and 5 giving "X5", and leaves the source at
    // "Q5", as the check after theNumber(9) confirms.
    assigned = id;
    EXPECT_EQ("X5", StoredIdText(assigned));

    id.theNumber(9);
    EXPECT_EQ("Q5", StoredIdText(id));
    EXPECT_STREQ("X9", id.GetID());
    EXPECT_EQ("X9", StoredIdText(id));

    assigned = assigned;  // self-assignment changes nothing
    EXPECT_EQ("X5", StoredIdText(assigned));
}

TEST(IdInfo, LoadingKeepsTheStoredTextEvenWhenItDisagrees) {
    ID_Info id;
    // The three fields disagree on purpose: rebuilding the text from Z and -3 would give "Z-3", so
    // finding "Q12" afterwards shows that loading took the text as stored. The number is
    // little-endian two's complement, FD FF FF FF being 0xFFFFFFFD, or -3.
    Loaded(Join({
               {Hex("03") + "Q12", "ID text"},
               {Hex("01") + "Z", "category"},
               {Hex("FD FF FF FF"), "number -3"},
           }),
           [&](CArchive& ar) { id.Serialize(ar); });
    EXPECT_EQ("Q12", StoredIdText(id));
    EXPECT_STREQ("Z", id.category());
    EXPECT_EQ(-3, id.theNumber());
}

TEST(AtomIdInfo, CopiesKeepEachIdentifierInItsPlace) {
    Atom_ID_Info source;
    source.GetQuestionID().SetID(1, "Q");
    source.GetActionID().SetID(2, "A");
    source.GetProblemID().SetID(3, "P");
    source.GetProblemID().theNumber(4);  // stale: "P3" until recomputed

    Atom_ID_Info copied(source);
    Atom_ID_Info assigned;
    assigned = source;
    // Copying the triple refreshes the texts with the copy constructor as well as with assignment.
    // That differs from a single ID_Info, whose copy constructor carries a stale text along.
    for (Atom_ID_Info* target : {&copied, &assigned}) {
        EXPECT_EQ("Q1", StoredIdText(target->GetQuestionID()));
        EXPECT_EQ("A2", StoredIdText(target->GetActionID()));
        EXPECT_EQ("P4", StoredIdText(target->GetProblemID()));  // recomputed in the target
    }
    EXPECT_EQ("P3", StoredIdText(source.GetProblemID()));

    // The source still writes "P3" beside the number 4, since neither copying from it nor
    // StoredIdText recomputes its text. The order in the file is question, action, problem.
    EXPECT_EQ(Join({
                  {Hex("02") + "Q1" + Hex("01") + "Q" + Hex("01 00 00 00"), "question"},
                  {Hex("02") + "A2" + Hex("01") + "A" + Hex("02 00 00 00"), "action"},
                  {Hex("02") + "P3" + Hex("01") + "P" + Hex("04 00 00 00"), "problem"},
              }),
              Stored([&](CArchive& ar) { source.Serialize(ar); }));
}

TEST(EventObject, SetAtomIdInfoTakesProblemActionQuestion) {
    ID_Info x, y, z;
    x.SetID(1, "x");
    y.SetID(2, "y");
    z.SetID(3, "z");
    EventObject record;
    // The parameters run problem, action, question, the reverse of the stored order. All three
    // have the same type, so the compiler cannot catch a swap; the distinct categories x, y and z
    // do.
    Atom_ID_Info& ids = record.SetAtomIDInfo(x, y, z);
    EXPECT_EQ(&record.GetAtomIDInfo(), &ids);
    EXPECT_STREQ("x", ids.GetProblemID().category());
    EXPECT_STREQ("y", ids.GetActionID().category());
    EXPECT_STREQ("z", ids.GetQuestionID().category());

    // Only the question is filled in here. The problem identifier going from "x1" to "-1" shows
    // that the whole triple is replaced and not merged with what the record held.
    Atom_ID_Info triple;
    triple.GetQuestionID().SetID(7, "q");
    record.SetAtomIDInfo(triple);
    EXPECT_STREQ("q7", record.GetAtomIDInfo().GetQuestionID().GetID());
    EXPECT_STREQ("-1", record.GetAtomIDInfo().GetProblemID().GetID());
}

// The default record and the one made for a problem differ only in their ID texts.
TEST(EventObject, NewRecordsHaveDefinedStartingValues) {
    EventObject plain;
    // The cast selects the constructor that takes a Problem pointer. Passing null shows that a
    // record can be made this way without a problem to look at.
    EventObject forProblem(static_cast<Problem*>(nullptr));
    for (EventObject* record : {&plain, &forProblem}) {
        EXPECT_EQ(EVENTTYPE_UNSPECIFIED, record->GetEventType());
        EXPECT_EQ(0, static_cast<int>(record->GetEventType()));
        EXPECT_STREQ("", record->GetEventObjectDescription());
        EXPECT_STREQ("", record->GetMoreInfo());
        EXPECT_FALSE(record->GetTimeDate().IsEmpty());
        for (ID_Info* id : {&record->GetAtomIDInfo().GetQuestionID(),
                            &record->GetAtomIDInfo().GetActionID(),
                            &record->GetAtomIDInfo().GetProblemID()}) {
            // The loop checks category and number but avoids GetID, which would turn the plain
            // record's empty ID texts into "-1" and erase the difference tested after the loop.
            EXPECT_STREQ("", id->category());
            EXPECT_EQ(-1, id->theNumber());
        }
    }
    EXPECT_EQ("", StoredIdText(plain.GetAtomIDInfo().GetQuestionID()));
    EXPECT_EQ("-1", StoredIdText(forProblem.GetAtomIDInfo().GetQuestionID()));
    EXPECT_EQ("-1", StoredIdText(forProblem.GetAtomIDInfo().GetActionID()));
    EXPECT_EQ("-1", StoredIdText(forProblem.GetAtomIDInfo().GetProblemID()));
}

namespace {

// The record's time text, made independently of CTime from the Windows local clock.
std::string LocalTimeText(const SYSTEMTIME& t) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
    // Hours 0 and 12 both show as 12, and the AM/PM choice below tells them apart: 0 gives "12 ...
    // AM", 12 gives "12 ... PM", 19 gives "07 ... PM".
    int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    char text[80];
    // wMonth counts from 1, hence the - 1, while wDayOfWeek counts from 0 for Sunday and indexes
    // directly. The longest names give 44 characters with a four-digit year, well within the
    // buffer.
    wsprintfA(text, "%02d:%02d:%02d %s at %s, %s %02d, %d", hour12, t.wMinute, t.wSecond,
              t.wHour < 12 ? "AM" : "PM", kDays[t.wDayOfWeek], kMonths[t.wMonth - 1], t.wDay,
              t.wYear);
    return text;
}

}  // namespace

TEST(EventObject, TimeDateIsTheLocalTimeOfConstruction) {
    // Retried when the clock's second changes between the readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        EventObject plain;
        EventObject forProblem(static_cast<Problem*>(nullptr));
        GetLocalTime(&after);
        std::string expected = LocalTimeText(before);
        // Equal texts before and after mean that both records were made within that one second, so
        // a single expected text fits both. Otherwise a record could rightly hold either second,
        // and the attempt is dropped.
        if (expected != LocalTimeText(after)) continue;
        EXPECT_EQ(expected, std::string(plain.GetTimeDate()));
        EXPECT_EQ(expected, std::string(forProblem.GetTimeDate()));
        return;
    }
    FAIL() << "the clock's second kept changing";
}

TEST(EventObject, CopiesCarryEveryFieldAndTheSourcesTime) {
    EventObject* source = eventtest::MakeFirstRecord();
    EventObject copied(*source);
    EventObject assigned;
    assigned = *source;
    for (EventObject* target : {&copied, &assigned}) {
        eventtest::ExpectFirstRecord(*target);
        // The copy recomputes the stale action text "A5" from category X and number 5.
        EXPECT_EQ("X5", StoredIdText(target->GetAtomIDInfo().GetActionID()));
        EXPECT_EQ("Q12", StoredIdText(target->GetAtomIDInfo().GetQuestionID()));
    }

    std::string before = Stored([&](CArchive& ar) { source->Serialize(ar); });
    *source = *source;
    // Comparing whole bodies also covers the stale action text: "A5" must survive self-assignment,
    // although assigning to a different record would turn it into "X5".
    EXPECT_EQ(before, Stored([&](CArchive& ar) { source->Serialize(ar); }));
    delete source;
}

// A record's body: identifiers first, then time/date, description, more info, event type.
TEST(EventObject, BodyIsWrittenAndReadInFieldOrder) {
    EventObject* source = eventtest::MakeFirstRecord();
    // Each text has its length in front: hex 28 is 40, the length of the time text, and 09 is that
    // of "Disk full". An empty text is a lone 00. Numbers and the event type take four bytes each
    // with the low byte first.
    const std::string body = Join({
        {Hex("03") + "Q12" + Hex("01") + "Q" + Hex("0C 00 00 00"), "question"},
        {Hex("02") + "A5" + Hex("01") + "X" + Hex("05 00 00 00"), "action, stale ID text"},
        {Hex("03") + "P-3" + Hex("01") + "P" + Hex("FD FF FF FF"), "problem, -3"},
        {Hex("28") + "07:02:25 PM at Tuesday, October 14, 1997", "time/date"},
        {Hex("09") + "Disk full", "description"},
        {Hex("00"), "more info, empty"},
        {Hex("FF FF FF FF"), "event type -1"},
    });
    EXPECT_EQ(body, Stored([&](CArchive& ar) { source->Serialize(ar); }));
    delete source;

    EventObject loaded;
    Loaded(body, [&](CArchive& ar) { loaded.Serialize(ar); });
    eventtest::ExpectFirstRecord(loaded);
    // Storing the loaded record must give back the same bytes, including "A5" beside category X,
    // so loading and saving a file does not quietly repair or change it.
    EXPECT_EQ(body, Stored([&](CArchive& ar) { loaded.Serialize(ar); }));
}

// The event type is an opaque 32-bit value: whatever a file holds comes back unchanged.
TEST(EventObject, AnyEventTypeSurvivesARoundTrip) {
    // 0x12345678 has four different bytes, so a swapped or dropped byte would show, which 0 and -1
    // could not reveal.
    const int types[] = {0, 1, -1, INT_MIN, INT_MAX, 0x12345678};
    for (int type : types) {
        SCOPED_TRACE(type);
        EventObject source;
        EXPECT_EQ(type, static_cast<int>(source.SetEventType(static_cast<EVENTTYPE>(type))));
        std::string bytes = Stored([&](CArchive& ar) { source.Serialize(ar); });
        // Guards the subtraction below, which would wrap around for a shorter body and make substr
        // throw. The event type is the last field written, so it is the final four bytes.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&type), 4), bytes.substr(bytes.size() - 4));
        EventObject loaded;
        Loaded(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });
        EXPECT_EQ(type, static_cast<int>(loaded.GetEventType()));
    }
}

// A body cut short raises the archive's exception; the fields read before the fault stay.
TEST(EventObject, ShortBodyRaisesAndKeepsWhatWasRead) {
    EventObject loaded;
    CString marker("unchanged");
    loaded.SetTimeDate(marker);
    // No real outcome is expected to leave -1 here, so a load that fails to raise is caught by the
    // comparison after the handler.
    int cause = -1;
    try {
        // The question is complete, but the action stops after its ID text, so the fault comes
        // when its category is read. The time/date follows the identifiers in the file and is
        // therefore not reached, which is why the marker must survive.
        Loaded(Join({
                   {Hex("02") + "Q1" + Hex("01") + "Q" + Hex("01 00 00 00"), "question"},
                   {Hex("02") + "A2", "action ID text, then the data ends"},
               }),
               [&](CArchive& ar) { loaded.Serialize(ar); });
    } catch (CArchiveException* e) {
        cause = e->m_cause;
        // MFC exceptions are thrown as pointers, and the handler that ends one must release it
        // with Delete.
        e->Delete();
    }
    EXPECT_EQ(CArchiveException::endOfFile, cause);
    EXPECT_STREQ("Q", loaded.GetAtomIDInfo().GetQuestionID().category());
    EXPECT_EQ(1, loaded.GetAtomIDInfo().GetQuestionID().theNumber());
    EXPECT_EQ("A2", StoredIdText(loaded.GetAtomIDInfo().GetActionID()));
    EXPECT_STREQ("unchanged", loaded.GetTimeDate());
}

TEST(EventRecordClasses, AreRegisteredByNameWithSchemaSeven) {
    struct ClassCase {
        const char* name;
        const CRuntimeClass* runtimeClass;
        const CRuntimeClass* base;
    };
    const ClassCase cases[] = {
        {"ID_Info", RUNTIME_CLASS(ID_Info), RUNTIME_CLASS(CObject)},
        {"Atom_ID_Info", RUNTIME_CLASS(Atom_ID_Info), RUNTIME_CLASS(CObject)},
        {"EventObject", RUNTIME_CLASS(EventObject), RUNTIME_CLASS(CObject)},
        {"EventObject_List", RUNTIME_CLASS(EventObject_List), RUNTIME_CLASS(CObList)},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CRuntimeClass* found = CRuntimeClass::FromName(c.name);
        // The lookup must yield the very same class object, not just an equal one. A failed match,
        // null included, ends the case before `found` is used.
        ASSERT_EQ(c.runtimeClass, found);
        EXPECT_EQ(7u, found->m_wSchema);
        EXPECT_EQ(c.base, found->GetBaseClass());
        // Creating by name is what an archive does when it loads an object. The new object belongs
        // to the caller and is deleted through the CObject base.
        CObject* made = found->CreateObject();
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(c.runtimeClass, made->GetRuntimeClass());
        delete made;
    }
}

TEST(EventToString, CopiesAllSevenTextsInPlace) {
    Event_to_String empty;
    for (CString* field : {&empty.m_timeDate, &empty.m_description, &empty.m_moreInfo,
                           &empty.m_eventType, &empty.m_questionID, &empty.m_actionID,
                           &empty.m_problemID}) {
        EXPECT_TRUE(field->IsEmpty());
    }

    Event_to_String source;
    // A different digit in each field makes a copy into the wrong field visible, which equal texts
    // would hide.
    source.m_timeDate = "1";
    source.m_description = "2";
    source.m_moreInfo = "3";
    source.m_eventType = "4";
    source.m_questionID = "5";
    source.m_actionID = "6";
    source.m_problemID = "7";
    Event_to_String copied(source);
    Event_to_String assigned;
    assigned = source;
    for (Event_to_String* target : {&copied, &assigned}) {
        EXPECT_STREQ("1", target->m_timeDate);
        EXPECT_STREQ("2", target->m_description);
        EXPECT_STREQ("3", target->m_moreInfo);
        EXPECT_STREQ("4", target->m_eventType);
        EXPECT_STREQ("5", target->m_questionID);
        EXPECT_STREQ("6", target->m_actionID);
        EXPECT_STREQ("7", target->m_problemID);
    }
}
