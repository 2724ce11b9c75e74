#include "comserver/ComRegistration.h"

#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>
#include <comcat.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "comserver/RegistrationTable.h"
#include "mendwell/ComPtr.h"
#include "registry/RegistryAccess.h"

namespace {

namespace registry = mendwell::registry;
using registry::UniqueKey;

const size_t kPathCapacity = MAX_PATH;      // 260 characters, terminator included
const int kDescriptionCapacity = 256;
const DWORD kSubkeyNameCapacity = 256;

// The registry view of the other architecture: a 64-bit library looks into the 32-bit view
// and the other way round. On a system without a second view the flag is ignored and the own
// view answers.
#if defined(_WIN64)
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

HRESULT FromWin32(LONG code) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(code)); }

// The keys that one registration has created below HKEY_CLASSES_ROOT, by path, in the order
// they were made. A registration that fails part-way takes them back (Undo), so that it leaves
// no half of a registration behind: nothing a host could find the class by, and nothing that
// names a server that was never fully registered. Keys that existed before the registration
// are not recorded and stay (with whatever was written into them): they belong to an earlier
// registration, possibly of the other architecture.
class CreatedKeys {
public:
    void Add(std::string path) { m_paths.push_back(std::move(path)); }

    // Deletes the recorded keys, the last made first, each with what lies below it.
    void Undo() noexcept {
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) {
            ComRegistration::DeleteKeyTree(HKEY_CLASSES_ROOT, it->c_str());
        }
        m_paths.clear();
    }

private:
    std::vector<std::string> m_paths;
};

std::string Below(const std::string& parentPath, const char* name) {
    return parentPath.empty() ? std::string(name) : parentPath + "\\" + name;
}

// Writes a REG_SZ whose length counts the text and its terminator. S_OK, or the HRESULT of the
// failed write.
HRESULT SetText(HKEY key, const char* valueName, const char* text) {
    const LONG rc =
        registry::Write(key, valueName, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
    return rc == ERROR_SUCCESS ? S_OK : FromWin32(rc);
}

// Creates or opens `name` below `parent`, whose path below HKEY_CLASSES_ROOT is `parentPath`
// (no class string, non-volatile, all access), and writes `text` as its default value: a REG_SZ
// whose length counts the text and its terminator. A key made here is recorded in `created`.
// S_OK with the key open in `key` for subkeys; otherwise the HRESULT of the call that failed.
HRESULT CreateKeyWithDefault(HKEY parent, const std::string& parentPath, const char* name,
                             const char* text, CreatedKeys& created, UniqueKey& key) {
    DWORD disposition = 0;
    const LONG rc = registry::CreateKey(parent, name, key, &disposition);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
    if (disposition == REG_CREATED_NEW_KEY) created.Add(Below(parentPath, name));
    return SetText(key.get(), nullptr, text);
}

// The class identifier as StringFromCLSID writes it ("{...}", upper case, 38 characters), in
// the ANSI code page. Empty when it cannot be rendered.
std::string ClassIdText(const CLSID& clsid) {
    LPOLESTR wide = nullptr;
    if (FAILED(StringFromCLSID(clsid, &wide)) || !wide) return std::string();
    char text[64] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    CoTaskMemFree(wide);
    return n > 0 ? std::string(text) : std::string();
}

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// The library's full path in `path` (kPathCapacity characters); false when it does not fit.
bool ModulePath(HINSTANCE instance, char (&path)[kPathCapacity]) {
    const DWORD n = GetModuleFileNameA(instance, path, kPathCapacity);
    return n > 0 && n < kPathCapacity;
}

// The position of the last character of `path` that is one of `separators`, walking it
// character by character in the ANSI code page (so no trail byte is mistaken for one); null
// when there is none.
char* LastOf(char* path, const char* separators) {
    char* found = nullptr;
    for (char* at = path; *at; at = CharNextA(at)) {
        if (std::strchr(separators, *at)) found = at;
    }
    return found;
}

// Every key and value of one class, in the order of the table's description; stops at the
// first write that fails and gives its HRESULT (SELFREG_E_CLASS when the class identifier
// cannot be rendered). What was made before the failure is in `created`.
HRESULT WriteClassKeys(HINSTANCE instance, const ClassTableEntry& entry, const char* modulePath,
                       CreatedKeys& created) {
    char description[kDescriptionCapacity] = {};
    LoadStringA(instance, entry.descriptionId, description, kDescriptionCapacity);
    const std::string clsid = ClassIdText(*entry.clsid);
    if (clsid.empty()) return SELFREG_E_CLASS;

    HRESULT hr = S_OK;
    for (const char* progId : {entry.progId, entry.versionIndependentProgId}) {
        UniqueKey key, clsidKey;
        hr = CreateKeyWithDefault(HKEY_CLASSES_ROOT, "", progId, description, created, key);
        if (FAILED(hr)) return hr;
        hr = CreateKeyWithDefault(key.get(), progId, "CLSID", clsid.c_str(), created, clsidKey);
        if (FAILED(hr)) return hr;
    }

    UniqueKey classes;
    const LONG rc = registry::OpenKey(HKEY_CLASSES_ROOT, "CLSID", KEY_ALL_ACCESS, classes);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
    const std::string classPath = Below("CLSID", clsid.c_str());
    UniqueKey classKey, progIdKey, independentKey, server;
    hr = CreateKeyWithDefault(classes.get(), "CLSID", clsid.c_str(), description, created, classKey);
    if (FAILED(hr)) return hr;
    hr = CreateKeyWithDefault(classKey.get(), classPath, "ProgID", entry.progId, created, progIdKey);
    if (FAILED(hr)) return hr;
    hr = CreateKeyWithDefault(classKey.get(), classPath, "VersionIndependentProgID",
                              entry.versionIndependentProgId, created, independentKey);
    if (FAILED(hr)) return hr;
    hr = CreateKeyWithDefault(classKey.get(), classPath, "InprocServer32", modulePath, created,
                              server);
    if (FAILED(hr)) return hr;
    return SetText(server.get(), "ThreadingModel", entry.threadingModel);
}

// Whether `clsid` (in text form) has a server registered in the other architecture's view.
bool RegisteredInOtherView(const std::string& clsid) {
    UniqueKey server;
    const std::string path = "CLSID\\" + clsid + "\\InprocServer32";
    return registry::OpenKey(HKEY_CLASSES_ROOT, path.c_str(), KEY_QUERY_VALUE | kOtherView,
                             server) == ERROR_SUCCESS;
}

}  // namespace

HRESULT ComRegistration::Register(HINSTANCE instance, const ClassTableEntry* classes,
                                  const CategoryTableEntry* categories) {
    char path[kPathCapacity] = {};
    // A path cut short would register a file that does not exist: refuse instead.
    if (!ModulePath(instance, path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    // The category manager is a COM object, and a registering program need not have set COM
    // up on its thread. The multithreaded apartment needs no apartment window.
    mendwell::ComInitialization com(COINIT_MULTITHREADED);
    CreatedKeys created;
    for (const ClassTableEntry* entry = classes; entry && entry->clsid; ++entry) {
        const HRESULT hr = WriteClassKeys(instance, *entry, path, created);
        if (FAILED(hr)) {
            created.Undo();
            return hr;
        }
    }
    const HRESULT result = RegisterTypeLibrary(instance);
    if (FAILED(result)) {
        // The type library was there but could not be registered: the registration as a
        // whole failed, and the class keys go again with it.
        created.Undo();
        return result;
    }
    RegisterCategories(categories);
    return result;
}

HRESULT ComRegistration::Unregister(const ClassTableEntry* classes) {
    for (const ClassTableEntry* entry = classes; entry && entry->clsid; ++entry) {
        const std::string clsid = ClassIdText(*entry->clsid);
        if (!clsid.empty()) {
            UniqueKey classKeys;
            if (registry::OpenKey(HKEY_CLASSES_ROOT, "CLSID", KEY_ALL_ACCESS, classKeys) ==
                ERROR_SUCCESS) {
                DeleteKeyTree(classKeys.get(), clsid.c_str());
            }
        }
        // The ProgID key is one key for both registry views: while the library of the other
        // architecture is registered, its hosts still find the class through it.
        if (!clsid.empty() && RegisteredInOtherView(clsid)) continue;
        DeleteKeyTree(HKEY_CLASSES_ROOT, entry->progId);
        DeleteKeyTree(HKEY_CLASSES_ROOT, entry->versionIndependentProgId);
    }
    return S_OK;
}

HRESULT ComRegistration::RegisterTypeLibrary(HINSTANCE instance) {
    char path[kPathCapacity] = {};
    if (!ModulePath(instance, path)) return S_FALSE;

    mendwell::ComPtr<ITypeLib> typeLibrary;
    if (FAILED(LoadTypeLib(Widen(path).c_str(), typeLibrary.put()))) {
        // The library carries no type library of its own: look for "<name>.tlb" beside it.
        // The extension is the part after the last "." of the file name (a "." in a folder
        // name is not one); with none, ".tlb" is appended.
        char* separator = LastOf(path, "\\/:");
        char* fileName = separator ? CharNextA(separator) : path;
        char* dot = LastOf(fileName, ".");
        char* end = dot ? dot : fileName + std::strlen(fileName);
        if (static_cast<size_t>(end - path) + sizeof ".tlb" > kPathCapacity) return S_FALSE;
        std::memcpy(end, ".tlb", sizeof ".tlb");
        if (FAILED(LoadTypeLib(Widen(path).c_str(), typeLibrary.put()))) return S_FALSE;
    }

    // The help directory: the folder the type library came from, without a trailing
    // separator.
    char helpDir[kPathCapacity];
    std::memcpy(helpDir, path, sizeof helpDir);
    char* cut = LastOf(helpDir, "\\/:");
    if (cut) *cut = '\0';

    std::wstring widePath = Widen(path);
    std::wstring wideHelpDir = Widen(helpDir);
    return RegisterTypeLib(typeLibrary.get(), &widePath[0], &wideHelpDir[0]);
}

void ComRegistration::RegisterCategories(const CategoryTableEntry* categories) {
    mendwell::ComPtr<ICatRegister> manager;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, manager.put_void())) ||
        !manager) {
        return;
    }
    for (const CategoryTableEntry* entry = categories; entry; ++entry) {
        if (entry->locale != 0) {
            CATEGORYINFO info = {};
            info.catid = *entry->catid;
            info.lcid = entry->locale;
            if (entry->description) {
                std::wcsncpy(info.szDescription, entry->description,
                             sizeof info.szDescription / sizeof info.szDescription[0] - 1);
            }
            manager->RegisterCategories(1, &info);
        } else if (entry->clsid) {
            CATID implemented = *entry->catid;
            manager->RegisterClassImplCategories(*entry->clsid, 1, &implemented);
        } else {
            break;
        }
    }
}

void ComRegistration::DeleteKeyTree(HKEY parent, const char* name) {
    UniqueKey key;
    if (!parent || !name ||
        registry::OpenKey(parent, name, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        return;
    }
    std::string tried;  // the subkey whose deletion was tried last
    for (;;) {
        char child[kSubkeyNameCapacity];
        DWORD length = kSubkeyNameCapacity;
        if (registry::EnumSubkey(key.get(), 0, child, &length, nullptr) != ERROR_SUCCESS) {
            break;
        }
        if (!tried.empty() && tried == child) break;  // it survived: stop rather than loop
        tried = child;
        DeleteKeyTree(key.get(), child);
    }
    key.reset();
    registry::DeleteKey(parent, name);
}
