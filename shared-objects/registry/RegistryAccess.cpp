/*
 * Turns each registry request of a module into a call through the table that ActiveRegistryCalls()
 * gives, fetched anew by the functions that make one. Functions that open a key collect the handle
 * in a local UniqueKey and move it out only on success. The stricter reads go through a buffer of
 * their own and copy to the caller once size and type have passed, while ReadUpTo and
 * ReadZeroFilled let the registry write straight into the caller's memory. The remaining functions
 * pass their arguments on and return the registry's code unchanged.
 */
#include "registry/RegistryAccess.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "registry/RegistryCalls.h"

namespace mendwell {
namespace registry {

// The close goes through the table in use at this moment, which need not be the one the key was
// opened with. The code it returns is dropped.
void CloseKey(HKEY key) noexcept { ActiveRegistryCalls().closeKey(key); }

LONG CreateKey(HKEY root, const char* path, UniqueKey& key, DWORD* disposition) noexcept {
    // The handle lands in a local owner, so a failed call cannot disturb the key that the caller's
    // `key` already holds.
    UniqueKey created;
    DWORD made = 0;
    const LONG rc = ActiveRegistryCalls().createKey(root, path ? path : "", 0, nullptr,
                                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                                    nullptr, created.put(), &made);
    if (rc != ERROR_SUCCESS) return rc;
    key = std::move(created);
    if (disposition) *disposition = made;
    return rc;
}

LONG CreateKey(HKEY root, const char* path, REGSAM access, UniqueKey& key,
               DWORD* disposition) noexcept {
    // Same order as in the overload above: both outputs change only after the call has succeeded.
    UniqueKey created;
    DWORD made = 0;
    const LONG rc = ActiveRegistryCalls().createKey(root, path ? path : "", 0, nullptr,
                                                    REG_OPTION_NON_VOLATILE, access, nullptr,
                                                    created.put(), &made);
    if (rc != ERROR_SUCCESS) return rc;
    key = std::move(created);
    if (disposition) *disposition = made;
    return rc;
}

LONG OpenKey(HKEY root, const char* path, REGSAM access, UniqueKey& key) noexcept {
    UniqueKey opened;
    // A null path goes through as it is, because RegOpenKeyExA accepts one; RegCreateKeyExA does
    // not, which is why CreateKey substitutes an empty string.
    const LONG rc = ActiveRegistryCalls().openKey(root, path, 0, access, opened.put());
    if (rc != ERROR_SUCCESS) return rc;
    key = std::move(opened);
    return rc;
}

bool ReadUpTo(HKEY key, const char* name, void* data, DWORD size) noexcept {
    // The count is both input and output: capacity going in, stored size coming out. It is dropped
    // here, so the caller cannot tell a short value from a full one.
    DWORD got = size;
    return ActiveRegistryCalls().queryValue(key, name, nullptr, nullptr,
                                            static_cast<BYTE*>(data), &got) == ERROR_SUCCESS;
}

bool ReadZeroFilled(HKEY key, const char* name, void* data, DWORD size) noexcept {
    // Zeroing must come before the read, since the registry writes only the bytes that the value
    // has.
    std::memset(data, 0, size);
    return ReadUpTo(key, name, data, size);
}

int ReadWhole(HKEY key, const char* name, unsigned char* data, unsigned long size) noexcept {
    if (!key || !name) return 0;
    const RegistryCalls& calls = ActiveRegistryCalls();
    DWORD needed = 0;
    // With no data buffer the query succeeds and reports only the size, so a failure here means
    // that the value itself could not be queried.
    if (calls.queryValue(key, name, nullptr, nullptr, nullptr, &needed) != ERROR_SUCCESS)
        return -1;
    // Tested after the size query, so a missing value gives -1 even when `data` is null.
    if (!data || needed == 0) return 0;

    // The size query may over-state a string's size (it can count the stored wide form), the
    // registry may fill a too-small buffer in part before it reports the shortage, and the
    // value may grow between the two queries. Reading into a buffer of our own and testing the
    // bytes actually read keeps the caller's buffer untouched unless the whole value fits.
    std::unique_ptr<unsigned char[]> read(new (std::nothrow) unsigned char[needed]);
    // The allocation does not throw, so lack of memory becomes an ordinary 0 instead of an
    // exception ending the program at this noexcept boundary.
    if (!read) return 0;
    DWORD got = needed;
    if (calls.queryValue(key, name, nullptr, nullptr, read.get(), &got) != ERROR_SUCCESS)
        return 0;
    // The bytes actually read decide, not the first estimate: with `size` 6, an estimate of 10 and
    // 6 bytes read, the value fits and 6 is returned.
    if (got > size) return 0;
    std::memcpy(data, read.get(), got);
    return static_cast<int>(got);
}

namespace {

// Reads the value `name` into the `size` bytes at `data` when it holds exactly `size` bytes
// and is of `type` (or kAnyType); `data` is written only then.
bool ReadExactly(HKEY key, const char* name, void* data, DWORD size, DWORD type) noexcept {
    if (!key || !name || !data) return false;
    // One byte more than wanted, so that a longer value shows as one, not as a refusal.
    unsigned char read[8] = {};
    // `size` + 1 bytes must fit into `read`, so 7 is the largest size served; the callers here ask
    // for 4.
    if (size >= sizeof read) return false;
    DWORD stored = 0;
    DWORD got = size + 1;
    // For a wanted size of 4 the query offers 5 bytes: a 5-byte value succeeds and fails the size
    // test below, and a longer one is refused by the registry. Both end as false.
    if (ActiveRegistryCalls().queryValue(key, name, nullptr, &stored, read, &got) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (got != size || (type != kAnyType && stored != type)) return false;
    std::memcpy(data, read, size);
    return true;
}

}  // namespace

bool ReadInt32(HKEY key, const char* name, std::int32_t& value, DWORD type) noexcept {
    return ReadExactly(key, name, &value, sizeof value, type);
}

bool ReadDate32(HKEY key, const char* name, std::uint32_t& stored, DWORD type) noexcept {
    return ReadExactly(key, name, &stored, sizeof stored, type);
}

bool ReadText(HKEY key, const char* name, char* text, DWORD capacity, DWORD type) noexcept {
    if (!key || !name || !text || capacity == 0) return false;
    // Reading into a separate buffer keeps `text` unchanged when the value turns out to have the
    // wrong type or no room for its terminator.
    std::unique_ptr<char[]> read(new (std::nothrow) char[capacity]);
    if (!read) return false;
    DWORD stored = 0;
    DWORD got = capacity;
    if (ActiveRegistryCalls().queryValue(key, name, nullptr, &stored,
                                         reinterpret_cast<BYTE*>(read.get()),
                                         &got) != ERROR_SUCCESS) {
        return false;  // ERROR_MORE_DATA included: larger than the buffer
    }
    if (got > capacity || (type != kAnyType && stored != type)) return false;
    const void* zero = std::memchr(read.get(), 0, got);
    // With a capacity of 4, the stored bytes "abc" and a zero give length 3 and fit, while "abcd"
    // without a zero gives length 4 and is refused below. An empty value gives length 0 and so an
    // empty text.
    const DWORD length = zero ? static_cast<DWORD>(static_cast<const char*>(zero) - read.get())
                              : got;
    if (length >= capacity) return false;  // no room for the terminator
    std::memcpy(text, read.get(), length);
    text[length] = '\0';
    return true;
}

bool LoopSecondsFromStored(bool present, const void* data, DWORD size,
                           std::int32_t& seconds) noexcept {
    std::int32_t value = -1;
    if (!present || !data || size != sizeof value) return false;
    // Copied bytewise, because `data` may point anywhere and need not be aligned for an integer.
    std::memcpy(&value, data, sizeof value);
    // Zero passes as a valid interval; four bytes of 0xFF read as -1 and are refused.
    if (value < 0) return false;
    seconds = value;
    return true;
}

bool ReadLoopSeconds(HKEY key, const char* name, std::int32_t& seconds) noexcept {
    std::int32_t value = -1;
    const bool present = ReadInt32(key, name, value);
    // A failed read is passed on as `present` false, so the rule itself stays in one place for
    // stored and already read values.
    return LoopSecondsFromStored(present, &value, sizeof value, seconds);
}

LONG Write(HKEY key, const char* name, DWORD type, const void* data, DWORD size) noexcept {
    return ActiveRegistryCalls().setValue(key, name, 0, type, static_cast<const BYTE*>(data),
                                          size);
}

LONG EnumSubkey(HKEY key, DWORD index, char* name, DWORD* nameSize,
                FILETIME* lastWrite) noexcept {
    return ActiveRegistryCalls().enumKey(key, index, name, nameSize, nullptr, nullptr, nullptr,
                                         lastWrite);
}

LONG QueryLastWrite(HKEY key, FILETIME* lastWrite) noexcept {
    return ActiveRegistryCalls().queryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr,
                                              lastWrite);
}

LONG QueryValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size) noexcept {
    return ActiveRegistryCalls().queryValue(key, name, nullptr, type, static_cast<BYTE*>(data),
                                            size);
}

LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, void* data,
               DWORD* dataSize) noexcept {
    return ActiveRegistryCalls().enumValue(key, index, name, nameSize, nullptr, type,
                                           static_cast<BYTE*>(data), dataSize);
}

LONG QueryCounts(HKEY key, DWORD* subkeys, DWORD* values, DWORD* longestValueName,
                 DWORD* longestValue) noexcept {
    return ActiveRegistryCalls().queryInfoKey(key, nullptr, nullptr, nullptr, subkeys, nullptr,
                                              nullptr, values, longestValueName, longestValue,
                                              nullptr, nullptr);
}

LONG DeleteValue(HKEY key, const char* name) noexcept {
    return ActiveRegistryCalls().deleteValue(key, name);
}

LONG DeleteKey(HKEY parent, const char* name) noexcept {
    return ActiveRegistryCalls().deleteKey(parent, name);
}

LONG ArmChangeNotification(HKEY key, bool subtree, DWORD filter, HANDLE event) noexcept {
    // The last TRUE asks for asynchronous notification: the call returns at once and the change is
    // reported through `event`.
    return ActiveRegistryCalls().notifyChange(key, subtree ? TRUE : FALSE, filter, event, TRUE);
}

}  // namespace registry
}  // namespace mendwell
