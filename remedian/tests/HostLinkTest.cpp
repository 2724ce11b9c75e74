#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Registry.h"
#include "Remedian.h"
#include "RemedianObserver.h"

// This program links Quillet.dll and Remedian.dll as the agents do, through their exports:
// a problem read from the registry through Quillet's Registry is handed to Remedian's
// constructor, SolveProblem and destructor. Quillet's own exports are tested beside Quillet.
namespace {

std::string g_lastStatement;
int g_handOvers = 0;

void Observe(const RemedianHandOver* handOver, void*) {
    ++g_handOvers;
    g_lastStatement = handOver->statement;
}

}  // namespace

TEST(AgentLinkage, ReadsSettingAndHandsItOverThroughTheDlls) {
    ASSERT_NE(nullptr, GetModuleHandleA("Quillet.dll"));
    ASSERT_NE(nullptr, GetModuleHandleA("Remedian.dll"));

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

    RemedianSetObserver(&Observe, nullptr);
    {
        Remedian remedian;
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED,
                  remedian.SolveProblem(text, PROBLEMPRIORITY_NORMAL, nullptr));
    }
    RemedianSetObserver(nullptr, nullptr);
    EXPECT_EQ(1, g_handOvers);
    EXPECT_EQ(reinterpret_cast<const char*>(problem), g_lastStatement);
}
