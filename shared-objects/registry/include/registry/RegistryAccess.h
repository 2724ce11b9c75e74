#pragma once

#include <windows.h>

#include <cstdint>

#include "mendwell/UniqueHandle.h"

// The one registry layer of Quillet, Tempora and Glacine: every registry call those modules
// make is one of these, and each of these makes its calls through the table of
// registry/RegistryCalls.h (advapi32 unless a test or a benchmark has put another in place).
// The layer is a static library linked into each of those modules: no DLL exports any of it,
// and each module (each DLL, or a test program that links a module's objects) has its own
// copy and its own table.
//
// Nothing here throws, reports or logs; results are advapi32's error codes (ERROR_SUCCESS on
// success) or, for the reads, plain flags. Keys given by handle stay the caller's. Every
// function may be called from any thread, on keys that the caller does not share unguarded.
namespace mendwell {
namespace registry {

// Closes `key` through the table. For UniqueKey; the result is of no use to anyone.
void CloseKey(HKEY key) noexcept;

struct KeyTraits {
    static HKEY Invalid() noexcept { return nullptr; }
    static void Close(HKEY key) noexcept { CloseKey(key); }
};

// The owner of a key opened through the layer: pointer-sized, move-only, closed exactly once
// and through the table, so that a close is seen where the open was. It may hold a predefined
// key: closing one of those is harmless.
using UniqueKey = UniqueOwner<HKEY, KeyTraits>;

static_assert(sizeof(UniqueKey) == sizeof(HKEY), "a key owner is one handle wide");

// Opens `path` below `root`, creating it (persistent, no class string) where it does not exist
// yet, with KEY_ALL_ACCESS. A null path counts as empty: a second handle to `root` itself. On
// success `key` holds the key (what it held before is closed) and `disposition`, when given,
// says whether the key was made (REG_CREATED_NEW_KEY) or opened; on failure `key` and
// `disposition` are left as they were.
LONG CreateKey(HKEY root, const char* path, UniqueKey& key,
               DWORD* disposition = nullptr) noexcept;

// As CreateKey, with the access asked for (KEY_SET_VALUE, KEY_READ | KEY_WRITE, ...).
LONG CreateKey(HKEY root, const char* path, REGSAM access, UniqueKey& key,
               DWORD* disposition = nullptr) noexcept;

// Opens the existing key `path` below `root` with `access`; nothing is created. A null path
// counts as empty. On success `key` holds it (what it held before is closed); on failure `key`
// is left as it was.
LONG OpenKey(HKEY root, const char* path, REGSAM access, UniqueKey& key) noexcept;

// Reads the value `name` into the `size` bytes at `data` as the registry stores it: true when
// the whole value fits, false when it is missing, larger than `size` or cannot be read. Bytes
// beyond those the value holds are left as they were (a 2-byte value read into a 4-byte
// integer of -1 changes its low two bytes only). The value's type is not tested.
bool ReadUpTo(HKEY key, const char* name, void* data, DWORD size) noexcept;

// As ReadUpTo, with the `size` bytes zeroed first: a shorter value leaves zero bytes behind it,
// and a value that is missing or does not fit leaves all of them zero (or, where the registry
// has filled the buffer in part before reporting the shortage, what it filled).
bool ReadZeroFilled(HKEY key, const char* name, void* data, DWORD size) noexcept;

// Reads the whole value `name` into `data`, a buffer of `size` bytes:
//   -1: the value's size cannot be queried (most often the value does not exist);
//    0: no key, a null name or buffer, the read failed, the value is empty, or it holds more
//       than `size` bytes (also when it grew between the size query and the read);
//   otherwise the number of bytes stored, which for a string counts its terminating zero.
// `data` is written only when the result is a byte count, and never beyond `size` bytes.
int ReadWhole(HKEY key, const char* name, unsigned char* data,
              unsigned long size) noexcept;

// Typed reads: one reader per stored form. Each is true when the value exists, holds exactly
// the form asked for and, unless `type` is kAnyType, is stored with that registry type; on any
// other outcome (no key, a null name, a missing value, another size or type, a refused read)
// it is false and its output is left as it was.

// For the `type` of a typed read: the stored type is not tested.
constexpr DWORD kAnyType = 0xFFFFFFFF;

// A signed 32-bit number stored in exactly 4 bytes, least significant byte first (REG_DWORD's
// form; REG_BINARY values of 4 bytes hold the same bytes).
bool ReadInt32(HKEY key, const char* name, std::int32_t& value,
               DWORD type = kAnyType) noexcept;

// A date stored in exactly 4 bytes, least significant byte first: the low 32 bits of its
// second count since 1970-01-01 00:00:00 UTC, given as stored; which second they stand for is
// the caller's to decide (a signed count, or the one nearest a reference time).
bool ReadDate32(HKEY key, const char* name, std::uint32_t& stored,
                DWORD type = kAnyType) noexcept;

// A text of at most `capacity` - 1 characters, into `text`, a buffer of `capacity` bytes,
// zero-terminated. The text is the stored bytes up to the first zero, or all of them when
// there is none; bytes after the zero carry no meaning (an event's fixed 260-byte fields). A
// value larger than `capacity` bytes, or whose text does not leave room for the terminator,
// is too long: false. A capacity of 0 reads nothing.
bool ReadText(HKEY key, const char* name, char* text, DWORD capacity,
              DWORD type = kAnyType) noexcept;

// The rule of the intervals that keep a loop going (the scheduler engine's idle "Setting", the
// scanner's "Scan Interval"): signed seconds in 4 bytes, the stored type not tested. True,
// with the seconds, when the value is 0 or more; false, and `seconds` left as it was, when it
// is missing, unreadable, of another size, or negative: the loop that reads it ends.
bool ReadLoopSeconds(HKEY key, const char* name, std::int32_t& seconds) noexcept;

// The same rule on bytes already read (`present` false: the value is missing), for those that
// judge a stored value without reading it again.
bool LoopSecondsFromStored(bool present, const void* data, DWORD size,
                           std::int32_t& seconds) noexcept;

// RegQueryValueExA's own contract, through the table: the type (when `type` is not null), and
// the bytes into `data` (when not null; *size in, the bytes stored or needed out).
LONG QueryValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size) noexcept;

// Writes `size` bytes of `data` as the value `name` (null: the key's default value) of
// registry type `type`.
LONG Write(HKEY key, const char* name, DWORD type, const void* data,
           DWORD size) noexcept;

// The name (at most *nameSize characters with its terminator in, the length without it out)
// and the last write time (when `lastWrite` is not null) of the subkey at `index`;
// ERROR_NO_MORE_ITEMS past the last one. See SubkeyWalk for a walk that copes with failing
// indexes.
LONG EnumSubkey(HKEY key, DWORD index, char* name, DWORD* nameSize,
                FILETIME* lastWrite) noexcept;

// The value at `index` (RegEnumValueA's contract): its name (*nameSize characters in, the
// length out), and, where the pointers are not null, its type and bytes.
LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, void* data,
               DWORD* dataSize) noexcept;

// Counts of the key (each pointer may be null): subkeys, values, the longest value name in
// characters and the longest value in bytes.
LONG QueryCounts(HKEY key, DWORD* subkeys, DWORD* values, DWORD* longestValueName,
                 DWORD* longestValue) noexcept;

// Deletes the value `name` of `key`.
LONG DeleteValue(HKEY key, const char* name) noexcept;

// When the key or one of its values was last written.
LONG QueryLastWrite(HKEY key, FILETIME* lastWrite) noexcept;

// Deletes the subkey `name` of `parent`, which must have no subkeys of its own.
LONG DeleteKey(HKEY parent, const char* name) noexcept;

// Arms one change notification: `event` is set at the next change of the kinds in `filter`
// (REG_NOTIFY_CHANGE_NAME, REG_NOTIFY_CHANGE_LAST_SET, ...) to the key, and with `subtree` to
// any key below it. Closing the key ends the request. The call does not wait.
LONG ArmChangeNotification(HKEY key, bool subtree, DWORD filter,
                           HANDLE event) noexcept;

}  // namespace registry
}  // namespace mendwell
