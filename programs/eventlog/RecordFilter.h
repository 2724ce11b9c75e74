#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "EventObject.h"
#include "EventObject_List.h"
#include "RecordFormat.h"

// Which records of a log the viewer gives: the filters every reading command shares (show,
// export, --follow), and the order and count of what they keep.
//
// A record is kept when it passes every filter that is set:
//  - types: its event type is one of them;
//  - grep: the text is in its description or its more info, letters compared without regard
//    to case (the ANSI code page's rules);
//  - since / until: its time/date text names a time at or after `since`, at or before `until`.
//    A record whose text is not a time fails a time filter; such records are counted.
class RecordFilter {
public:
    std::vector<int> types;
    std::string grep;  // in the ANSI code page, as the command line gives it
    bool hasSince = false;
    __time64_t since = 0;
    bool hasUntil = false;
    __time64_t until = 0;

    // Whether `record` passes. `timeless` is set when it failed only because its time/date
    // text is not a time.
    bool Passes(EventObject& record, bool& timeless) const;

    // The records of `records` from index `from` (0: the first) on that pass, numbered by
    // their place in the list (1 for the first), oldest first; then only the last `tail` of
    // them when tail >= 0; then newest first when `reverse`. `timeless` counts those left out
    // for want of a time.
    std::vector<recordformat::Selected> Select(EventObject_List& records, long long tail,
                                               bool reverse, int& timeless, size_t from = 0) const;
};
