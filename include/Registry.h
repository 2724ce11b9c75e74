#pragma once

#include <windows.h>

#include "QuilletDefs.h"

// One open registry key, owned by the object for its lifetime.
//
// The constructor opens the key, creating it where it does not exist yet; a created key is
// persistent and stays after the object is gone. The destructor closes the key. When the open
// fails, key() is null and the object does nothing: GetValue gives 0 and SetValue gives 1
// without touching the registry, so callers test key() before they use the key.
//
// Objects are locals of one registry task on one thread; an object is not shared between
// threads. Nothing here throws, reports or logs: failures surface only as results.
//
// The class layout (the virtual table, then the one handle) and the exported constructor and
// destructor are what Tempora and Glacine link against; key() is inline for them.
class QUILLET_API Registry {
public:
    // Opens or creates the key `basePath` followed directly by `subKey` below `root`, with
    // KEY_ALL_ACCESS. No separator is put between the two, so a base path that a sub-key is to
    // follow ends with a backslash; a null path counts as empty. On any failure (a null or
    // invalid root, no access, no memory) key() is null.
    Registry(const char* subKey, HKEY root, const char* basePath);

    // Opens a second handle to the source's key, so that the copy and the source each close
    // their own handle exactly once. A copy of an object without a key, or one whose
    // re-opening fails, has no key.
    Registry(const Registry& source);

    // Changes neither object: the target keeps its own key and the source keeps its own.
    Registry& operator=(Registry& source);

    // Closes the held handle, if there is one.
    virtual ~Registry();

    // The open key, or null after a failed open.
    HKEY key() const { return m_key; }

    // Holds `handle` from now on and closes it at destruction. The handle held until now is
    // NOT closed: it becomes the caller's to close.
    HKEY key(HKEY handle) {
        m_key = handle;
        return handle;
    }

    // Reads the whole value `name` into `data`, a buffer of `size` bytes.
    //   -1: the value cannot be queried at all (most often it does not exist);
    //    0: no key, a null name or buffer, the read failed, the value is empty, or the value
    //       holds more than `size` bytes;
    //   otherwise the number of bytes stored, which for a string counts its terminating zero.
    // The buffer is written only when the result is a byte count, and never beyond `size`
    // bytes; for any other result it is left exactly as it was. The value's type is neither
    // tested nor returned.
    virtual int GetValue(const char* name, unsigned char* data, unsigned long size);

    // Writes `size` bytes of `data` as the value `name` of registry type `type` (REG_SZ,
    // REG_DWORD, ...). Returns 1 on success, 0 when the registry refuses the write. With no
    // key, a null name, null data or a size of 0 it writes nothing and returns 1.
    virtual int SetValue(const char* name, unsigned long type, const unsigned char* data,
                         unsigned long size);

private:
    HKEY m_key;  // owned; null when there is none
};
