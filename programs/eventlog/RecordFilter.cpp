/*
 * Decides which records of a list are given, and in what order. Select walks the list once, puts
 * each record from the starting index on to Passes, then cuts and reverses what was kept. Passes
 * tests type, text and time in that order and stops at the first failure, so a record is counted
 * as timeless only if the other filters let it through.
 */
#include "RecordFilter.h"

#include <windows.h>

#include <algorithm>

#include "programs/TimeText.h"

namespace {

// `text` in the ANSI code page as lower-case UTF-16, for comparing without regard to case.
std::wstring Folded(const CString& text) {
    const int length = text.GetLength();
    // MultiByteToWideChar fails on a length of 0, so an empty text returns here.
    if (length == 0) return std::wstring();
    const char* bytes = static_cast<const char*>(text);
    // The first call only measures; the second converts. With the length given, no closing zero is
    // counted.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
    if (wideLength <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes, length, &wide[0], wideLength);
    CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide;
}

}  // namespace

bool RecordFilter::Passes(EventObject& record, bool& timeless) const {
    timeless = false;
    if (!types.empty() &&
        std::find(types.begin(), types.end(), static_cast<int>(record.GetEventType())) ==
            types.end()) {
        return false;
    }
    if (!grep.empty()) {
        const std::wstring needle = Folded(CString(grep.c_str()));
        if (Folded(record.GetEventObjectDescription()).find(needle) == std::wstring::npos &&
            Folded(record.GetMoreInfo()).find(needle) == std::wstring::npos) {
            return false;
        }
    }
    if (hasSince || hasUntil) {
        __time64_t time = 0;
        const CString& text = record.GetTimeDate();
        if (!programs::ParseRecordTimeDate(static_cast<const char*>(text), time)) {
            timeless = true;
            return false;
        }
        if (hasSince && time < since) return false;
        if (hasUntil && time > until) return false;
    }
    return true;
}

std::vector<recordformat::Selected> RecordFilter::Select(EventObject_List& records,
                                                         long long tail, bool reverse,
                                                         int& timeless, size_t from) const {
    std::vector<recordformat::Selected> selected;
    timeless = 0;
    int number = 0;
    for (POSITION position = records.GetHeadPosition(); position;) {
        auto* record = static_cast<EventObject*>(records.GetNext(position));
        // Compares the index from 0, then leaves `number` as the place from 1: with `from` 2, the
        // first record considered is number 3.
        if (static_cast<size_t>(number++) < from) continue;
        bool noTime = false;
        if (Passes(*record, noTime)) {
            // The result points at the list's own records, so the list must outlive it.
            selected.push_back({number, record});
        } else if (noTime) {
            ++timeless;
        }
    }
    // A negative tail means no limit and is ruled out before the cast. With 5 records kept and a
    // tail of 2, the first 3 are erased.
    if (tail >= 0 && static_cast<size_t>(tail) < selected.size()) {
        selected.erase(selected.begin(), selected.end() - static_cast<std::ptrdiff_t>(tail));
    }
    // Reversed only after the cut, or the tail would keep the oldest records.
    if (reverse) std::reverse(selected.begin(), selected.end());
    return selected;
}
