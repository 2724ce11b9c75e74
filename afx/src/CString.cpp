/*
 * Implements a string that owns one heap block, with a small header of length and capacity just
 * before the characters. Copies are deep; only empty strings share storage, a static block that is
 * neither written nor freed. Operations that need a new block fill it first, then free the old one
 * and switch the pointer, so a failed allocation leaves the string intact and source text may lie
 * inside the string itself. Code that writes through GetBuffer must call ReleaseBuffer afterwards
 * to bring the stored length up to date.
 */
#include "afx/CString.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "afx/CException.h"

namespace {

// The block behind every string's characters.
struct StringData {
    int length;    // characters in use, not counting the terminator
    int capacity;  // characters that fit, not counting the terminator; 0 for the shared empty
    // The characters start right behind the header, which is why DataOf can step back one header
    // to find it again.
    char* chars() { return reinterpret_cast<char*>(this + 1); }
};
// CString::GetLength, inline in the header, reads the length two ints before the characters.
static_assert(sizeof(StringData) == 2 * sizeof(int) && offsetof(StringData, length) == 0,
              "the inline GetLength depends on this layout");

// The one empty string that default-constructed strings share; never written to.
struct EmptyString {
    StringData header{0, 0};
    char terminator = '\0';
};
EmptyString g_empty;

// The terminator directly follows the header, so this pointer reads as a normal string of length
// 0.
char* EmptyChars() { return g_empty.header.chars(); }

StringData* DataOf(char* chars) { return reinterpret_cast<StringData*>(chars) - 1; }

bool IsShared(char* chars) { return chars == EmptyChars(); }

// Null counts as length 0. The 64 held back from INT_MAX leave room for the header and terminator
// that Allocate adds.
int SafeLength(const char* text) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT_MAX - 64)) AfxThrowMemoryException();
    return static_cast<int>(n);
}

// Capacity excludes the terminator: with a header of 8 bytes, capacity 10 takes 8 + 10 + 1 = 19
// bytes. The block starts as a valid empty string.
char* Allocate(int capacity) {
    if (capacity < 0 || capacity > INT_MAX - 64) AfxThrowMemoryException();
    void* block = std::malloc(sizeof(StringData) + static_cast<size_t>(capacity) + 1);
    if (!block) AfxThrowMemoryException();
    StringData* data = static_cast<StringData*>(block);
    data->length = 0;
    data->capacity = capacity;
    data->chars()[0] = '\0';
    return data->chars();
}

void Free(char* chars) {
    if (!IsShared(chars)) std::free(DataOf(chars));
}

}  // namespace

CString::CString() : m_pchData(EmptyChars()) {}

// The pointer is set to the shared empty first because Assign frees whatever block the string
// holds.
CString::CString(const CString& source) : m_pchData(EmptyChars()) {
    Assign(source.m_pchData, source.GetLength());
}

CString::CString(CString&& source) noexcept : m_pchData(source.m_pchData) {
    // Without this, both destructors would free the same block.
    source.m_pchData = EmptyChars();
}

CString::CString(const char* text) : m_pchData(EmptyChars()) { Assign(text, SafeLength(text)); }

// The length is taken as given, so text must have that many readable characters; zero bytes among
// them are kept.
CString::CString(const char* text, int length) : m_pchData(EmptyChars()) {
    if (!text || length < 0) length = 0;
    Assign(text, length);
}

CString::CString(char ch, int repeat) : m_pchData(EmptyChars()) {
    if (repeat <= 0) return;
    Reserve(repeat, false);
    std::memset(m_pchData, ch, static_cast<size_t>(repeat));
    m_pchData[repeat] = '\0';
    DataOf(m_pchData)->length = repeat;
}

CString::~CString() { Free(m_pchData); }

CString& CString::operator=(const CString& source) {
    if (this != &source) Assign(source.m_pchData, source.GetLength());
    return *this;
}

CString& CString::operator=(CString&& source) noexcept {
    // Without this test, moving a string onto itself would free its text and leave it empty.
    if (this != &source) {
        Free(m_pchData);
        m_pchData = source.m_pchData;
        source.m_pchData = EmptyChars();
    }
    return *this;
}

CString& CString::operator=(const char* text) {
    Assign(text, SafeLength(text));
    return *this;
}

CString& CString::operator=(char ch) {
    Assign(&ch, 1);
    return *this;
}

BOOL CString::IsEmpty() const { return GetLength() == 0; }

void CString::Empty() {
    Free(m_pchData);
    m_pchData = EmptyChars();
}

char CString::GetAt(int index) const {
    return (index >= 0 && index < GetLength()) ? m_pchData[index] : '\0';
}

// An index outside the text is ignored. As the shared empty has length 0, this also keeps writes
// away from it.
void CString::SetAt(int index, char ch) {
    if (index >= 0 && index < GetLength()) m_pchData[index] = ch;
}

char CString::operator[](int index) const { return GetAt(index); }

CString& CString::operator+=(const CString& text) {
    Append(text.m_pchData, text.GetLength());
    return *this;
}

CString& CString::operator+=(const char* text) {
    Append(text, SafeLength(text));
    return *this;
}

CString& CString::operator+=(char ch) {
    Append(&ch, 1);
    return *this;
}

int CString::Compare(const char* text) const { return std::strcmp(m_pchData, text ? text : ""); }

int CString::CompareNoCase(const char* text) const {
    return lstrcmpiA(m_pchData, text ? text : "");
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Out-of-range arguments are trimmed, not refused: on "Hello", Mid(3, 10) cuts count to 5 - 3 = 2
// and gives "lo". Comparing with length - first avoids the overflow that first + count could
// cause.
CString CString::Mid(int first, int count) const {
    int length = GetLength();
    if (first < 0) first = 0;
    if (first > length) first = length;
    if (count < 0) count = 0;
    if (count > length - first) count = length - first;
    return CString(m_pchData + first, count);
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    int length = GetLength();
    if (count < 0) count = 0;
    if (count > length) count = length;
    return CString(m_pchData + length - count, count);
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    const void* hit = std::memchr(m_pchData + start, ch, static_cast<size_t>(GetLength() - start));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - m_pchData) : -1;
}

// Unlike the character search, start may equal the length, so an empty text is found at the very
// end. The search stops at the first zero byte, whereas the character search covers the full
// length.
int CString::Find(const char* text, int start) const {
    if (!text || start < 0 || start > GetLength()) return -1;
    const char* hit = std::strstr(m_pchData + start, text);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    if (!format) {
        Empty();
        return;
    }
    // One function measures and writes: two printf families disagree on conversions such as
    // %hhd or %Lf, and a length measured by one would not fit the text of the other.
    va_list probe;
    // A formatting pass uses up its va_list, so the measuring and writing passes each work on a
    // copy.
    va_copy(probe, args);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed < 0) {
        Empty();
        return;
    }
    char* chars = Allocate(needed);
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(chars, static_cast<size_t>(needed) + 1, format, copy);
    va_end(copy);
    chars[needed] = '\0';
    DataOf(chars)->length = needed;
    // Freed only after formatting, because an argument may point at this string's own characters.
    Free(m_pchData);
    m_pchData = chars;
}

char* CString::GetBuffer(int minLength) {
    if (minLength < 0) minLength = 0;
    // The shared test is needed for minLength 0: the shared empty has capacity 0, which would pass
    // as large enough and be handed out for writing.
    if (IsShared(m_pchData) || DataOf(m_pchData)->capacity < minLength) {
        Reserve(minLength > GetLength() ? minLength : GetLength(), true);
    }
    return m_pchData;
}

// Characters beyond the old length are not initialised; the caller is expected to fill them.
char* CString::GetBufferSetLength(int length) {
    char* chars = GetBuffer(length);
    ReleaseBuffer(length < 0 ? 0 : length);
    return chars;
}

// A negative length means measure up to the terminator, looking no further than the capacity in
// case the caller wrote none. A length above the capacity is cut to it.
void CString::ReleaseBuffer(int newLength) {
    if (IsShared(m_pchData)) return;
    StringData* data = DataOf(m_pchData);
    if (newLength < 0) {
        newLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(data->capacity)));
    }
    if (newLength > data->capacity) newLength = data->capacity;
    m_pchData[newLength] = '\0';
    data->length = newLength;
}

void CString::Assign(const char* text, int length) {
    if (length == 0) {
        Empty();
        return;
    }
    char* chars = Allocate(length);  // first, so a failure leaves the string as it was
    std::memcpy(chars, text, static_cast<size_t>(length));
    chars[length] = '\0';
    DataOf(chars)->length = length;
    Free(m_pchData);
    m_pchData = chars;
}

void CString::Append(const char* text, int length) {
    if (length <= 0) return;
    int old = GetLength();
    // Written as a subtraction so that the check itself cannot overflow.
    if (length > INT_MAX - 64 - old) AfxThrowMemoryException();
    if (IsShared(m_pchData) || DataOf(m_pchData)->capacity < old + length) {
        int grown = old + length;
        // Doubling keeps repeated appends cheap: adding 3 characters to a full string of 10 needs
        // 13 but gets 20, so 7 more fit without a new block. Above INT_MAX / 4 only the exact size
        // is requested.
        if (old <= INT_MAX / 4) grown = grown > old * 2 ? grown : old * 2;
        // `text` may point into this string: copy before the old block goes.
        char* chars = Allocate(grown);
        std::memcpy(chars, m_pchData, static_cast<size_t>(old));
        std::memcpy(chars + old, text, static_cast<size_t>(length));
        Free(m_pchData);
        m_pchData = chars;
    } else {
        std::memmove(m_pchData + old, text, static_cast<size_t>(length));
    }
    m_pchData[old + length] = '\0';
    DataOf(m_pchData)->length = old + length;
}

// Always moves to a new block. Without keep the text is dropped and the length is 0 until the
// caller sets it.
void CString::Reserve(int capacity, bool keep) {
    char* chars = Allocate(capacity);
    int length = keep ? GetLength() : 0;
    if (length > capacity) length = capacity;
    std::memcpy(chars, m_pchData, static_cast<size_t>(length));
    chars[length] = '\0';
    DataOf(chars)->length = length;
    Free(m_pchData);
    m_pchData = chars;
}

// Each overload copies the left side and appends to the copy, so neither operand changes; a null C
// string counts as empty.
CString operator+(const CString& a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, const char* b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const char* a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, char b) {
    CString result(a);
    result += b;
    return result;
}
