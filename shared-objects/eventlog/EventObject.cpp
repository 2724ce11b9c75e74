#include "EventObject.h"

#include "afx/CArchive.h"
#include "afx/CTime.h"
#include "mendwell/LockGuards.h"
#include "mendwell/FileTimes.h"

IMPLEMENT_SERIAL(EventObject, CObject, 7)

namespace {

// 12-hour clock, AM/PM, weekday, month, day and year, in local time.
const char kTimeDateFormat[] = "%I:%M:%S %p at %A, %B %d, %Y";

// Now, in whole seconds since 1970-01-01 00:00:00 UTC: the value CTime::GetCurrentTime gives,
// read from the system clock directly because the runtime's _time64 consults the time zone
// on every call (about 5 us under Wine, against 0.1 us here).
__time64_t SecondsNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;  // 100 ns since 1601-01-01
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    const ULONGLONG kTicksTo1970 = mendwell::kFileTimeTicksAt1970;
    return static_cast<__time64_t>((ticks.QuadPart - kTicksTo1970) / 10000000ULL);
}

// The local time of now as record text. Converting to local time costs several microseconds,
// and reading a log makes one record per entry, each formatting a time that the file then
// replaces: so the text of the current second is kept and handed out again while that second
// lasts. Any thread.
CString CurrentTimeDateText() {
    static SRWLOCK s_lock = SRWLOCK_INIT;
    static __time64_t s_second = -1;
    static CString s_text;

    const __time64_t now = SecondsNow();
    {
        mendwell::SharedSrwGuard shared(&s_lock);
        if (s_second == now) return s_text;
    }
    CString text = CTime(now).Format(kTimeDateFormat);
    mendwell::ExclusiveSrwGuard exclusive(&s_lock);
    s_text = text;
    s_second = now;
    return text;
}

}  // namespace

EventObject::EventObject()
    : m_timeDate(CurrentTimeDateText()), m_eventType(EVENTTYPE_UNSPECIFIED) {}

EventObject::EventObject(Problem*) : EventObject() {
    m_moreInfo = "";
    m_identifiers.GetQuestionID() = ID_Info();
    m_identifiers.GetActionID() = ID_Info();
    m_identifiers.GetProblemID() = ID_Info();
}

EventObject::EventObject(EventObject& source)
    : CObject(), m_timeDate(source.m_timeDate), m_description(source.m_description),
      m_eventType(EVENTTYPE_UNSPECIFIED) {
    m_identifiers = source.m_identifiers;
    m_eventType = source.m_eventType;
    m_moreInfo = source.m_moreInfo;
}

EventObject& EventObject::operator=(EventObject& source) {
    if (this != &source) {
        m_timeDate = source.m_timeDate;
        m_description = source.m_description;
        m_moreInfo = source.m_moreInfo;
        m_eventType = source.m_eventType;
        SetAtomIDInfo(source.m_identifiers);
    }
    return *this;
}

EventObject::~EventObject() = default;

CString& EventObject::GetTimeDate() { return m_timeDate; }

CString& EventObject::SetTimeDate(CString& timeDate) {
    m_timeDate = timeDate;
    return m_timeDate;
}

CString& EventObject::GetEventObjectDescription() { return m_description; }

CString& EventObject::SetEventObjectDescription(const CString& description) {
    m_description = description;
    return m_description;
}

CString& EventObject::GetMoreInfo() { return m_moreInfo; }

CString& EventObject::SetMoreInfo(const CString& moreInfo) {
    m_moreInfo = moreInfo;
    return m_moreInfo;
}

EVENTTYPE EventObject::GetEventType() const { return m_eventType; }

EVENTTYPE EventObject::SetEventType(EVENTTYPE eventType) {
    m_eventType = eventType;
    return m_eventType;
}

Atom_ID_Info& EventObject::GetAtomIDInfo() { return m_identifiers; }

Atom_ID_Info& EventObject::SetAtomIDInfo(ID_Info problem, ID_Info action, ID_Info question) {
    m_identifiers.GetProblemID() = problem;
    m_identifiers.GetActionID() = action;
    m_identifiers.GetQuestionID() = question;
    return m_identifiers;
}

Atom_ID_Info& EventObject::SetAtomIDInfo(Atom_ID_Info identifiers) {
    m_identifiers = identifiers;
    return m_identifiers;
}

void EventObject::Serialize(CArchive& ar) {
    // The identifiers come first although they are the last field in memory.
    m_identifiers.Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_timeDate << m_description << m_moreInfo << static_cast<LONG>(m_eventType);
    } else {
        LONG eventType = 0;
        ar >> m_timeDate >> m_description >> m_moreInfo >> eventType;
        m_eventType = static_cast<EVENTTYPE>(eventType);
    }
}
