/*
 * Formats an event number as a key name and parses a name back; parsing accepts more spellings
 * than formatting produces, so "007" and "7" both give 7.
 */
#include "schedule/EventKeyName.h"

#include <windows.h>

#include <climits>

CString EventKeyName(int number) {
    char text[16];  // "-2147483648" and its terminator
    wsprintfA(text, "%d", number);
    return CString(text);
}

int EventNumberFromKeyName(const char* name) {
    if (!name) return 0;
    const char* p = name;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a negative number, whose range holds INT_MIN.
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 - (*p - '0');
        // Stopping here keeps the accumulator from overflowing, however many digits follow.
        if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
    }
    if (negative) return static_cast<int>(value);
    return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}
