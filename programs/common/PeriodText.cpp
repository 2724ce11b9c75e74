/*
 * Converts periods between text such as "1h30m" and a number of seconds. ParsePeriod adds up
 * number and unit pairs from left to right, and sets the result only once the whole text is
 * accepted. FormatPeriod divides from days downwards and has no weeks, so "1w" is read as 604800
 * and written as "7d".
 */
#include "programs/PeriodText.h"

#include <cctype>
#include <climits>

namespace programs {

namespace {

long long UnitSeconds(char unit) {
    switch (unit) {
        case 's': case 'S': return 1;
        case 'm': case 'M': return 60;
        case 'h': case 'H': return 3600;
        case 'd': case 'D': return 86400;
        case 'w': case 'W': return 604800;
        // No unit has size 0, so it marks an unknown letter.
        default: return 0;
    }
}

}  // namespace

bool ParsePeriod(const std::string& text, long long& seconds, std::string& error) {
    if (text.empty()) {
        error = "an empty period";
        return false;
    }
    long long total = 0;
    std::string unitsSeen;
    size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            error = "\"" + text + "\" is not a period (seconds, or forms like 90s, 15m, 2h, 1d)";
            return false;
        }
        const size_t start = i;
        long long number = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            const int digit = text[i] - '0';
            // Tested before multiplying, because signed overflow is undefined.
            if (number > (LLONG_MAX - digit) / 10) {
                error = "\"" + text + "\" is too large";
                return false;
            }
            number = number * 10 + digit;
        }
        // A number that is the whole text counts seconds, so "90" gives 90. For "1h30m" the first
        // pass adds 1 * 3600 and the second 30 * 60, which makes 5400.
        long long unit = 1;
        if (i < text.size()) {
            unit = UnitSeconds(text[i]);
            if (unit == 0) {
                error = "\"" + text + "\" has an unknown unit '" + text[i] +
                        "' (use s, m, h, d or w)";
                return false;
            }
            // "1d1d" is a slip more often than a wish for 2d: each unit is given once.
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            if (unitsSeen.find(lower) != std::string::npos) {
                error = "\"" + text + "\" gives the unit '" + text[i] + "' twice";
                return false;
            }
            unitsSeen += lower;
            ++i;
        } else if (start != 0) {
            // A bare number after parts with units ("1h30") is not clear: seconds or minutes?
            error = "\"" + text + "\" ends in a number without a unit";
            return false;
        }
        // The first test proves that number * unit fits, so the second may compute it.
        if (number > LLONG_MAX / unit || total > LLONG_MAX - number * unit) {
            error = "\"" + text + "\" is too large";
            return false;
        }
        total += number * unit;
    }
    seconds = total;
    return true;
}

std::string FormatPeriod(long long seconds) {
    // The loop below skips units with a count of zero, so 0 would give an empty text.
    if (seconds == 0) return "0s";
    std::string text;
    // Negated as unsigned, since the lowest long long has no positive counterpart.
    unsigned long long rest = seconds < 0 ? 0ULL - static_cast<unsigned long long>(seconds)
                                          : static_cast<unsigned long long>(seconds);
    if (seconds < 0) text = "-";
    const struct {
        unsigned long long size;
        char unit;
    } parts[] = {{86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
    // 5400 holds no day, then one hour with 1800 left, then 30 minutes: "1h30m". -90 gives
    // "-1m30s".
    for (const auto& part : parts) {
        if (rest >= part.size) {
            text += std::to_string(rest / part.size) + part.unit;
            rest %= part.size;
        }
    }
    return text;
}

}  // namespace programs
