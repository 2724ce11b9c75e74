#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "EventObject.h"
#include "EventObject_List.h"

// Tells which records of a new reading of the event-log file were not in the reading before,
// so that a follower gives every record once, although the records carry no number of their
// own and every write replaces the whole file.
//
// What a write can do to the file, and so what two readings can differ by (the earlier
// reading P, the later N):
//  - add records at the tail: N is P followed by the new records;
//  - trim: when a write would hold more than 1,000 records it keeps the newest 300, so N is
//    the newest records of P (at most 300 of them) followed by the new ones. Several writes,
//    and several trims, may lie between two readings;
//  - empty the file (a clear) or replace it by records unrelated to P.
// So N always begins with a stretch of P's tail (possibly empty) and the rest of N is new:
//  1. if N begins with all of P, the records after P are new (no trim in between);
//  2. else the longest tail of P of at most 300 records that N begins with is the part seen
//     before, and the rest is new;
//  3. else everything in N is new, and records written in between may have been trimmed away
//     unseen (reported through Gap()).
// Records are compared by a 64-bit fingerprint of every field the file holds (KeyOf). Two
// records equal in every field (same second, same texts, same identifiers and type) cannot be
// told apart: where such copies meet at the seam of step 2, the longest match counts them as
// seen.
//
// Not thread-safe; one object follows one file.
class LogFollower {
public:
    // What a trim leaves: no more than this many of P's records survive a trim.
    static const size_t kTrimTarget = EventObject_List::kTrimTarget;

    // One record as a comparable value: 16 hexadecimal digits, the FNV-1a hash of all its
    // fields (texts with their lengths, numbers in decimal).
    static std::string KeyOf(EventObject& record);

    // Makes `records` the reading to compare the next one with; none of them is new.
    void Start(EventObject_List& records);
    // The same for a reading kept as keys (a bookmark).
    void StartKeys(std::vector<std::string> keys);
    // The keys of the reading that the next one is compared with.
    const std::vector<std::string>& Keys() const { return m_keys; }
    // A new reading: returns the index (from 0, in `records`) of the first new record;
    // records.GetCount() when none is new. The reading then becomes the one to compare with.
    size_t Next(EventObject_List& records);
    // Whether the last Next found no overlap with a non-empty earlier reading although the
    // new one is not empty (step 3): the log was cleared or replaced, or more was written
    // than could be followed.
    bool Gap() const { return m_gap; }

    // The same steps on keys, for a reading given as keys.
    size_t NextKeys(std::vector<std::string> keys);

private:
    static void AppendFields(std::string& key, EventObject& record);

    std::vector<std::string> m_keys;
    bool m_gap = false;
};
