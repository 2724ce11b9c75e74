#pragma once

#include <windows.h>

#include <string>

#include "testsupport/Caller.h"

// What the registration tests need around the machine-wide class registration: running Wine's
// regsvr32 (the one of the test's own bitness), reading HKEY_CLASSES_ROOT in the test's view,
// and putting the registration back as the test found it.
//
// HKEY_CLASSES_ROOT is shared by every test of the Wine prefix, so the tests that change it run
// one at a time (a ctest resource lock) and each holds a ComRegistrationState.
namespace comtest {

// The folder of the test program (bin/), with a trailing backslash.
std::string BinDir();
// bin\Tempora.dll and bin\Tempora.tlb.
std::string TemporaPath();
std::string TypeLibraryPath();

// Runs `commandLine` in `folder` (null: the test's own) with its standard handles on NUL, and
// returns its exit code, or -1 (with a test failure) when it cannot be run or does not end
// within a minute.
int RunChildProcess(const std::string& commandLine, const char* folder);

// Runs "regsvr32 /s <arguments>" and returns its exit code, or -1 (with a test failure) when
// it cannot be run or does not end within a minute.
int RunRegsvr32(const std::string& arguments);

// The class identifier in registry form, "{...}" in upper case.
std::string Text(const GUID& guid);
// The type library's own identifier, read from bin\Tempora.tlb (a test failure when it cannot
// be read).
GUID TypeLibraryId();

// The registry view of the other architecture (KEY_WOW64_32KEY in a 64-bit test, else
// KEY_WOW64_64KEY), for the look-ups below; 0 is the test's own view.
REGSAM OtherView();

bool ClassesKeyExists(const std::string& path, REGSAM view = 0);
// The REG_SZ value `name` (null: the default value) of HKEY_CLASSES_ROOT\path in `view`; false
// when the key or value is missing or is not a REG_SZ.
bool ReadClassesText(const std::string& path, const char* name, std::string* text,
                     REGSAM view = 0);

// The other architecture's build of the project beside this one: its Tempora.dll (the same
// build tree, ..\..\<other>\bin\), and Wine's regsvr32 of that architecture (the 32-bit one
// of SysWOW64 for a 64-bit test, the 64-bit one through "sysnative" for a 32-bit test).
std::string OtherTemporaPath();
// As RunRegsvr32, with the other architecture's regsvr32.
int RunOtherRegsvr32(const std::string& arguments, testsupport::Caller caller = {});

// Records, at construction, whether the scheduler executive's class, its type library and the
// "Executive" category are registered (and the class's server path), and restores exactly that
// at destruction: the class re-registered from its recorded server or removed, the type library
// and category definition withdrawn when they were not there before.
class ComRegistrationState {
public:
    ComRegistrationState();
    ComRegistrationState(const ComRegistrationState&) = delete;
    ComRegistrationState& operator=(const ComRegistrationState&) = delete;
    ~ComRegistrationState();

private:
    // Declared first: the constructor reads the server path into it while it initialises
    // m_classRegistered, so it must already exist then.
    std::string m_server;
    bool m_classRegistered;
    bool m_typeLibraryRegistered;
    bool m_categoryRegistered;
};

// The same for the other architecture's registration: its class in the other view, and its
// entry of the type library. Hold it after a ComRegistrationState, so that it restores first
// (the ProgID that both share is then put back by the own view's restore).
class OtherViewRegistrationState {
public:
    OtherViewRegistrationState();
    OtherViewRegistrationState(const OtherViewRegistrationState&) = delete;
    OtherViewRegistrationState& operator=(const OtherViewRegistrationState&) = delete;
    ~OtherViewRegistrationState();

private:
    std::string m_server;  // declared first, as in ComRegistrationState
    bool m_classRegistered;
    bool m_typeLibraryRegistered;
};

}  // namespace comtest
