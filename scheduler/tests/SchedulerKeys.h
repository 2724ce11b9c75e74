#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/Caller.h"

// Raw access to the scheduler's registry key below the test's own HKEY_CURRENT_USER, as an
// editor outside the system reads and writes it. Every helper reports a registry call that
// fails unexpectedly as a test failure. `keyName` null means the scheduler key itself.
namespace schedtest {

extern const char kSchedulerPath[];  // "Software\Tarvel\Mendwell\Scheduler"

// One event in its stored form.
struct StoredEvent {
    std::string description;
    std::uint32_t next;
    std::uint32_t last;
    std::string problem;
    std::int32_t period;
    std::int32_t executeIfPast;
};

// Writes the six values in their stored layout: texts as REG_SZ of 260 bytes, zero-filled;
// dates as 4-byte REG_BINARY, least significant byte first; the numbers as REG_DWORD.
void WriteStoredEvent(const char* keyName, const StoredEvent& event,
                      testsupport::Caller caller = {});

// Stores exactly `bytes`, also for a string type whose bytes do not end in zero.
void SetRaw(const char* keyName, const char* valueName, DWORD type,
            const std::vector<unsigned char>& bytes, testsupport::Caller caller = {});
// False when the value does not exist.
bool GetRaw(const char* keyName, const char* valueName, DWORD* type,
            std::vector<unsigned char>* bytes);
void DeleteRaw(const char* keyName, const char* valueName);
bool KeyExists(const char* keyName);
void CreateKey(const char* keyName, testsupport::Caller caller = {});
void DeleteKey(const char* keyName, testsupport::Caller caller = {});

// The 4 stored bytes of a date value read back as an unsigned number; 0 and a test failure
// when it is missing or not 4 bytes long.
std::uint32_t StoredDate(const char* keyName, const char* valueName,
                         testsupport::Caller caller = {});
std::int32_t StoredDword(const char* keyName, const char* valueName,
                         testsupport::Caller caller = {});

void SetSetting(std::int32_t seconds, testsupport::Caller caller = {});
void DeleteSetting();

// Makes "Software\Tarvel\Mendwell" a volatile key, below which the registry refuses to create
// the persistent key "Scheduler": every attempt to open the scheduler key then fails.
void MakeSchedulerKeyUnopenable(testsupport::Caller caller = {});

std::vector<unsigned char> Le32(std::uint32_t value);

}  // namespace schedtest
