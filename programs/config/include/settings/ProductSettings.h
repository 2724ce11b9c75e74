#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The settings the product reads below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\, with the
// product's documented defaults, and the one judgement of whether a stored value can be used.
// mendwell-config and mendwell-agent share it, so that the check an administrator runs and
// the agent's check at start say the same thing in the same words.
//
// Everything here uses HKEY_CURRENT_USER as the process sees it (a testing redirection
// included). Reads open keys for reading only and never create them. Nothing throws except
// std::bad_alloc.
namespace settings {

// How a setting's value is stored and checked.
enum class Kind {
    kSeconds,    // REG_DWORD, signed seconds
    kStatement,  // REG_SZ, a problem statement handed to Remedian
    kFilePath,   // REG_SZ, the full path of a file
};

struct Setting {
    const char* section;    // the key below the product key: "Scheduler", "Alarms\FrozenApp"
    const char* value;      // the value's name: "Setting", "Scan Interval"
    Kind kind;
    unsigned maxChars;      // texts: the most characters (without the terminating zero)
    const char* whenNotSet; // what the product does without the value
    const char* meaning;    // one line for people
};

// Every setting, in the order they are shown.
const std::vector<Setting>& All();

// "Scheduler\Setting": the section and the value, the name mendwell-config shows.
std::string FullName(const Setting& setting);
// The setting named `name`: its full name, or its value's name alone when that is unique
// ("Setting", "Scan Interval", "EventLog_Location"); letters in any case. Null when nothing
// or more than one setting fits, with the reason in `error`.
const Setting* Find(const std::string& name, std::string& error);

// What the registry holds for one setting.
struct Stored {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<unsigned char> bytes;  // the whole value, as stored
    LONG error = ERROR_SUCCESS;        // a failed read other than "not there"
};
Stored Read(const Setting& setting);

// The judgement of a stored value.
struct Judgement {
    enum State {
        kUsable,    // used as it stands
        kWarning,   // used, but the administrator should know (message says why)
        kUnusable,  // present, but the product cannot use it (message says why)
        kNotSet,    // absent: message says what the product does without it
    } state = kNotSet;
    std::string message;  // empty when usable
    std::string shown;    // the value for people: "60 seconds (1m)", "\"text\"", a path
    bool isDefault = false;
};
Judgement Judge(const Setting& setting, const Stored& stored);

// The signed number a REG_DWORD of 4 bytes holds; false for any other type or size.
bool StoredSeconds(const Stored& stored, long long& seconds);
// The text of a REG_SZ value up to its first zero byte; false for any other type.
bool StoredText(const Stored& stored, std::string& text);

// Why `path` cannot serve as the event-log file, or empty when it can: the one judgement of
// an event-log location (not set, too long, not a full path, a device, a folder, a folder
// that does not exist).
std::string EventLogLocationProblem(const std::string& path);

// "wrong type REG_SZ, expected REG_DWORD", and the names of registry types.
std::string TypeName(DWORD type);

// The user's data folder, %LOCALAPPDATA%\Tarvel\Mendwell, without a trailing backslash; empty
// when %LOCALAPPDATA% is not set or the path would not fit MAX_PATH.
std::string UserDataFolder();
// Creates the data folder (and Tarvel above it) where missing; false, with the Windows error
// in `error`, when it is not there afterwards.
bool CreateUserDataFolder(DWORD& error);

// The documented default of a setting, as it is written.
Stored Default(const Setting& setting);

// Writes the default of every setting that is absent, and never changes one that exists.
// `written` receives the full names of those written. false, with the reason in `error`, when
// a setting cannot be read (then nothing is written), or a key or a value cannot be written
// (what was written before that stays).
bool WriteDefaultsWhereAbsent(std::vector<std::string>& written, std::string& error);

// The marker of the first start: "Defaults Written" (REG_DWORD 1) in the product key, set by
// the agent once it has written the defaults, so that a value the user removes later is not
// written again at the next start.
bool DefaultsWritten();
bool MarkDefaultsWritten();

// The value `text` stands for, as mendwell-config's "set" takes it: seconds as a period
// ("60", "90s", "15m", "1h30m"; 0 to 2147483647), a statement of 1 to maxChars characters, a
// usable event-log location. false, with the reason in `error`, for anything else.
bool Parse(const Setting& setting, const std::string& text, Stored& value, std::string& error);

// Writes one value (the key is created where missing); the registry's result.
LONG Write(const Setting& setting, DWORD type, const void* data, DWORD size);
// Deletes one value; ERROR_SUCCESS also when it was not there (`existed` says which).
LONG Remove(const Setting& setting, bool& existed);

}  // namespace settings
