#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "AtomID.h"
#include "ProblemNotifier.h"
#include "Registry.h"
#include "afx/CDynLinkLibrary.h"
#include "mendwell/ProductKeys.h"

// This program links Quillet.dll through its exports, as Tempora, Glacine and the agents do:
// its entry point, the Registry constructor and destructor with key() inline and the virtual
// value calls, and the notifier's callback.
namespace {

const char kSection[] = "Alarms\\FrozenApp";

void Count(AtomID& id, PROBLEMSTATE state, void* data) {
    *static_cast<int*>(data) += id.number() + static_cast<int>(state);
}

}  // namespace

TEST(QuilletLinkage, EntryPointJoinsTheExtensionLibraryChainOnce) {
    HMODULE quillet = GetModuleHandleA("Quillet.dll");
    ASSERT_NE(nullptr, quillet);
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(quillet));
}

TEST(QuilletLinkage, RegistryOpensReadsAndWritesThroughTheDll) {
    const unsigned char problem[] = "Application is not responding";
    {
        Registry reg(kSection, HKEY_CURRENT_USER, mendwell::kProductKeyPath);
        ASSERT_NE(nullptr, reg.key());
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(reg.key(), "Problem", 0, REG_SZ, problem,
                                                sizeof problem));
        EXPECT_EQ(1, reg.SetValue("Viewed", REG_SZ, problem, sizeof problem));
    }
    // A second object opens the key the first one created and closed.
    Registry reg(kSection, HKEY_CURRENT_USER, mendwell::kProductKeyPath);
    ASSERT_NE(nullptr, reg.key());
    for (const char* name : {"Problem", "Viewed"}) {
        SCOPED_TRACE(name);
        unsigned char viaGet[261] = {};
        ASSERT_EQ(static_cast<int>(sizeof problem), reg.GetValue(name, viaGet, sizeof viaGet));
        EXPECT_EQ(0, std::memcmp(problem, viaGet, sizeof problem));
        char viaApi[261] = {};
        DWORD size = sizeof viaApi;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(reg.key(), name, nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(viaApi), &size));
        EXPECT_STREQ(reinterpret_cast<const char*>(problem), viaApi);
    }
}

TEST(QuilletLinkage, NotifierCallsTheCallbackWithItsIdentifierAndData) {
    int total = 0;
    ProblemNotifier notifier;
    AtomID id("Problem:", 40);
    notifier.problemID(id);
    notifier.problemCallback(&Count);
    notifier.data(&total);
    notifier.notifyCaller(PROBLEMSTATE_ACCEPTED);
    EXPECT_EQ(42, total);
}
