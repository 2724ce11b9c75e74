/*
 * Converts strings between the ANSI code page and UTF-8, going through UTF-16 in both directions.
 * Each conversion calls the Windows function twice, first for the length and then for the data.
 * AnsiToUtf8 gives an empty string when a length call fails, while Utf8ToAnsi returns false for
 * text it cannot carry over exactly.
 */
#include "programs/CodePageText.h"

#include <windows.h>

namespace programs {

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return std::string();
    // The length is passed explicitly, so no terminator is converted or counted and embedded zero
    // characters survive.
    const int length = static_cast<int>(ansi.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    if (wideLength <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, &wide[0], wideLength);
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], utf8Length, nullptr,
                        nullptr);
    return utf8;
}

bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
    if (utf8.empty()) {
        ansi.clear();
        return true;
    }
    const int length = static_cast<int>(utf8.size());
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wideLength <= 0) return false;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &wide[0],
                        wideLength);
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a look-alike letter could replace a missing one without setting
    // usedDefault.
    const int ansiLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                               wideLength, nullptr, 0, nullptr, &usedDefault);
    if (ansiLength <= 0 || usedDefault) return false;
    std::string converted(static_cast<size_t>(ansiLength), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &converted[0],
                        ansiLength, nullptr, &usedDefault);
    if (usedDefault) return false;
    // Assigned only here, so the caller's string is unchanged after a refusal.
    ansi = std::move(converted);
    return true;
}

}  // namespace programs
