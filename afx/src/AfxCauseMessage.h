#pragma once

// The message text of the library's exceptions that carry a cause number and a file name,
// for Afx.dll's own sources only.

#include <cstddef>
#include <cstdio>

#include "afx/CString.h"

// Writes "<phrase>." or, with a file name, "<phrase>: '<file>'." into `message`, cut to
// `maxChars` including the terminator. The phrase is `causeTexts[cause]`, or
// `causeTexts[fallback]` for a cause outside the table. `*helpContext` (when given) becomes
// 0. FALSE, with nothing written, when there is no buffer; otherwise TRUE. Allocates nothing.
template <std::size_t N>
BOOL AfxFormatCauseMessage(const char* const (&causeTexts)[N], int cause, int fallback,
                           const CString& fileName, LPSTR message, UINT maxChars,
                           PUINT helpContext) {
    if (helpContext) *helpContext = 0;
    if (!message || maxChars == 0) return FALSE;
    int count = static_cast<int>(N);
    const char* text = (cause >= 0 && cause < count) ? causeTexts[cause] : causeTexts[fallback];
    if (fileName.IsEmpty()) {
        std::snprintf(message, maxChars, "%s.", text);
    } else {
        std::snprintf(message, maxChars, "%s: '%s'.", text, fileName.GetString());
    }
    return TRUE;
}
