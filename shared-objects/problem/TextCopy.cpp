#include "TextCopy.h"

#include "afx/CException.h"

namespace TextCopy {

bool Assign(CString& target, const char* text) noexcept {
    try {
        target = text;  // leaves target as it was when it throws
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

CString Of(const CString& source) noexcept {
    CString copy;  // the empty string needs no memory
    Assign(copy, source);
    return copy;
}

}  // namespace TextCopy
