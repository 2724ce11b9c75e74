#pragma once

#include <windows.h>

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
