#include "ScheduleEvent.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "Registry.h"
#include "schedule/EventKeyName.h"

namespace {

const char kBasePath[] = "Software\\Tarvel\\Mendwell\\";
const char kSchedulerSection[] = "Scheduler";
const int kNewEventPeriod = 300;
const DWORD kKeyNameSize = 260;

}  // namespace

ScheduleEvent::ScheduleEvent() : m_uniqueID(0) {}

ScheduleEvent::ScheduleEvent(int number) : m_uniqueID(number) {
    const CTime now = CTime::GetCurrentTime();
    lastrun(now);
    nextrun(now);
    period(kNewEventPeriod);
}

ScheduleEvent::ScheduleEvent(const ScheduleEvent& source)
    : Event(source), m_uniqueID(source.m_uniqueID) {}

const ScheduleEvent& ScheduleEvent::operator=(ScheduleEvent& source) {
    Event::operator=(source);
    m_uniqueID = source.m_uniqueID;
    return *this;
}

ScheduleEvent::~ScheduleEvent() = default;

int ScheduleEvent::uniqueID() const { return m_uniqueID; }
int ScheduleEvent::uniqueID(int number) { return m_uniqueID = number; }

int ScheduleEvent::Read(const char* section) {
    if (!section) return 0;
    Registry sectionKey(section, HKEY_CURRENT_USER, kBasePath);
    return ReadFrom(sectionKey);
}

int ScheduleEvent::ReadFrom(Registry& section) {
    if (!section.key()) return 0;
    Registry eventKey(EventKeyName(m_uniqueID), section.key(), nullptr);
    return ReadEvent(eventKey);
}

int ScheduleEvent::Write(const char* section, int existing) {
    if (!section) return 0;
    Registry sectionKey(section, HKEY_CURRENT_USER, kBasePath);
    if (!sectionKey.key()) return 0;
    int number = m_uniqueID;
    if (existing == 0 && !GetUniqueID(number)) return 0;
    Registry eventKey(EventKeyName(number), sectionKey.key(), nullptr);
    if (!eventKey.key()) return 0;
    // The key of the number exists now, so the number is the event's whatever the write does.
    m_uniqueID = number;
    return WriteEvent(eventKey);
}

int ScheduleEvent::GetUniqueID(int& number) {
    Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
    if (!scheduler.key()) return 0;

    // One walk collects every number at or above the start that a name turns into; the
    // answer is the first gap from the start upwards. The walk ends where the registry says
    // the list ends or hands back an empty name. A name too long for the buffer is skipped
    // (it cannot happen: key names are at most 255 characters); any other error ends the walk
    // as the end of the list, since it would recur at every further index.
    std::vector<int> taken;
    char name[kKeyNameSize];
    for (DWORD index = 0;; ++index) {
        const LONG rc = RegEnumKeyA(scheduler.key(), index, name, kKeyNameSize);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS || name[0] == '\0') break;
        const int value = EventNumberFromKeyName(name);
        if (value >= number) taken.push_back(value);
    }
    std::sort(taken.begin(), taken.end());

    int candidate = number;
    for (int value : taken) {
        if (value > candidate) break;
        if (value == candidate) {
            if (candidate == INT_MAX) return 0;  // no number is left above
            ++candidate;
        }
    }
    number = candidate;
    return 1;
}
