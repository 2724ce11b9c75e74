#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ProblemNotifier.h"
#include "Registry.h"
#include "Remedian.h"
#include "RemedianObserver.h"

#include "afx/CDynLinkLibrary.h"

// This program links Quillet.dll and Remedian.dll as the agents do, through their exports:
// the Registry constructor and destructor with key() inline, and Remedian's constructor,
// SolveProblem and destructor.
namespace {

std::string g_lastStatement;
int g_handOvers = 0;

void Observe(const RemedianHandOver* handOver, void*) {
    ++g_handOvers;
    g_lastStatement = handOver->statement;
}

void Count(AtomID& id, PROBLEMSTATE state, void* data) {
    *static_cast<int*>(data) += id.number() + static_cast<int>(state);
}

}  // namespace

TEST(AgentLinkage, ReadsSettingAndHandsItOverThroughTheDlls) {
    HMODULE quillet = GetModuleHandleA("Quillet.dll");
    ASSERT_NE(nullptr, quillet);
    ASSERT_NE(nullptr, GetModuleHandleA("Remedian.dll"));
    // Quillet's entry point joined the platform library's chain of extension libraries once.
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(quillet));

    const unsigned char problem[] = "Application is not responding";
    {
        Registry reg("Alarms\\FrozenApp", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        ASSERT_NE(nullptr, reg.key());
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(reg.key(), "Problem", 0, REG_SZ, problem,
                                                sizeof problem));
    }
    Registry reg("Alarms\\FrozenApp", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
    char text[261] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(reg.key(), "Problem", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(text), &size));
    unsigned char viaGet[261] = {};
    EXPECT_EQ(static_cast<int>(sizeof problem), reg.GetValue("Problem", viaGet, sizeof viaGet));

    RemedianSetObserver(&Observe, nullptr);
    {
        Remedian remedian;
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED,
                  remedian.SolveProblem(text, PROBLEMPRIORITY_NORMAL, nullptr));
    }
    RemedianSetObserver(nullptr, nullptr);
    EXPECT_EQ(1, g_handOvers);
    EXPECT_EQ(reinterpret_cast<const char*>(problem), g_lastStatement);

    int total = 0;
    ProblemNotifier notifier;
    AtomID id("Problem:", 40);
    notifier.problemID(id);
    notifier.problemCallback(&Count);
    notifier.data(&total);
    notifier.notifyCaller(PROBLEMSTATE_ACCEPTED);
    EXPECT_EQ(42, total);
}
