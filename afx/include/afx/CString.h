#pragma once

#include <cstdarg>

#include "afx/AfxDefs.h"

// A counted, null-terminated ANSI string with value semantics.
//
// The default value is the empty string, and a null text gives the empty string too. All
// storage is allocated and freed inside Afx.dll. Operations that need memory raise
// CMemoryException* when none can be had; the string is then unchanged.
class AFX_API CString {
public:
    CString();
    CString(const CString& source);
    CString(CString&& source) noexcept;
    CString(const char* text);                 // null gives the empty string
    CString(const char* text, int length);     // the first `length` bytes (clamped at 0)
    CString(char ch, int repeat = 1);
    ~CString();

    CString& operator=(const CString& source);
    CString& operator=(CString&& source) noexcept;
    CString& operator=(const char* text);
    CString& operator=(char ch);

    // Inline, as the text and its length are read everywhere: the length is the first field
    // of the block that the characters follow.
    int GetLength() const { return reinterpret_cast<const int*>(m_pchData)[-2]; }
    BOOL IsEmpty() const;
    void Empty();

    // Position 0 .. GetLength()-1; out of range yields 0 (GetAt) or changes nothing (SetAt).
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const;

    // The text, always terminated; valid until the string is next changed.
    operator const char*() const { return m_pchData; }
    const char* GetString() const { return m_pchData; }

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // strcmp-style results.
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    // Index of the first match at or after `start`, or -1.
    int Find(char ch, int start = 0) const;
    int Find(const char* text, int start = 0) const;

    // printf-style formatting with the C99 conversions of std::vsnprintf (%hhd, %zu, %lld,
    // %Lf included; as wsprintfA for %s and %d). The length is measured and the text written
    // by that one function. A format the function refuses gives the empty string.
    void Format(const char* format, ...);
    void FormatV(const char* format, va_list args);

    // Direct access to a buffer of at least `minLength` characters plus the terminator.
    // ReleaseBuffer(-1) takes the length from the terminator; any other value sets it.
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

private:
    void Assign(const char* text, int length);
    void Append(const char* text, int length);
    void Reserve(int capacity, bool keep);

    char* m_pchData;  // points into a block that starts with the length and the capacity
};

AFX_API CString operator+(const CString& a, const CString& b);
AFX_API CString operator+(const CString& a, const char* b);
AFX_API CString operator+(const char* a, const CString& b);
AFX_API CString operator+(const CString& a, char b);

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator!=(const char* a, const CString& b) { return b.Compare(a) != 0; }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
