#pragma once

#include "afx/CString.h"

// Text copies for the exported value classes of the problem model, which must not let the
// platform library's CMemoryException out of this library.
namespace TextCopy {

// Makes `target` a copy of `text` (null gives the empty string). Returns false, with `target`
// unchanged, when there is no memory for the copy.
bool Assign(CString& target, const char* text) noexcept;

// A copy of `source`, or the empty string when there is no memory for one.
CString Of(const CString& source) noexcept;

}  // namespace TextCopy
