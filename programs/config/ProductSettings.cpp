/*
 * Reads, judges, parses and writes the product's settings in the current user's registry. All()
 * holds the fixed table, and Find hands out entries of it. A stored value goes through Read into a
 * Stored and through Judge into a verdict with words for people; typed text goes through Parse
 * into a Stored, whose type and bytes the caller passes to Write. WriteDefaultsWhereAbsent joins
 * Read, Default and Write. It neither looks at the first-start marker nor sets it, which is left
 * to its caller through DefaultsWritten and MarkDefaultsWritten.
 */
#include "settings/ProductSettings.h"

#include <cstdint>
#include <cstring>

#include "mendwell/ProductKeys.h"
#include "registry/RegistryAccess.h"
#include "programs/PeriodText.h"

namespace settings {

namespace {

// The marker lies in the product key itself, not in a section below it, so it has no entry in
// All() and Find does not know it.
const char kMarkerValue[] = "Defaults Written";
// The leading backslash joins the name to UserDataFolder(), which returns its path without a
// trailing one.
const char kEventLogFile[] = "\\EventLog.dat";

// The product's documented defaults (README, "After installing").
const DWORD kDefaultIdleSeconds = 60;
const DWORD kDefaultScanSeconds = 60;
// Both default statements have to stay non-empty and within their setting's maxChars, or JudgeText
// would refuse the product's own default.
const char kDefaultFrozenProblem[] = "An application stopped answering";
const char kDefaultShutdownProblem[] = "The computer or Mendwell did not shut down properly";

// The text for a missing value also ends JudgeSeconds' message for a negative one, so it has to
// read well after "not set: " and after "negative (-5): ". maxChars is 0 because the seconds
// checks do not use it.
const Setting kIdle = {"Scheduler", "Setting", Kind::kSeconds, 0,
                       "the engine ends when it next idles",
                       "seconds the scheduler engine idles between looks when no event is left"};
const Setting kScanInterval = {"Alarms\\FrozenApp", "Scan Interval", Kind::kSeconds, 0,
                               "the scanner makes one scan and ends",
                               "seconds between two scans for frozen applications"};
// 259 characters and the terminating zero make 260 bytes. Parse and JudgeText both take the limit
// from here, so a change moves what is accepted and what is judged usable together.
const Setting kFrozenProblem = {"Alarms\\FrozenApp", "Problem", Kind::kStatement, 259,
                                "nothing is handed over when an application stops answering",
                                "statement handed over when an application stops answering"};
const Setting kShutdownProblem = {"Alarms\\Shutdown", "Problem", Kind::kStatement, 1023,
                                  "nothing is handed over after an improper shutdown",
                                  "statement handed over after an improper shutdown"};
const Setting kEventLogLocation = {"Context_EventLog", "EventLog_Location", Kind::kFilePath, 260,
                                   "the event log is kept in C:\\EventLog.dat",
                                   "the event-log file"};

// Whether `a` is the setting `b` (All() holds copies of the table's entries).
bool Is(const Setting& a, const Setting& b) {
    // Both parts are needed: "Problem" is a value of Alarms\FrozenApp and of Alarms\Shutdown.
    return !std::strcmp(a.section, b.section) && !std::strcmp(a.value, b.value);
}

// Changes the letters A to Z and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// 1024 -> "1,024".
std::string Grouped(unsigned long long number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an inserted comma does not shift the places still to come:
    // 2147483648 has ten digits and gets commas at 7, 4 and 1, giving "2,147,483,648". The
    // position is a signed int because numbers below three digits start under zero and must skip
    // the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// The section is appended as it stands, so MENDWELL_PRODUCT_KEY has to end in a backslash.
std::string KeyPath(const Setting& setting) {
    return std::string(MENDWELL_PRODUCT_KEY) + setting.section;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string WrongType(DWORD stored, DWORD expected) {
    return "wrong type " + TypeName(stored) + ", expected " + TypeName(expected);
}

// Compares what two values mean, not their bytes: "Mine" stored with or without its terminating
// zero is the same text. An absent value equals nothing, not even another absent one, so a setting
// whose default is unknown is not reported as holding it.
bool SameStored(const Setting& setting, const Stored& a, const Stored& b) {
    if (!a.present || !b.present || a.type != b.type) return false;
    if (setting.kind == Kind::kSeconds) {
        long long x = 0, y = 0;
        return StoredSeconds(a, x) && StoredSeconds(b, y) && x == y;
    }
    std::string x, y;
    if (!StoredText(a, x) || !StoredText(b, y)) return false;
    // Windows file names ignore case, so a path typed in other letters is still the default; a
    // statement has to match exactly.
    return setting.kind == Kind::kFilePath ? Lower(x) == Lower(y) : x == y;
}

// The bytes are copied in memory order, low byte first, as REG_DWORD has them: 60 becomes 3C 00 00
// 00.
Stored DwordValue(DWORD number) {
    Stored stored;
    stored.present = true;
    stored.type = REG_DWORD;
    stored.bytes.resize(4);
    std::memcpy(stored.bytes.data(), &number, 4);
    return stored;
}

Stored TextValue(const std::string& text) {
    Stored stored;
    stored.present = true;
    stored.type = REG_SZ;
    stored.bytes.assign(text.begin(), text.end());
    // The terminating zero is part of the stored size: a statement of 259 characters is written as
    // 260 bytes.
    stored.bytes.push_back(0);
    return stored;
}

// Checks the size first, then the sign, then zero, and the registry type last, because a wrong
// type alone does not keep the 4 bytes from being read.
Judgement JudgeSeconds(const Setting& setting, const Stored& stored) {
    Judgement judgement;
    // The engine and the scanner read any value of exactly 4 bytes as the number, whatever
    // its registry type; only a value of another size is of no use to them.
    if (stored.bytes.size() != 4) {
        judgement.state = Judgement::kUnusable;
        // The type is blamed before the size: a REG_QWORD of 8 bytes is a wrong type, while a
        // REG_DWORD of 2 bytes is a wrong size.
        judgement.message = stored.type != REG_DWORD
                                ? WrongType(stored.type, REG_DWORD)
                                : "wrong size: " + Grouped(stored.bytes.size()) +
                                      " bytes, expected 4";
        judgement.shown = TypeName(stored.type) + " of " + Grouped(stored.bytes.size()) + " bytes";
        return judgement;
    }
    std::int32_t number = 0;
    // Read as signed, so FF FF FF FF is -1 and not 4,294,967,295.
    std::memcpy(&number, stored.bytes.data(), 4);
    const long long seconds = number;
    judgement.shown = std::to_string(seconds) + " seconds";
    // From one minute on the period is added: 900 gives "900 seconds (15m)", while 59 stays "59
    // seconds".
    if (seconds >= 60) judgement.shown += " (" + programs::FormatPeriod(seconds) + ")";
    // The engine's and the scanner's own rule decides whether the loop goes on.
    std::int32_t goesOn = 0;
    if (!mendwell::registry::LoopSecondsFromStored(stored.present, stored.bytes.data(),
                                                   static_cast<DWORD>(stored.bytes.size()),
                                                   goesOn)) {
        judgement.state = Judgement::kUnusable;
        // The same consequence as for a missing value, since in both cases the loop does not go
        // on.
        judgement.message = "negative (" + std::to_string(seconds) + "): " + setting.whenNotSet;
    } else if (seconds == 0 && Is(setting, kScanInterval)) {
        // Zero means something else to each program, so the scan interval is picked out before the
        // general zero case, whose message speaks of the engine.
        judgement.state = Judgement::kWarning;
        judgement.message = "0: scans follow each other without a pause and keep a processor busy";
    } else if (seconds == 0) {
        judgement.state = Judgement::kWarning;
        judgement.message = "0: the engine idles 1 second, its shortest pause";
    } else {
        judgement.state = Judgement::kUsable;
    }
    // Comes last so that it can put the type in front of a warning already found: 0 stored as
    // REG_BINARY reports the type first and then, after "; ", the engine's shortest pause. An
    // unusable value keeps its own message, which matters more.
    if (stored.type != REG_DWORD && judgement.state != Judgement::kUnusable) {
        judgement.state = Judgement::kWarning;
        judgement.message = "stored as " + TypeName(stored.type) +
                            ", not REG_DWORD: its 4 bytes are read as " + std::to_string(seconds) +
                            " seconds" + (judgement.message.empty() ? "" : "; " + judgement.message);
    }
    return judgement;
}

// Judge has already dealt with absent and unreadable values. Unlike the seconds, a text needs the
// exact type: REG_EXPAND_SZ is refused too.
Judgement JudgeText(const Setting& setting, const Stored& stored) {
    Judgement judgement;
    if (stored.type != REG_SZ) {
        judgement.state = Judgement::kUnusable;
        judgement.message = WrongType(stored.type, REG_SZ);
        judgement.shown = TypeName(stored.type) + " of " + Grouped(stored.bytes.size()) + " bytes";
        return judgement;
    }
    std::string text;
    StoredText(stored, text);
    // What a reader gets: the text up to its first zero, or every byte when there is none.
    const bool terminated =
        std::memchr(stored.bytes.data(), 0, stored.bytes.size()) != nullptr;
    if (!terminated && stored.bytes.size() > setting.maxChars) {
        text.assign(stored.bytes.begin(), stored.bytes.end());
    }
    judgement.shown = setting.kind == Kind::kFilePath ? text : Quoted(text);
    // Counts the characters before the first zero, while the message gives the bytes stored: 260
    // characters and their zero read "261 bytes, at most 259 characters".
    if (text.size() > setting.maxChars) {
        judgement.state = Judgement::kUnusable;
        judgement.message = "too long: " + Grouped(stored.bytes.size()) + " bytes, at most " +
                            std::to_string(setting.maxChars) + " characters";
        // Replaces the text itself, so an overlong value does not flood the output.
        judgement.shown = Grouped(text.size()) + " characters";
        return judgement;
    }
    // Returns before the check for an empty text, which therefore concerns statements; an empty
    // path is left to EventLogLocationProblem.
    if (setting.kind == Kind::kFilePath) {
        const std::string problem = EventLogLocationProblem(text);
        judgement.state = problem.empty() ? Judgement::kUsable : Judgement::kUnusable;
        judgement.message = problem;
        return judgement;
    }
    if (text.empty()) {
        judgement.state = Judgement::kUnusable;
        judgement.message = "empty: an empty statement is not a problem Remedian can work on";
        return judgement;
    }
    judgement.state = Judgement::kUsable;
    return judgement;
}

}  // namespace

// Built at the first call and kept until the program ends, so the pointers Find returns and those
// WriteDefaultsWhereAbsent collects stay valid.
const std::vector<Setting>& All() {
    static const std::vector<Setting> s_all = {kIdle, kScanInterval, kFrozenProblem,
                                               kShutdownProblem, kEventLogLocation};
    return s_all;
}

std::string FullName(const Setting& setting) {
    return std::string(setting.section) + "\\" + setting.value;
}

const Setting* Find(const std::string& name, std::string& error) {
    const std::string wanted = Lower(name);
    const Setting* found = nullptr;
    int matches = 0;
    for (const Setting& setting : All()) {
        // A full name settles the search at once. A bare value name has to run through the whole
        // table, because a later entry may carry it too: "Setting" ends with one match, "Problem"
        // with two.
        if (Lower(FullName(setting)) == wanted) return &setting;
        if (Lower(setting.value) == wanted) {
            found = &setting;
            ++matches;
        }
    }
    if (matches == 1) return found;
    if (matches > 1) {
        error = Quoted(name) + " names more than one setting; give its key too:";
        for (const Setting& setting : All()) {
            if (Lower(setting.value) == wanted) error += " " + Quoted(FullName(setting));
        }
        return nullptr;
    }
    error = Quoted(name) + " is not a setting; the settings are:";
    for (const Setting& setting : All()) error += " " + Quoted(FullName(setting));
    return nullptr;
}

Stored Read(const Setting& setting) {
    Stored stored;
    mendwell::registry::UniqueKey key;
    LONG rc = mendwell::registry::OpenKey(HKEY_CURRENT_USER, KeyPath(setting).c_str(),
                                          KEY_QUERY_VALUE, key);
    if (rc != ERROR_SUCCESS) {
        // A missing key means the same as a missing value, not set, and is no error.
        if (rc != ERROR_FILE_NOT_FOUND) stored.error = rc;
        return stored;
    }
    // Asks for the size, then for the data. Another program may change the value between the two
    // calls, so a value that grew is asked for again, four times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        rc = mendwell::registry::QueryValue(key.get(), setting.value, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return stored;
        if (rc != ERROR_SUCCESS) {
            stored.error = rc;
            return stored;
        }
        std::vector<unsigned char> bytes(size);
        rc = mendwell::registry::QueryValue(key.get(), setting.value, &type,
                                            size ? bytes.data() : nullptr, &size);
        if (rc == ERROR_MORE_DATA) continue;  // it grew meanwhile
        if (rc == ERROR_FILE_NOT_FOUND) return stored;
        if (rc != ERROR_SUCCESS) {
            stored.error = rc;
            return stored;
        }
        // The value may also have shrunk since its size was asked; leftover bytes would mislead
        // the size check in JudgeSeconds.
        bytes.resize(size);
        stored.present = true;
        stored.type = type;
        stored.bytes = std::move(bytes);
        return stored;
    }
    stored.error = ERROR_MORE_DATA;
    return stored;
}

Judgement Judge(const Setting& setting, const Stored& stored) {
    Judgement judgement;
    // Has to precede the check for presence: a failed read leaves present false as well and would
    // otherwise pass for "not set".
    if (stored.error != ERROR_SUCCESS) {
        judgement.state = Judgement::kUnusable;
        judgement.message = "cannot be read (error " + std::to_string(stored.error) + ")";
        judgement.shown = "unreadable";
        return judgement;
    }
    if (!stored.present) {
        judgement.state = Judgement::kNotSet;
        judgement.message = std::string("not set: ") + setting.whenNotSet;
        judgement.shown = "not set";
        return judgement;
    }
    judgement = setting.kind == Kind::kSeconds ? JudgeSeconds(setting, stored)
                                               : JudgeText(setting, stored);
    // Set apart from the state. The types must agree, so 60 stored as REG_BINARY is usable with a
    // warning but not the default.
    judgement.isDefault = SameStored(setting, stored, Default(setting));
    return judgement;
}

bool StoredSeconds(const Stored& stored, long long& seconds) {
    // Stricter than JudgeSeconds, which accepts 4 bytes of another type with a warning. On false,
    // seconds keeps the caller's value.
    if (!stored.present || stored.type != REG_DWORD || stored.bytes.size() != 4) return false;
    std::int32_t number = 0;
    std::memcpy(&number, stored.bytes.data(), 4);
    seconds = number;
    return true;
}

bool StoredText(const Stored& stored, std::string& text) {
    if (!stored.present || stored.type != REG_SZ) return false;
    const unsigned char* zero = static_cast<const unsigned char*>(
        std::memchr(stored.bytes.data(), 0, stored.bytes.size()));
    // The registry does not guarantee a terminating zero, so without one the text is the whole
    // value and the search stays within its bytes.
    const size_t length = zero ? static_cast<size_t>(zero - stored.bytes.data())
                               : stored.bytes.size();
    text.assign(reinterpret_cast<const char*>(stored.bytes.data()), length);
    return true;
}

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK: return "REG_LINK";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_QWORD: return "REG_QWORD";
        // A type not listed keeps its number: 8 becomes "type 8".
        default: return "type " + std::to_string(type);
    }
}

std::string UserDataFolder() {
    char base[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", base, MAX_PATH);
    // When the buffer is too small the call returns the size it needs and base holds no usable
    // text, so the length is checked before base is read.
    if (length == 0 || length >= MAX_PATH) return std::string();
    while (length > 0 && (base[length - 1] == '\\' || base[length - 1] == '/')) --length;
    std::string folder = std::string(base, length) + "\\Tarvel\\Mendwell";
    // Room for the longest file name the product puts there with its separator.
    if (folder.size() + std::strlen("\\MonitorFile.txt") >= MAX_PATH) return std::string();
    // At most 243 characters here: with the 16 of "\MonitorFile.txt" that makes 259, which leaves
    // one of MAX_PATH's 260 for the terminating zero.
    return folder;
}

bool CreateUserDataFolder(DWORD& error) {
    const std::string folder = UserDataFolder();
    if (folder.empty()) {
        error = ERROR_ENVVAR_NOT_FOUND;
        return false;
    }
    // CreateDirectoryA makes one level at a time, so the parent comes first. Its result is not
    // needed: if the parent is missing, the next call fails.
    CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), nullptr);
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        // Kept before GetFileAttributesA, which can replace the last error. A folder that is
        // already there also makes the creation fail, so the attributes decide.
        const DWORD rc = GetLastError();
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // "Already exists" without a folder there means something else holds the name, and
            // ERROR_DIRECTORY says that more clearly.
            error = rc == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : rc;
            return false;
        }
    }
    error = ERROR_SUCCESS;
    return true;
}

Stored Default(const Setting& setting) {
    if (Is(setting, kIdle)) return DwordValue(kDefaultIdleSeconds);
    if (Is(setting, kScanInterval)) return DwordValue(kDefaultScanSeconds);
    if (Is(setting, kFrozenProblem)) return TextValue(kDefaultFrozenProblem);
    if (Is(setting, kShutdownProblem)) return TextValue(kDefaultShutdownProblem);
    // An entry added to All() without a line above has no default: it is not written and not
    // judged to be one.
    if (!Is(setting, kEventLogLocation)) return Stored();
    // The event log: beside the other files of the user; none when that folder is unknown.
    const std::string folder = UserDataFolder();
    if (folder.empty()) return Stored();
    return TextValue(folder + kEventLogFile);
}

bool WriteDefaultsWhereAbsent(std::vector<std::string>& written, std::string& error) {
    // Every setting is read before any default is written, so that one that cannot be read
    // leaves the others unwritten too, not half the defaults in place.
    std::vector<const Setting*> absent;
    for (const Setting& setting : All()) {
        const Stored stored = Read(setting);
        // Presence is enough: a value of the wrong type or size is kept, and Judge is where it
        // gets named.
        if (stored.present) continue;
        if (stored.error != ERROR_SUCCESS) {
            error = FullName(setting) + " cannot be read (error " + std::to_string(stored.error) +
                    "); no default was written";
            return false;
        }
        absent.push_back(&setting);
    }
    for (const Setting* absentSetting : absent) {
        const Setting& setting = *absentSetting;
        const Stored value = Default(setting);
        // No default can be given, as for the event log when the data folder is unknown; the
        // setting is passed over and the call can still succeed.
        if (!value.present) continue;
        // A log location whose folder does not exist is judged unusable, so the folder is made
        // before the path is written.
        if (setting.kind == Kind::kFilePath) {
            DWORD folderError = 0;
            CreateUserDataFolder(folderError);  // judged with the value below
        }
        const LONG rc = Write(setting, value.type, value.bytes.data(),
                              static_cast<DWORD>(value.bytes.size()));
        if (rc != ERROR_SUCCESS) {
            error = FullName(setting) + " cannot be written (error " + std::to_string(rc) + ")";
            return false;
        }
        // Added after the write succeeded, so the list is right even when a later setting fails.
        written.push_back(FullName(setting));
    }
    return true;
}

bool DefaultsWritten() {
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::OpenKey(HKEY_CURRENT_USER, mendwell::kProductKeyPath,
                                    KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // Asks for existence alone; the marker's type and number do not matter. A key that cannot be
    // opened counts as no marker.
    return mendwell::registry::QueryValue(key.get(), kMarkerValue, nullptr, nullptr, &size) ==
           ERROR_SUCCESS;
}

bool MarkDefaultsWritten() {
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::CreateKey(HKEY_CURRENT_USER, mendwell::kProductKeyPath,
                                      KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return false;
    const DWORD one = 1;
    return mendwell::registry::Write(key.get(), kMarkerValue, REG_DWORD, &one, sizeof one) ==
           ERROR_SUCCESS;
}

bool Parse(const Setting& setting, const std::string& text, Stored& value, std::string& error) {
    if (setting.kind == Kind::kSeconds) {
        long long seconds = 0;
        if (!programs::ParsePeriod(text, seconds, error)) return false;
        // The number is read back as signed 32 bits: 2147483648 would return as -2147483648 and be
        // judged negative.
        if (seconds > 2147483647LL) {
            error = Quoted(text) + " is " + Grouped(static_cast<unsigned long long>(seconds)) +
                    " seconds, at most 2,147,483,647 can be stored";
            return false;
        }
        value = DwordValue(static_cast<DWORD>(seconds));
        return true;
    }
    if (text.empty()) {
        error = "an empty text";
        return false;
    }
    // The same limit JudgeText applies, counted without the terminating zero that TextValue adds.
    if (text.size() > setting.maxChars) {
        error = "too long: " + Grouped(text.size()) + " characters, at most " +
                std::to_string(setting.maxChars) + " characters";
        return false;
    }
    if (setting.kind == Kind::kFilePath) {
        error = EventLogLocationProblem(text);
        if (!error.empty()) return false;
    }
    value = TextValue(text);
    return true;
}

// Stores what it is given without judging it. Parse and Default deliver fitting values; other
// callers answer for type and size themselves.
LONG Write(const Setting& setting, DWORD type, const void* data, DWORD size) {
    mendwell::registry::UniqueKey key;
    const LONG rc = mendwell::registry::CreateKey(HKEY_CURRENT_USER, KeyPath(setting).c_str(),
                                                  KEY_SET_VALUE, key);
    if (rc != ERROR_SUCCESS) return rc;
    return mendwell::registry::Write(key.get(), setting.value, type, data, size);
}

LONG Remove(const Setting& setting, bool& existed) {
    existed = false;
    mendwell::registry::UniqueKey key;
    // Opens the key and does not create it, so removing a value that was not there leaves no empty
    // key behind.
    LONG rc = mendwell::registry::OpenKey(HKEY_CURRENT_USER, KeyPath(setting).c_str(),
                                          KEY_SET_VALUE, key);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = mendwell::registry::DeleteValue(key.get(), setting.value);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    // True after a deletion that succeeded; after a failure it stays false and the result tells
    // why.
    existed = rc == ERROR_SUCCESS;
    return rc;
}

}  // namespace settings
