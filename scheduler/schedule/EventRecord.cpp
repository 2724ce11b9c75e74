/*
 * Holds an event's six stored values as raw bytes, so that they can be read, written and compared
 * one at a time. A value's index ties everything together: it selects the name, type and text flag
 * in kKinds, the member through Field and the byte count through Size. Of fills a record from an
 * event, ReadValue fills one value from a key, and Digest reduces either to a number that can be
 * compared.
 */
#include "schedule/EventRecord.h"

#include <cstring>

#include "Event.h"
#include "registry/RegistryAccess.h"

namespace {

struct ValueKind {
    const char* name;
    DWORD type;
    bool text;
};

// Row i describes the member that Field(i) returns, so the rows and that switch must change
// together.
const ValueKind kKinds[EventRecord::kValues] = {
    {"Description", REG_SZ, true},       {"Next Schedule Date", REG_BINARY, false},
    {"Last Schedule Date", REG_BINARY, false}, {"Problem", REG_SZ, true},
    {"Period", REG_DWORD, false},        {"Execute If Past", REG_DWORD, false},
};

const size_t kTextField = Event::kTextFieldSize;

// A text field as the engine stores it: at most 259 characters, then zero bytes, so that
// whatever followed the first zero no longer counts.
void Normalise(char (&field)[Event::kTextFieldSize]) {
    size_t length = 0;
    while (length < kTextField - 1 && field[length] != '\0') ++length;
    // The length is at most 259 here, so at least the last byte is cleared and the field always
    // ends in zero.
    std::memset(field + length, 0, kTextField - length);
}

void StoreText(const CString& text, char (&field)[Event::kTextFieldSize]) {
    std::memset(field, 0, sizeof field);
    size_t length = static_cast<size_t>(text.GetLength());
    if (length > kTextField - 1) length = kTextField - 1;
    std::memcpy(field, text.GetString(), length);
}

void StoreDate(const CTime& time, unsigned char (&stored)[4]) {
    const std::uint32_t value = static_cast<std::uint32_t>(time.GetTime());
    // For example, 0x01020304 is stored as the bytes 04 03 02 01, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) stored[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

EventRecord::EventRecord()
    : m_description(), m_next(), m_last(), m_problem(), m_period(0), m_executeifpast(0) {}

EventRecord EventRecord::Of(const Event& event) {
    EventRecord record;
    StoreText(event.description(), record.m_description);
    StoreDate(event.nextrun(), record.m_next);
    StoreDate(event.lastrun(), record.m_last);
    StoreText(event.problem(), record.m_problem);
    record.m_period = event.period();
    record.m_executeifpast = event.executeifpast();
    return record;
}

void* EventRecord::Field(int index) {
    return const_cast<void*>(static_cast<const EventRecord*>(this)->Field(index));
}

const void* EventRecord::Field(int index) const {
    switch (index) {
        case 0: return m_description;
        case 1: return m_next;
        case 2: return m_last;
        case 3: return m_problem;
        case 4: return &m_period;
        default: return &m_executeifpast;
    }
}

DWORD EventRecord::Size(int index) { return kKinds[index].text ? kTextField : 4; }

const char* EventRecord::ValueName(int index) { return kKinds[index].name; }

bool EventRecord::ReadValue(HKEY key, int index) {
    void* field = Field(index);
    const bool read = mendwell::registry::ReadZeroFilled(key, kKinds[index].name, field,
                                                         Size(index));
    if (!read) std::memset(field, 0, Size(index));
    // Digest covers the whole field, so bytes left behind the first zero would make equal texts
    // look different.
    if (kKinds[index].text) Normalise(*static_cast<char(*)[Event::kTextFieldSize]>(field));
    return read;
}

LONG EventRecord::WriteValue(HKEY key, int index) const {
    return mendwell::registry::Write(key, kKinds[index].name, kKinds[index].type, Field(index),
                                     Size(index));
}

std::uint64_t EventRecord::Digest(int index) const {
    // FNV-1a over the value's bytes.
    std::uint64_t digest = 14695981039346656037ULL;
    const unsigned char* bytes = static_cast<const unsigned char*>(Field(index));
    // Padding is hashed too: a three-character text still runs through all 260 bytes, which is why
    // texts are zero-filled first.
    for (DWORD i = 0; i < Size(index); ++i) {
        digest ^= bytes[i];
        digest *= 1099511628211ULL;
    }
    return digest;
}
