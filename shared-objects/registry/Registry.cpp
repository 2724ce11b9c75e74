#include "Registry.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mendwell/UniqueHKey.h"

using mendwell::UniqueHKey;

Registry::Registry(const char* subKey, HKEY root, const char* basePath) : m_key(nullptr) {
    try {
        std::string path = basePath ? basePath : "";
        path += subKey ? subKey : "";
        UniqueHKey opened;
        DWORD disposition = 0;
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, opened.put(), &disposition) == ERROR_SUCCESS) {
            m_key = opened.release();
        }
    } catch (const std::exception&) {
        // No memory for the path: the object stays without a key, as after a failed open.
    }
}

Registry::Registry(const Registry& source) : m_key(nullptr) {
    // A null sub-key re-opens the very key that the source holds, as a handle of our own.
    UniqueHKey reopened;
    if (source.m_key &&
        RegOpenKeyExA(source.m_key, nullptr, 0, KEY_ALL_ACCESS, reopened.put()) == ERROR_SUCCESS) {
        m_key = reopened.release();
    }
}

Registry& Registry::operator=(Registry&) { return *this; }

// The exported class keeps its one pointer-sized field; the key owner closes it.
Registry::~Registry() { UniqueHKey closing(m_key); }

int Registry::GetValue(const char* name, unsigned char* data, unsigned long size) {
    if (!m_key || !name) return 0;
    DWORD needed = 0;
    if (RegQueryValueExA(m_key, name, nullptr, nullptr, nullptr, &needed) != ERROR_SUCCESS)
        return -1;
    if (!data || needed == 0) return 0;

    // The size query may over-state a string's size (it can count the stored wide form), the
    // registry may fill a too-small buffer in part before it reports the shortage, and the
    // value may grow between the two queries. Reading into a buffer of our own and testing the
    // bytes actually read keeps the caller's buffer untouched unless the whole value fits.
    std::unique_ptr<unsigned char[]> read(new (std::nothrow) unsigned char[needed]);
    if (!read) return 0;
    DWORD got = needed;
    if (RegQueryValueExA(m_key, name, nullptr, nullptr, read.get(), &got) != ERROR_SUCCESS)
        return 0;
    if (got > size) return 0;
    std::memcpy(data, read.get(), got);
    return static_cast<int>(got);
}

int Registry::SetValue(const char* name, unsigned long type, const unsigned char* data,
                       unsigned long size) {
    if (!m_key || !name || !data || size == 0) return 1;
    return RegSetValueExA(m_key, name, 0, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}
