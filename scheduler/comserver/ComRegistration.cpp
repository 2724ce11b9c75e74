#include "comserver/ComRegistration.h"

#include <objbase.h>
#include <oleauto.h>
#include <comcat.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "comserver/RegistrationTable.h"

namespace {

const size_t kPathCapacity = MAX_PATH;      // 260 characters, terminator included
const int kDescriptionCapacity = 256;
const DWORD kSubkeyNameCapacity = 256;

// The one owner of an open registry key: closed exactly once.
struct RegKeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using UniqueHKey = std::unique_ptr<HKEY__, RegKeyCloser>;

// Releases a COM interface pointer exactly once.
struct ComReleaser {
    void operator()(IUnknown* pointer) const noexcept { pointer->Release(); }
};
template <typename T>
using ComOwner = std::unique_ptr<T, ComReleaser>;

// Keeps COM usable on the calling thread for the guard's lifetime: joins the multithreaded
// apartment when the thread was in none (no apartment window is needed for that), keeps an
// apartment the thread already has, and undoes only its own initialisation.
class ComInitialization {
public:
    ComInitialization()
        : m_initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    ~ComInitialization() {
        if (m_initialized) CoUninitialize();
    }

private:
    bool m_initialized;
};

// Creates or opens `name` below `parent` (no class string, non-volatile, all access).
UniqueHKey CreateKey(HKEY parent, const char* name) {
    HKEY key = nullptr;
    if (!parent ||
        RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return UniqueHKey();
    }
    return UniqueHKey(key);
}

// Writes a REG_SZ whose length counts the text and its terminator. Not reported: the
// registration's result reflects only the type library.
void SetText(HKEY key, const char* valueName, const char* text) {
    if (!key) return;
    RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
}

// Creates `name` below `parent` with `text` as its default value; the key stays open for
// subkeys.
UniqueHKey CreateKeyWithDefault(HKEY parent, const char* name, const char* text) {
    UniqueHKey key = CreateKey(parent, name);
    SetText(key.get(), nullptr, text);
    return key;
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

void WriteClassKeys(HINSTANCE instance, const ClassTableEntry& entry, const char* modulePath) {
    char description[kDescriptionCapacity] = {};
    LoadStringA(instance, entry.descriptionId, description, kDescriptionCapacity);
    const std::string clsid = ClassIdText(*entry.clsid);
    if (clsid.empty()) return;

    for (const char* progId : {entry.progId, entry.versionIndependentProgId}) {
        UniqueHKey key = CreateKeyWithDefault(HKEY_CLASSES_ROOT, progId, description);
        CreateKeyWithDefault(key.get(), "CLSID", clsid.c_str());
    }

    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
        return;
    }
    UniqueHKey classes(opened);
    UniqueHKey classKey = CreateKeyWithDefault(classes.get(), clsid.c_str(), description);
    CreateKeyWithDefault(classKey.get(), "ProgID", entry.progId);
    CreateKeyWithDefault(classKey.get(), "VersionIndependentProgID", entry.versionIndependentProgId);
    UniqueHKey server = CreateKeyWithDefault(classKey.get(), "InprocServer32", modulePath);
    SetText(server.get(), "ThreadingModel", entry.threadingModel);
}

}  // namespace

HRESULT ComRegistration::Register(HINSTANCE instance, const ClassTableEntry* classes,
                                  const CategoryTableEntry* categories) {
    char path[kPathCapacity] = {};
    // A path cut short would register a file that does not exist: refuse instead.
    if (!ModulePath(instance, path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    // The category manager is a COM object, and a registering program need not have set COM
    // up on its thread.
    ComInitialization com;
    for (const ClassTableEntry* entry = classes; entry && entry->clsid; ++entry) {
        WriteClassKeys(instance, *entry, path);
    }
    const HRESULT result = RegisterTypeLibrary(instance);
    RegisterCategories(categories);
    return result;
}

HRESULT ComRegistration::Unregister(const ClassTableEntry* classes) {
    for (const ClassTableEntry* entry = classes; entry && entry->clsid; ++entry) {
        DeleteKeyTree(HKEY_CLASSES_ROOT, entry->progId);
        DeleteKeyTree(HKEY_CLASSES_ROOT, entry->versionIndependentProgId);
        const std::string clsid = ClassIdText(*entry->clsid);
        HKEY opened = nullptr;
        if (clsid.empty() ||
            RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
            continue;
        }
        UniqueHKey classKeys(opened);
        DeleteKeyTree(classKeys.get(), clsid.c_str());
    }
    return S_OK;
}

HRESULT ComRegistration::RegisterTypeLibrary(HINSTANCE instance) {
    char path[kPathCapacity] = {};
    if (!ModulePath(instance, path)) return S_FALSE;

    ITypeLib* loaded = nullptr;
    if (FAILED(LoadTypeLib(Widen(path).c_str(), &loaded))) {
        loaded = nullptr;
        // The library carries no type library of its own: look for "<name>.tlb" beside it.
        // The extension is the part after the last "." of the file name (a "." in a folder
        // name is not one); with none, ".tlb" is appended.
        char* separator = LastOf(path, "\\/:");
        char* fileName = separator ? CharNextA(separator) : path;
        char* dot = LastOf(fileName, ".");
        char* end = dot ? dot : fileName + std::strlen(fileName);
        if (static_cast<size_t>(end - path) + sizeof ".tlb" > kPathCapacity) return S_FALSE;
        std::memcpy(end, ".tlb", sizeof ".tlb");
        if (FAILED(LoadTypeLib(Widen(path).c_str(), &loaded))) return S_FALSE;
    }
    ComOwner<ITypeLib> typeLibrary(loaded);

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
    void* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, &created)) ||
        !created) {
        return;
    }
    ComOwner<ICatRegister> manager(static_cast<ICatRegister*>(created));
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
    HKEY opened = nullptr;
    if (!parent || !name || RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
        return;
    }
    UniqueHKey key(opened);
    std::string tried;  // the subkey whose deletion was tried last
    for (;;) {
        char child[kSubkeyNameCapacity];
        DWORD length = kSubkeyNameCapacity;
        if (RegEnumKeyExA(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        if (!tried.empty() && tried == child) break;  // it survived: stop rather than loop
        tried = child;
        DeleteKeyTree(key.get(), child);
    }
    key.reset();
    RegDeleteKeyA(parent, name);
}
