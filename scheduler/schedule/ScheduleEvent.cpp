#include "ScheduleEvent.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "Registry.h"
#include "schedule/EventKeyName.h"
#include "registry/SubkeyWalk.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";
const int kNewEventPeriod = 300;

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
    return ReadFrom(section, CTime::GetCurrentTime());
}

int ScheduleEvent::ReadFrom(Registry& section, const CTime& now) {
    if (!section.key()) return 0;
    Registry eventKey(EventKeyName(m_uniqueID), section.key(), nullptr);
    return ReadEvent(eventKey, now);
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
    // answer is the first gap from the start upwards. Indexes whose names cannot be read are
    // skipped (see SubkeyWalk).
    std::vector<int> taken;
    for (SubkeyWalk walk(scheduler.key()); walk.Next();) {
        const int value = EventNumberFromKeyName(walk.name());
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
