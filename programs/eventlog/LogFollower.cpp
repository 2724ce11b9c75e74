/*
 * Finds the new records of a reading by turning each record into a short key and matching these
 * keys with those of the reading before. Start or StartKeys sets the keys to compare with; Next
 * passes its keys to NextKeys, which then stores them for the following call, so readings must be
 * given in order. Without a start, the whole first reading counts as new.
 */
#include "LogFollower.h"

#include <algorithm>

namespace {

// The length in front keeps neighbouring texts apart: "ab", "c" gives 2:ab1:c, but "a", "bc" gives
// 1:a2:bc.
void Append(std::string& key, const CString& text) {
    const int length = text.GetLength();
    key += std::to_string(length);
    key += ':';
    key.append(static_cast<const char*>(text), static_cast<size_t>(length));
}

void Append(std::string& key, int number) {
    key += std::to_string(number);
    key += ';';
}

void Append(std::string& key, ID_Info& id) {
    Append(key, id.category());
    Append(key, id.theNumber());
}

std::vector<std::string> KeysOf(EventObject_List& records) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(records.GetCount()));
    for (POSITION at = records.GetHeadPosition(); at;) {
        keys.push_back(LogFollower::KeyOf(*static_cast<EventObject*>(records.GetNext(at))));
    }
    return keys;
}

}  // namespace

std::string LogFollower::KeyOf(EventObject& record) {
    std::string fields;
    AppendFields(fields, record);
    unsigned long long hash = 1469598103934665603ULL;
    for (char c : fields) {
        // Without the cast, a byte above 127 could be sign-extended and change the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    std::string key(16, '0');
    // Filled from the right, four bits at a time, so leading zeros stay and keys have equal
    // length.
    for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<size_t>(i)] = "0123456789abcdef"[hash & 0xF];
    return key;
}

void LogFollower::AppendFields(std::string& key, EventObject& record) {
    Atom_ID_Info& ids = record.GetAtomIDInfo();
    Append(key, ids.GetQuestionID());
    Append(key, ids.GetActionID());
    Append(key, ids.GetProblemID());
    Append(key, record.GetTimeDate());
    Append(key, record.GetEventObjectDescription());
    Append(key, record.GetMoreInfo());
    Append(key, static_cast<int>(record.GetEventType()));
}

void LogFollower::Start(EventObject_List& records) {
    m_keys = KeysOf(records);
    m_gap = false;
}

void LogFollower::StartKeys(std::vector<std::string> keys) {
    m_keys = std::move(keys);
    m_gap = false;
}

size_t LogFollower::Next(EventObject_List& records) { return NextKeys(KeysOf(records)); }

size_t LogFollower::NextKeys(std::vector<std::string> keys) {
    // A reference to m_keys, so m_keys may be replaced only after the comparisons.
    const std::vector<std::string>& before = m_keys;
    const size_t n = before.size();
    const size_t m = keys.size();
    size_t seen = 0;  // how many of the new reading's first records were in the one before
    m_gap = false;
    // The size test comes first, as std::equal would otherwise read past the end of `keys`.
    if (m >= n && std::equal(before.begin(), before.end(), keys.begin())) {
        seen = n;  // only added to
    } else {
        // Tries the longest overlap first. With A B C D before and C D E now, length 3 fails and
        // length 2 matches, so index 2 (E) is the first new record.
        for (size_t length = std::min({kTrimTarget, n, m}); length > 0; --length) {
            if (std::equal(before.end() - static_cast<std::ptrdiff_t>(length), before.end(),
                           keys.begin())) {
                seen = length;
                break;
            }
        }
        m_gap = seen == 0 && n > 0 && m > 0;
    }
    m_keys = std::move(keys);
    return seen;
}
