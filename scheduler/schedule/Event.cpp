#include "Event.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "Registry.h"
#include "mendwell/EventValues.h"
#include "registry/RegistryAccess.h"

namespace {

using mendwell::kEventValues;

static_assert(mendwell::kEventTextFieldSize == Event::kTextFieldSize,
              "the class items hold the stored text fields");

const int kLongestText = Event::kTextFieldSize - 1;

// The stored form of a date: the low 32 bits of the second count, least significant byte
// first. Reading takes the date nearest to the reference time (see LoadDate), so any date
// within 68 years of it comes back as it was written.
void StoreDate(const CTime& time, unsigned char (&stored)[4]) {
    const std::uint32_t value = static_cast<std::uint32_t>(time.GetTime());
    for (int i = 0; i < 4; ++i) stored[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The second whose low 32 bits are the stored ones and that lies nearest to `now`: from
// -2^31 s before it up to 2^31 - 1 s after it (a date exactly half the range away counts as
// the past one).
CTime LoadDate(const unsigned char (&stored)[4], const CTime& now) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(stored[i]) << (8 * i);
    const __time64_t reference = now.GetTime();
    const std::uint32_t ahead = value - static_cast<std::uint32_t>(reference);  // modulo 2^32
    const __time64_t offset = ahead < 0x80000000u ? static_cast<__time64_t>(ahead)
                                                  : static_cast<__time64_t>(ahead) - 0x100000000LL;
    return CTime(reference + offset);
}

// The field's last byte is always zero. That also matters to the write: RegSetValueExA reads
// one byte past a REG_SZ value that does not end in zero (and stores it when it is zero).
void StoreText(const CString& text, char (&field)[Event::kTextFieldSize]) {
    std::memset(field, 0, sizeof field);
    int length = text.GetLength();
    if (length > kLongestText) length = kLongestText;
    std::memcpy(field, text.GetString(), static_cast<size_t>(length));
}

CString LoadText(const char (&field)[Event::kTextFieldSize]) {
    int length = 0;
    while (length < kLongestText && field[length] != '\0') ++length;
    return CString(field, length);
}

// One stored value of an event's key: its name, type and size, and the bytes it is read into
// or written from.
struct StoredValue {
    const char* name;
    DWORD type;
    void* data;
    DWORD size;
};

template <typename Field>
StoredValue ValueOf(mendwell::EventValueIndex index, Field& field) {
    static_assert(sizeof(Field) == 4 || sizeof(Field) == mendwell::kEventTextFieldSize,
                  "a field holds one stored value");
    const mendwell::EventValue& value = kEventValues[index];
    return {value.name, value.type, &field, value.size};
}

// The values of an event's key, in the order they are read and written: the four class items
// and the two integers.
struct StoredValues {
    StoredValue values[6];
};

// `Items` is the event's class items (a type private to Event).
template <typename Items>
StoredValues ValuesOf(Items& items, std::int32_t& period, std::int32_t& executeifpast) {
    return {{
        ValueOf(mendwell::kEventDescription, items.description),
        ValueOf(mendwell::kEventNextScheduleDate, items.nextrun),
        ValueOf(mendwell::kEventLastScheduleDate, items.lastrun),
        ValueOf(mendwell::kEventProblem, items.problem),
        ValueOf(mendwell::kEventPeriod, period),
        ValueOf(mendwell::kEventExecuteIfPast, executeifpast),
    }};
}

}  // namespace

Event::Event()
    : m_lastrun(0),
      m_nextrun(CTime::GetCurrentTime()),
      m_period(0),
      m_executeifpast(0),
      m_items() {}

Event::Event(CString description, CTime nextrun, int period, CTime lastrun, CString problem,
             int executeifpast)
    : m_description(description),
      m_lastrun(lastrun),
      m_nextrun(nextrun),
      m_problem(problem),
      m_period(period),
      m_executeifpast(executeifpast),
      m_items() {}

Event::Event(const Event& source)
    : CObject(source),
      m_description(source.m_description),
      m_lastrun(source.m_lastrun),
      m_nextrun(source.m_nextrun),
      m_problem(source.m_problem),
      m_period(source.m_period),
      m_executeifpast(source.m_executeifpast),
      m_items() {}

const Event& Event::operator=(Event& source) {
    if (this != &source) {
        // The texts first: they are the only copies that can fail.
        CString description = source.m_description;
        CString problem = source.m_problem;
        m_description = std::move(description);
        m_problem = std::move(problem);
        m_lastrun = source.m_lastrun;
        m_nextrun = source.m_nextrun;
        m_period = source.m_period;
        m_executeifpast = source.m_executeifpast;
    }
    return *this;
}

Event::~Event() = default;

CString Event::description() const { return m_description; }
CString Event::description(CString text) {
    m_description = text;
    return m_description;
}
CTime Event::lastrun() const { return m_lastrun; }
CTime Event::lastrun(CTime time) {
    m_lastrun = time;
    return time;
}
CTime Event::nextrun() const { return m_nextrun; }
CTime Event::nextrun(CTime time) {
    m_nextrun = time;
    return time;
}
CString Event::problem() const { return m_problem; }
CString Event::problem(CString text) {
    m_problem = text;
    return m_problem;
}
int Event::period() const { return m_period; }
int Event::period(int seconds) { return m_period = seconds; }
int Event::executeifpast() const { return m_executeifpast; }
int Event::executeifpast(int flag) { return m_executeifpast = flag; }

int Event::ReadEvent(Registry& registry) { return ReadEvent(registry, CTime::GetCurrentTime()); }

int Event::ReadEvent(Registry& registry, const CTime& now) { return ReadEvent(registry.key(), now); }

int Event::ReadEvent(HKEY key, const CTime& now) {
    if (!key) return 0;
    // Read into scratch, so that a failed read leaves the event as it was. Every value is
    // read, also after one has failed; each is zero-filled first, so a shorter value leaves
    // zero bytes behind it.
    ClassItems items;
    std::int32_t period = 0;
    std::int32_t executeifpast = 0;
    bool ok = true;
    for (const StoredValue& value : ValuesOf(items, period, executeifpast).values)
        ok = mendwell::registry::ReadZeroFilled(key, value.name, value.data, value.size) && ok;
    if (!ok) return 0;

    m_items = items;
    SetClassItems(now);
    m_period = period;
    m_executeifpast = executeifpast;
    return 1;
}

int Event::WriteEvent(Registry& registry) {
    HKEY key = registry.key();
    if (!key) return 0;
    GetClassItems();
    std::int32_t period = m_period;
    std::int32_t executeifpast = m_executeifpast;
    // Every value is written, also after one has been refused; the result says whether all
    // of them were.
    bool ok = true;
    for (const StoredValue& value : ValuesOf(m_items, period, executeifpast).values) {
        ok = mendwell::registry::Write(key, value.name, value.type, value.data, value.size) ==
                 ERROR_SUCCESS &&
             ok;
    }
    return ok ? 1 : 0;
}

void Event::GetClassItems() {
    StoreText(m_description, m_items.description);
    StoreText(m_problem, m_items.problem);
    StoreDate(m_nextrun, m_items.nextrun);
    StoreDate(m_lastrun, m_items.lastrun);
}

void Event::SetClassItems(const CTime& now) {
    // Both texts are made before any field changes: making them is all that can fail.
    CString description = LoadText(m_items.description);
    CString problem = LoadText(m_items.problem);
    m_description = std::move(description);
    m_problem = std::move(problem);
    m_nextrun = LoadDate(m_items.nextrun, now);
    m_lastrun = LoadDate(m_items.lastrun, now);
}
