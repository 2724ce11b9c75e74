/*
 * Reads the scheduler's registry key for the current user and works out which of its subkeys run
 * as events. ReadAll handles the whole key: it reads the idle setting, picks one subkey per event
 * number, and fills the event list, the keys that do not run and the oddly named ones. ReadEvent
 * handles a single number through LocateEvent and ReadEventFromKey, following the same choice of
 * subkey. KeyOf looks in the odd names that ReadAll collected, so it is of use after that call.
 * ReadAll adds to the members without clearing them and so expects a fresh object.
 */
#include "SchedulerKeyReader.h"

#include <cctype>
#include <climits>
#include <memory>
#include <unordered_map>

#include "Registry.h"
#include "SchedulerKeys.h"
#include "registry/RegistryAccess.h"

namespace {

// Size of the name buffer in KeyNames, which leaves out a subkey whose name does not fit.
const DWORD kKeyNameSize = 260;

// Asks for KEY_READ alone, so the handles opened through here cannot be used to change values.
LONG OpenForReading(HKEY parent, const char* path, mendwell::registry::UniqueKey& key) {
    return mendwell::registry::OpenKey(parent, path, KEY_READ, key);
}

LONG OpenSchedulerKey(mendwell::registry::UniqueKey& key) {
    return OpenForReading(HKEY_CURRENT_USER, schedulerkeys::kSectionPath, key);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "its name reads as event 7", or, for a name without digits, why it is 0.
std::string NameReads(const std::string& name, int number) {
    // The test is for a digit anywhere, so "x7" takes the other wording: it has a digit, yet its
    // reading stops at the x and gives 0.
    if (name.find_first_of("0123456789") == std::string::npos) {
        return "its name is not a number, so it reads as event 0";
    }
    return "its name reads as event " + std::to_string(number);
}

// Why the engine's read of this event key fails: the first value that is missing or too
// large for its field.
std::string WhyUnreadable(HKEY eventKey) {
    for (const auto& value : schedulerkeys::kEventValues) {
        DWORD size = 0;
        // Passing no data buffer asks for the size alone, which is enough to tell a missing value
        // from one that is too large.
        const LONG rc = mendwell::registry::QueryValue(eventKey, value.name, nullptr, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return "the value " + Quoted(value.name) + " is missing";
        if (rc != ERROR_SUCCESS) {
            return "the value " + Quoted(value.name) + " cannot be read (error " +
                   std::to_string(rc) + ")";
        }
        if (size > value.size) {
            return "the value " + Quoted(value.name) + " holds " + std::to_string(size) +
                   " bytes, more than the " + std::to_string(value.size) + " of its field";
        }
    }
    // Reached when every value exists and fits its field, so the failed read has a cause these
    // checks do not find.
    return "its values cannot be read";
}

}  // namespace

std::string SchedulerKeyReader::SchedulerKeyRefused(LONG rc) {
    return "the scheduler key cannot be opened (error " + std::to_string(rc) + ")";
}

// Skips leading white space, takes one optional sign, then reads digits up to the first other
// character. " 12abc" gives 12, "-5" gives -5, and an empty name or one without leading digits
// gives 0. Numbers outside the int range are clamped to its ends, so several long names can read
// as the same number.
int SchedulerKeyReader::NumberOfKeyName(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    // The sign is stepped over in both cases, but only a minus sets negative.
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    long long value = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        value = value * 10 + (name[i] - '0');
        // Stopping here keeps long digit strings from overflowing value. The limit is one above
        // INT_MAX so that "-2147483648" is still read exactly; the clamps below deal with the
        // rest.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// True for "7", false for "07", "+7", " 7" and "7x", which all read as 7 but are not how 7 is
// written. Hence at most one key per number passes.
bool SchedulerKeyReader::IsCanonicalName(const std::string& name) {
    return name == std::to_string(NumberOfKeyName(name));
}

// Gives the names in the order the registry enumerates them, which decides between keys when none
// is canonical. A scheduler key that cannot be opened gives an empty list, the same as one without
// subkeys.
std::vector<std::string> SchedulerKeyReader::KeyNames() {
    std::vector<std::string> names;
    mendwell::registry::UniqueKey scheduler;
    if (OpenSchedulerKey(scheduler) != ERROR_SUCCESS) return names;
    char name[kKeyNameSize];
    for (DWORD index = 0;; ++index) {
        // Reset on each turn, since the call takes it by address and may leave the length of the
        // last name in it.
        DWORD length = kKeyNameSize;
        const LONG rc =
            mendwell::registry::EnumSubkey(scheduler.get(), index, name, &length, nullptr);
        // Moves on to the next index, so one name that is too long does not hide the keys after
        // it.
        if (rc == ERROR_MORE_DATA) continue;
        // The end of the enumeration arrives as an error code too, so any other failure also ends
        // the loop and keeps the names found so far.
        if (rc != ERROR_SUCCESS || name[0] == '\0') break;
        names.emplace_back(name);
    }
    return names;
}

// Finds the key that runs as this number, by the rule ReadAll applies to all keys. keyName is set
// only with kFound, and reason only with kRegistryError.
SchedulerKeyReader::Lookup SchedulerKeyReader::LocateEvent(int number, std::string& keyName,
                                                           std::string& reason) {
    mendwell::registry::UniqueKey scheduler;
    LONG rc = OpenSchedulerKey(scheduler);
    if (rc == ERROR_FILE_NOT_FOUND) return kNoSuchEvent;
    if (rc != ERROR_SUCCESS) {
        reason = SchedulerKeyRefused(rc);
        return kRegistryError;
    }
    const std::string canonical = std::to_string(number);
    mendwell::registry::UniqueKey probe;
    rc = OpenForReading(scheduler.get(), canonical.c_str(), probe);
    if (rc == ERROR_SUCCESS) {
        keyName = canonical;
        return kFound;
    }
    // A key that exists but cannot be opened still owns its number, so the search ends here
    // instead of falling back to an oddly named key.
    if (rc != ERROR_FILE_NOT_FOUND) {
        reason = "the key " + Quoted(canonical) + " cannot be opened (error " +
                 std::to_string(rc) + ")";
        return kRegistryError;
    }
    // No key bears the number itself at this point, so the first match wins: for 7, with "07"
    // listed before "7x", it is "07".
    for (const std::string& name : KeyNames()) {
        if (NumberOfKeyName(name) == number) {
            keyName = name;
            return kFound;
        }
    }
    return kNoSuchEvent;
}

// A key missing at either level gives kNoSuchEvent and leaves reason alone, so a caller that needs
// a text supplies its own, as ReadAll does. The number is taken as given and not checked against
// keyName.
SchedulerKeyReader::Lookup SchedulerKeyReader::ReadEventFromKey(const std::string& keyName,
                                                                int number, ScheduleEvent& event,
                                                                std::string& reason) {
    mendwell::registry::UniqueKey scheduler;
    LONG rc = OpenSchedulerKey(scheduler);
    if (rc == ERROR_FILE_NOT_FOUND) return kNoSuchEvent;
    if (rc != ERROR_SUCCESS) {
        reason = SchedulerKeyRefused(rc);
        return kRegistryError;
    }
    mendwell::registry::UniqueKey eventKey;
    rc = OpenForReading(scheduler.get(), keyName.c_str(), eventKey);
    if (rc == ERROR_FILE_NOT_FOUND) return kNoSuchEvent;
    if (rc != ERROR_SUCCESS) {
        reason = "the key " + Quoted(keyName) + " cannot be opened (error " +
                 std::to_string(rc) + ")";
        return kRegistryError;
    }
    // A Registry made on no root holds no key; it takes over the read-only handle, so the
    // engine's own ReadEvent reads it and the Registry closes it.
    Registry holder(nullptr, nullptr, nullptr);
    // The handle is released, not just lent; otherwise both owners would close it.
    holder.key(eventKey.release());
    event.uniqueID(number);
    if (event.ReadEvent(holder)) return kFound;
    // The holder still has the key open, so its values can be examined for the cause.
    reason = WhyUnreadable(holder.key());
    return kCannotRead;
}

SchedulerKeyReader::Lookup SchedulerKeyReader::ReadEvent(int number, ScheduleEvent& event,
                                                         std::string& reason,
                                                         std::string* keyName) {
    std::string name;
    const Lookup located = LocateEvent(number, name, reason);
    if (located != kFound) return located;
    // Handed over before the read, so the caller learns which key was meant even when reading it
    // fails.
    if (keyName) *keyName = name;
    return ReadEventFromKey(name, number, event, reason);
}

// Falls back to the number as text, which is right for a canonical key. A number that has no event
// gets the same answer, so the result does not prove that a key exists.
std::string SchedulerKeyReader::KeyOf(int number) const {
    for (const OddName& odd : m_oddNames) {
        if (odd.number == number) return odd.keyName;
    }
    return std::to_string(number);
}

// Returns false only when the scheduler key exists but cannot be opened. A missing key counts as
// an empty schedule, and trouble with a single event key goes into m_unreadable without stopping
// the rest.
bool SchedulerKeyReader::ReadAll(std::string& error) {
    mendwell::registry::UniqueKey scheduler;
    const LONG rc = OpenSchedulerKey(scheduler);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) {
        error = SchedulerKeyRefused(rc);
        return false;
    }

    DWORD size = 0;
    DWORD type = 0;
    LONG settingRc =
        mendwell::registry::QueryValue(scheduler.get(), schedulerkeys::kSetting, &type, nullptr, &size);
    // The size is checked before any data is fetched, because the buffer for the second query is
    // one 4-byte DWORD.
    if (settingRc == ERROR_SUCCESS && size == 4) {
        DWORD seconds = 0;
        settingRc = mendwell::registry::QueryValue(scheduler.get(), schedulerkeys::kSetting,
                                                   nullptr, &seconds, &size);
        // The stored bits are taken as signed, so 0xFFFFFFFF becomes -1 and is reported as
        // negative below.
        m_setting.seconds = static_cast<int>(seconds);
        if (settingRc != ERROR_SUCCESS) {
            m_setting.state = Setting::kUnusable;
            m_setting.reason = "cannot be read (error " + std::to_string(settingRc) + ")";
        } else if (m_setting.seconds < 0) {
            m_setting.state = Setting::kUnusable;
            // Records that a real number was stored, so that the JSON report can show it although
            // the setting is unusable.
            m_setting.stored4 = true;
            m_setting.reason = "is negative (" + std::to_string(m_setting.seconds) + ")";
        } else {
            m_setting.state = Setting::kPresent;
            m_setting.stored4 = true;
        }
    } else if (settingRc == ERROR_SUCCESS) {
        m_setting.state = Setting::kUnusable;
        m_setting.reason = "holds " + std::to_string(size) + " bytes, not a 4-byte number";
    } else if (settingRc != ERROR_FILE_NOT_FOUND) {
        m_setting.state = Setting::kUnusable;
        m_setting.reason = "cannot be read (error " + std::to_string(settingRc) + ")";
    }

    // Which key runs as each number: the key named by it, else the first in the registry's
    // order that reads as it.
    const std::vector<std::string> names = KeyNames();
    // Maps an event number to the index in names of the key that runs as it.
    std::unordered_map<int, size_t> winner;
    winner.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const int number = NumberOfKeyName(names[i]);
        auto found = winner.find(number);
        if (found == winner.end()) {
            winner.emplace(number, i);
        } else if (!IsCanonicalName(names[found->second]) && IsCanonicalName(names[i])) {
            found->second = i;
        }
    }

    // The engine adds each event at the head in the registry's order and then sorts the list
    // stably: doing the same gives equal next runs the engine's order too. The keys that run
    // are read first, so that a skipped key's reason can say whether its number runs at all.
    std::vector<std::unique_ptr<ScheduleEvent>> read(names.size());
    std::vector<std::string> whyNot(names.size());
    // Kept apart from the pointers in read, which the next loop releases one by one: a null
    // pointer there could also mean an event already handed to the list.
    std::vector<bool> readable(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        const int number = NumberOfKeyName(names[i]);
        if (winner[number] != i) continue;
        std::unique_ptr<ScheduleEvent> event(new ScheduleEvent);
        const Lookup found = ReadEventFromKey(names[i], number, *event, whyNot[i]);
        if (found == kFound) {
            read[i] = std::move(event);
            readable[i] = true;
        } else if (found == kNoSuchEvent) {
            whyNot[i] = "the key went away while it was read";
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const int number = NumberOfKeyName(name);
        const std::string canonical = std::to_string(number);
        const size_t runs = winner[number];
        if (runs != i) {
            const std::string& winnerName = names[runs];
            std::string reason = "skipped, never run: " + NameReads(name, number) + ", and key " +
                                 Quoted(winnerName) + " holds event " + canonical;
            reason += IsCanonicalName(winnerName)
                          ? " (each number runs once; the key named by the number wins)"
                          : " (each number runs once; no key is named " + Quoted(canonical) +
                                ", so the first in the registry's order wins)";
            // Another key is not tried when the winner fails, so the reason states that the number
            // does not run at all.
            if (!readable[runs]) {
                reason += "; key " + Quoted(winnerName) + " cannot be read itself, so event " +
                          canonical + " does not run at all";
            }
            m_unreadable.push_back({name, number, Unreadable::kSkipped, reason});
            continue;
        }
        if (!read[i]) {
            m_unreadable.push_back({name, number, Unreadable::kCannotRead, whyNot[i]});
            continue;
        }
        m_events.AddScheduleEvent(read[i].get());
        read[i].release();  // the list owns it now
        // Reached only by keys that run, so KeyOf finds at most one odd name for a number.
        if (name != canonical) {
            m_oddNames.push_back(
                {name, number,
                 "key " + Quoted(name) + " runs as event " + canonical + ": " +
                     NameReads(name, number) + ", and no key is named " + Quoted(canonical)});
        }
    }
    // Sorting waits until every event is in the list. PrintSchedule and ScheduleJson walk the list
    // by index and so show this order.
    m_events.SortEventList();
    return true;
}
