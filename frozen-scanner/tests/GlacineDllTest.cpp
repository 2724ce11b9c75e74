// Glacine.dll as a host loads it: linked by its exports, its entry point's set-up, its
// version resource, and one scan of the real desktop through the default constructor.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "FrozenApp.h"
#include "afx/CDynLinkLibrary.h"

namespace {

std::string VersionString(const std::string& path, const char* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (!size) return "";
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0])) return "";
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(&block[0], query.c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value) {
        return "";
    }
    return std::string(value);
}

TEST(GlacineDll, EntryPointJoinsTheExtensionChainOnceAndTheDllSaysWhatItIs) {
    const HMODULE glacine = GetModuleHandleA("Glacine.dll");
    ASSERT_NE(nullptr, glacine);
    EXPECT_NE(nullptr, GetModuleHandleA("Quillet.dll"));
    EXPECT_NE(nullptr, GetModuleHandleA("Remedian.dll"));
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(glacine));

    char path[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(glacine, path, MAX_PATH));
    EXPECT_EQ("Glacine.dll", VersionString(path, "OriginalFilename"));
    EXPECT_EQ("Mendwell frozen-application scanner", VersionString(path, "FileDescription"));
    EXPECT_EQ("Mendwell", VersionString(path, "ProductName"));
}

// No "Scan Interval" and no "Problem": one scan of every window on the desktop, nothing
// handed over, and the constructor returns. (What the scan finds depends on the other
// programs on the desktop, so frozenFound is not judged here.) The host makes the object in
// storage laid out from the described fields - a virtual table pointer and two ints - with
// marked bytes behind it: the library's constructor, scan and destructor write none of them.
TEST(GlacineDll, HostConstructsTheScannerAndItEndsAfterOneScan) {
    constexpr size_t kDescribed = (sizeof(void*) + 2 * sizeof(int) + alignof(void*) - 1) /
                                  alignof(void*) * alignof(void*);
    constexpr size_t kGuard = 64;
    constexpr unsigned char kMark = 0xA5;
    alignas(void*) unsigned char storage[kDescribed + kGuard];
    std::memset(storage, kMark, sizeof storage);

    FrozenApp* app = new (storage) FrozenApp;
    EXPECT_EQ(0, app->scanning());
    EXPECT_EQ(0, app->ScanSystemForFrozenApp());  // ended: at once, without a scan
    FrozenApp copy(*app);
    EXPECT_EQ(0, copy.scanning());
    app->~FrozenApp();

    for (size_t i = kDescribed; i < sizeof storage; ++i)
        ASSERT_EQ(kMark, storage[i]) << "byte " << i << " behind the " << kDescribed
                                     << "-byte object was written";
}

}  // namespace
