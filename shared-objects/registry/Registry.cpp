#include "Registry.h"

#include <string>

#include "registry/RegistryAccess.h"

using mendwell::registry::UniqueKey;

Registry::Registry(const char* subKey, HKEY root, const char* basePath) : m_key(nullptr) {
    try {
        std::string path = basePath ? basePath : "";
        path += subKey ? subKey : "";
        UniqueKey opened;
        if (mendwell::registry::CreateKey(root, path.c_str(), opened) == ERROR_SUCCESS)
            m_key = opened.release();
    } catch (const std::exception&) {
        // No memory for the path: the object stays without a key, as after a failed open.
    }
}

Registry::Registry(const Registry& source) : m_key(nullptr) {
    // A null sub-key re-opens the very key that the source holds, as a handle of our own.
    UniqueKey reopened;
    if (source.m_key &&
        mendwell::registry::OpenKey(source.m_key, nullptr, KEY_ALL_ACCESS, reopened) ==
            ERROR_SUCCESS) {
        m_key = reopened.release();
    }
}

Registry& Registry::operator=(Registry&) { return *this; }

// The exported class keeps its one pointer-sized field; the key owner closes it.
Registry::~Registry() { UniqueKey closing(m_key); }

int Registry::GetValue(const char* name, unsigned char* data, unsigned long size) {
    return mendwell::registry::ReadWhole(m_key, name, data, size);
}

int Registry::SetValue(const char* name, unsigned long type, const unsigned char* data,
                       unsigned long size) {
    if (!m_key || !name || !data || size == 0) return 1;
    return mendwell::registry::Write(m_key, name, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}
