#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "testsupport/Caller.h"

// Raw access to the scanner's key HKCU\Software\Tarvel\Mendwell\Alarms\FrozenApp below the
// test's own HKEY_CURRENT_USER, as a settings editor outside the system writes it. Every
// registry call that fails unexpectedly is reported as a test failure.
namespace scantest {

extern const char kAlarmPath[];

void SetScanInterval(std::int32_t seconds, testsupport::Caller caller = {});  // REG_DWORD
void DeleteScanInterval(testsupport::Caller caller = {});
// Stores exactly `bytes` as "Problem" with `type`, also when they do not end in zero.
void SetProblemBytes(const std::string& bytes, DWORD type = REG_SZ,
                     testsupport::Caller caller = {});
// Stores `text` with its terminating zero as a REG_SZ "Problem".
void SetProblem(const std::string& text, testsupport::Caller caller = {});
// Stores `bytes` as the value `name` of type REG_BINARY.
void SetBinary(const char* name, const std::string& bytes, testsupport::Caller caller = {});

// Makes "Software\Tarvel\Mendwell" a volatile key, below which the registry refuses to create
// the persistent scanner key: every attempt to open it then fails. Deleting
// HKCU\Software\Tarvel undoes it.
void MakeAlarmKeyUnopenable(testsupport::Caller caller = {});

}  // namespace scantest
