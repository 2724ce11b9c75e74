// Every class that Quillet, Tempora, Glacine and Vespen export has the size that its described
// fields give when laid out in order, on the architecture this program is built for. A host
// that lays an object out from those fields (a FrozenApp on its stack, a Registry as a local,
// a Scheduler_COMObject inside its own aggregate) must find the library writing inside it, and
// a field added to an exported class changes the layout that every host was built against.
//
// Each row lays out the described class as the compiler does: the virtual table pointer (or the
// base class's data, whose tail padding a derived class's first fields may use), then each field
// at its alignment; the size is rounded up to the largest alignment. The platform class
// library's own types (CString, CObList, ...) count with their own size and alignment.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "Action.h"
#include "Atom.h"
#include "AtomID.h"
#include "Atom_ID_Info.h"
#include "Context.h"
#include "DebugLog.h"
#include "EndExecutiveException.h"
#include "Event.h"
#include "EventLog.h"
#include "EventObject.h"
#include "EventObject_List.h"
#include "Event_to_String.h"
#include "Executive.h"
#include "FrozenApp.h"
#include "ID_Info.h"
#include "MoreInfo.h"
#include "Problem.h"
#include "ProblemNotifier.h"
#include "Progress.h"
#include "Question.h"
#include "Registry.h"
#include "Schedule.h"
#include "ScheduleEvent.h"
#include "Scheduler.h"
#include "Scheduler_COMObject.h"
#include "ShutdownChk.h"
#include "afx/CException.h"
#include "afx/CObList.h"
#include "afx/CObject.h"
#include "afx/CString.h"
#include "afx/CStringList.h"
#include "afx/CTime.h"

namespace {

// Size and alignment of a field or base; `data` is the size without tail padding (what a
// derived class's own fields may start after).
struct Shape {
    size_t size;
    size_t align;
    size_t data;
};

template <class T>
constexpr Shape Of() {
    return {sizeof(T), alignof(T), sizeof(T)};
}

size_t RoundUp(size_t offset, size_t align) { return (offset + align - 1) / align * align; }

// A class laid out from its parts: `start` is its base (or the virtual table pointer, or
// nothing), then `fields` in order.
Shape Laid(Shape start, std::initializer_list<Shape> fields) {
    size_t offset = start.data;
    size_t align = std::max<size_t>(start.align, 1);
    for (const Shape& field : fields) {
        offset = RoundUp(offset, field.align) + field.size;
        align = std::max(align, field.align);
    }
    const size_t size = std::max<size_t>(RoundUp(offset, align), 1);
    return {size, align, offset};
}

const Shape kNothing = {0, 1, 0};
const Shape kVtable = Of<void*>();
const Shape kPointer = Of<void*>();
const Shape kInt = Of<int>();
const Shape kLong = Of<long>();
const Shape kEnum = Of<int>();  // an enumeration of the problem model, stored by value
const Shape kHandle = Of<HKEY>();
const Shape kString = Of<CString>();
const Shape kTime = Of<CTime>();
Shape Chars(size_t count) { return {count, 1, count}; }

// The described classes, each from its fields (the classes that others hold or derive from
// first).
const Shape kAtomID = Laid(kVtable, {kString, kInt});
const Shape kAtom = Laid(kAtomID, {kString, kString, kPointer});
const Shape kQuestion = Laid(kAtom, {kEnum, kEnum, Of<CStringList>()});
const Shape kAction = Laid(kAtom, {kEnum});
const Shape kProgress = Laid(kVtable, {});
const Shape kDebugLog = Laid(kVtable, {kPointer});
const Shape kEventObjectList = Laid(Of<CObList>(), {kPointer});
const Shape kEventLog = Laid(kVtable, {kEventObjectList, kString});
const Shape kContext = Laid(kVtable, {kDebugLog, kEventLog, kProgress});
const Shape kIdInfo = Laid(Of<CObject>(), {kString, kString, kInt});
const Shape kAtomIdInfo = Laid(Of<CObject>(), {kIdInfo, kIdInfo, kIdInfo});
// Event: its six fields, then its class items (the two dates as 4-byte values, the two texts
// as 260-byte fields).
const Shape kEvent =
    Laid(Of<CObject>(), {kString, kTime, kTime, kString, kInt, kInt, kInt, kInt, Chars(260),
                         Chars(260)});
const Shape kSchedule = Laid(Of<CObList>(), {});
const Shape kScheduler = Laid(kNothing, {kSchedule, kInt});
// Executive: the interface's table pointer, then stopRequested, workerThread and lock.
const Shape kExecutive = Laid(kVtable, {kInt, kPointer, kPointer});

struct Row {
    const char* name;
    size_t actual;
    Shape described;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ExportedLayout : public ::testing::TestWithParam<Row> {};

TEST_P(ExportedLayout, SizeIsWhatTheDescribedFieldsGive) {
    const Row& row = GetParam();
    EXPECT_EQ(row.described.size, row.actual)
        << row.name << " is " << row.actual << " bytes; its described fields lay out as "
        << row.described.size << " bytes (" << 8 * sizeof(void*) << "-bit)";
}

const Row kRows[] = {
    // Quillet
    {"Registry", sizeof(Registry), Laid(kVtable, {kHandle})},
    {"AtomID", sizeof(AtomID), kAtomID},
    {"Atom", sizeof(Atom), kAtom},
    {"Question", sizeof(Question), kQuestion},
    {"Action", sizeof(Action), kAction},
    {"ProblemNotifier", sizeof(ProblemNotifier),
     Laid(kVtable, {kString, kAtomID, kPointer, kPointer})},
    {"MoreInfo", sizeof(MoreInfo), Laid(kVtable, {})},
    {"Progress", sizeof(Progress), kProgress},
    {"ID_Info", sizeof(ID_Info), kIdInfo},
    {"Atom_ID_Info", sizeof(Atom_ID_Info), kAtomIdInfo},
    {"EventObject", sizeof(EventObject),
     Laid(Of<CObject>(), {kString, kString, kString, kInt, kAtomIdInfo})},
    {"EventObject_List", sizeof(EventObject_List), kEventObjectList},
    {"Event_to_String", sizeof(Event_to_String),
     Laid(kNothing, {kString, kString, kString, kString, kString, kString, kString})},
    {"DebugLog", sizeof(DebugLog), kDebugLog},
    {"EventLog", sizeof(EventLog), kEventLog},
    {"Context", sizeof(Context), kContext},
    {"Problem", sizeof(Problem),
     Laid(kAtomID, {kPointer, kString, kQuestion, kAction, kContext, kEnum})},
    // Tempora
    {"Event", sizeof(Event), kEvent},
    {"ScheduleEvent", sizeof(ScheduleEvent), Laid(kEvent, {kInt})},
    {"EndExecutiveException", sizeof(EndExecutiveException), Laid(Of<CException>(), {})},
    {"Schedule", sizeof(Schedule), kSchedule},
    {"Scheduler", sizeof(Scheduler), kScheduler},
    {"Executive", sizeof(Executive), kExecutive},
    {"Scheduler_COMObject", sizeof(Scheduler_COMObject),
     Laid(kExecutive, {kLong, kScheduler})},
    // Glacine
    {"FrozenApp", sizeof(FrozenApp), Laid(kVtable, {kInt, kInt})},
    // Vespen
    {"ShutdownChk", sizeof(ShutdownChk), Laid(kVtable, {kString})},
};

INSTANTIATE_TEST_SUITE_P(Exported, ExportedLayout, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// The layout arithmetic itself, on classes of known shape: a wrong rule would let a wrong
// size pass above.
struct Base {
    virtual ~Base() = default;
    int a;
};
struct Derived : Base {
    int b;  // in Base's tail padding on 64-bit
};
struct Members {
    char c;
    double d;
    Base inner;
    int e;
};

TEST(ExportedLayoutRules, LaidOutSizesMatchTheCompilerOnKnownShapes) {
    const Shape base = Laid(kVtable, {kInt});
    EXPECT_EQ(sizeof(Base), base.size);
    EXPECT_EQ(sizeof(Derived), Laid(base, {kInt}).size);
    EXPECT_EQ(sizeof(Members), Laid(kNothing, {Chars(1), Of<double>(), Of<Base>(), kInt}).size);
    EXPECT_EQ(1u, Laid(kNothing, {}).size);
}

}  // namespace
