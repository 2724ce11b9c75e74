// Glacine.dll as a host loads it: linked by its exports, its entry point's set-up, its
// version resource, and one scan of the real desktop through the default constructor.
#include <gtest/gtest.h>

#include <windows.h>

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
    ASSERT_NE(glacine, nullptr);
    EXPECT_NE(GetModuleHandleA("Quillet.dll"), nullptr);
    EXPECT_NE(GetModuleHandleA("Remedian.dll"), nullptr);
    EXPECT_EQ(CDynLinkLibrary::GetLinkedCount(glacine), 1);

    char path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(glacine, path, MAX_PATH), 0u);
    EXPECT_EQ(VersionString(path, "OriginalFilename"), "Glacine.dll");
    EXPECT_EQ(VersionString(path, "FileDescription"), "Mendwell frozen-application scanner");
    EXPECT_EQ(VersionString(path, "ProductName"), "Mendwell");
}

// No "Scan Interval" and no "Problem": one scan of every window on the desktop, nothing
// handed over, and the constructor returns. (What the scan finds depends on the other
// programs on the desktop, so frozenFound is not judged here.)
TEST(GlacineDll, HostConstructsTheScannerAndItEndsAfterOneScan) {
    FrozenApp app;
    EXPECT_EQ(app.scanning(), 0);
    EXPECT_EQ(app.ScanSystemForFrozenApp(), 0);  // ended: at once, without a scan
    FrozenApp copy(app);
    EXPECT_EQ(copy.scanning(), 0);
}

}  // namespace
