/*
 * Brings a JSON schedule into the registry in two stages: Parse checks the whole document without
 * touching the registry, and Apply writes the events that Parse kept. The text goes through
 * Decode, then FirstPass, then the document reader, whose values are checked by ReadEventObject
 * and the helpers it calls. Apply records the state of each key it changes and, on a failure,
 * walks those records backwards. Call Apply only after Parse returned true: a refused Parse leaves
 * no events, and with `replace` an empty list asks for the removal of every listed key.
 */
#include "ScheduleImport.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Registry.h"
#include "ScheduleEvent.h"
#include "SchedulerKeyReader.h"
#include "SchedulerKeys.h"
#include "afx/CTime.h"
#include "registry/RegistryAccess.h"
#include "programs/CodePageText.h"
#include "programs/PeriodText.h"
#include "programs/TimeText.h"

namespace {

using Json = nlohmann::json;

// Same value as EventChanges::kHalfStoredRange; the two must agree, or an import and a
// command-line edit would accept different dates.
const long long kHalfStoredRange = 2147483648LL;
// Same limit as EventChanges::kMaxTextBytes: 259 bytes and the ending zero fill a 260-byte field.
const size_t kLongestText = 259;

// "line 3, column 14" of the byte at `offset` (0-based) of `text`.
std::string LineColumn(const std::string& text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The first pass over the text: JSON as such, nesting depth and names given twice in one
// object (which the document reader would silently take the last of). It builds nothing.
class FirstPass : public nlohmann::json_sax<Json> {
public:
    // Keeps a reference, so the text must outlive this object.
    explicit FirstPass(const std::string& text) : m_text(text) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override {
        // The stack cannot be empty here: a name comes only inside an object, whose start pushed a
        // frame.
        Frame& frame = m_stack.back();
        if (!frame.names.insert(name).second) {
            // The frame still holds the name of the member before this one. Clearing it makes
            // Path() end at the object itself, as in "events[0]: the name "problem" is given
            // twice".
            frame.name.clear();
            m_error = Path() + ": the name \"" + name + "\" is given twice";
            // Returning false stops the parser at once, so the first error found is the one
            // reported.
            return false;
        }
        frame.name = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // The library's message starts with its own tag in brackets and often with "parse error at
        // line ...:". Both are cut, since the place is given in this class's own words. A message
        // without the second part, such as one about a number too large, loses only the tag.
        std::string what = ex.what();
        const size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        if (what.rfind("parse error at line", 0) == 0) {
            const size_t colon = what.find(": ");
            if (colon != std::string::npos) what = what.substr(colon + 2);
        }
        // `position` counts the bytes read so far, so the offending byte is one before it; 0 is
        // kept from wrapping around.
        m_error = "not JSON at " + LineColumn(m_text, position ? position - 1 : 0) + ": " + what;
        return false;
    }

    const std::string& Error() const { return m_error; }

private:
    // One open object or array. An object uses `names` and `name`, the member being read; an array
    // uses `count`, the number of its elements begun so far.
    struct Frame {
        bool object;
        std::unordered_set<std::string> names;
        std::string name;
        size_t count = 0;
    };

    // Joins the frames from the outside in. With "events" in the outer object, two elements begun
    // in the list and "nextRun" in the innermost object, the result is "events[1].nextRun". The
    // index is count - 1 because an element is counted as it begins.
    std::string Path() const {
        std::string path;
        for (const Frame& frame : m_stack) {
            if (frame.object) {
                if (!frame.name.empty()) path += (path.empty() ? "" : ".") + frame.name;
            } else if (frame.count > 0) {
                path += "[" + std::to_string(frame.count - 1) + "]";
            }
        }
        return path.empty() ? std::string("the document") : path;
    }
    // Counts the value if it stands in an array. In an object there is nothing to do, because
    // key() has already set the name.
    bool Value() {
        if (!m_stack.empty() && !m_stack.back().object) ++m_stack.back().count;
        return true;
    }
    bool Open(bool object) {
        // The container is itself a value of its parent, so it is counted before its own frame
        // goes on the stack; afterwards the count would go to the new frame.
        Value();
        m_stack.push_back(Frame{object, {}, {}, 0});
        // Checked after the push, so the outermost container is level 1. The new frame has neither
        // name nor count yet and adds nothing to the path in the message.
        if (m_stack.size() > static_cast<size_t>(ScheduleImport::kMaxDepth)) {
            m_error = Path() + ": nested deeper than " +
                      std::to_string(ScheduleImport::kMaxDepth) + " levels";
            return false;
        }
        return true;
    }
    bool Close() {
        m_stack.pop_back();
        return true;
    }

    const std::string& m_text;
    std::vector<Frame> m_stack;
    std::string m_error;
};

// A value as one line of at most 40 bytes for a message: a longer one keeps 37 bytes and gets
// three dots. Invalid UTF-8 is replaced, since the library's default is to throw.
std::string Shown(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// An unknown name is an error, so a misspelt optional one, such as "descripton", is reported
// instead of being dropped in silence.
bool AllowedNames(const Json& object, const std::string& path,
                  std::initializer_list<const char*> names, std::string& error) {
    for (auto item = object.begin(); item != object.end(); ++item) {
        if (std::none_of(names.begin(), names.end(),
                         [&](const char* name) { return item.key() == name; })) {
            error = path + ": unknown name \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

// Accepts whole numbers from `low` to `high`. The unsigned branch tests only the upper end, so
// `low` must not be above 0 and `high` must not be negative.
bool WholeNumber(const Json& value, const std::string& path, long long low, long long high,
                 long long& result, std::string& error) {
    // Must come before the signed test: the library stores a number without a minus sign as
    // unsigned, and is_number_integer() is true for that kind too.
    if (value.is_number_unsigned()) {
        const auto number = value.get<unsigned long long>();
        // Compared as unsigned, so 18446744073709551615 is refused instead of turning into -1.
        if (number > static_cast<unsigned long long>(high)) {
            error = path + ": " + Shown(value) + " is out of range (" + std::to_string(low) +
                    " to " + std::to_string(high) + ")";
            return false;
        }
        result = static_cast<long long>(number);
        return true;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        if (number < low || number > high) {
            error = path + ": " + Shown(value) + " is out of range (" + std::to_string(low) +
                    " to " + std::to_string(high) + ")";
            return false;
        }
        result = number;
        return true;
    }
    // The notation decides: 300.0 is refused although its value is whole.
    if (value.is_number_float()) {
        error = path + ": " + Shown(value) + " is not a whole number";
        return false;
    }
    error = path + ": a number is wanted, not " + Shown(value);
    return false;
}

bool StoredText(const Json& value, const std::string& path, std::string& ansi,
                std::string& error) {
    if (!value.is_string()) {
        error = path + ": a text is wanted, not " + Shown(value);
        return false;
    }
    const std::string& utf8 = value.get_ref<const std::string&>();
    // Tested before the conversion. A stored text ends at its first zero, so the rest of the text
    // would be lost.
    if (utf8.find('\0') != std::string::npos) {
        error = path + ": the text holds a zero character, which ends a stored text";
        return false;
    }
    if (!programs::Utf8ToAnsi(utf8, ansi)) {
        error = path + ": the text holds a character that the system's ANSI code page (" +
                std::to_string(GetACP()) + ") cannot hold";
        return false;
    }
    // The limit applies to the converted text. In a single-byte code page, 259 letters that take
    // two bytes each in UTF-8 fit, though they are 518 bytes in the file.
    if (ansi.size() > kLongestText) {
        error = path + ": the text is " + std::to_string(ansi.size()) +
                " bytes long; a stored text holds at most " + std::to_string(kLongestText);
        return false;
    }
    return true;
}

// From now - 2^31 inclusive to now + 2^31 exclusive, and not before 1970. The bounds are built
// from `now` because a difference such as time - now could overflow: `time` may be any 64-bit
// number from the document.
bool InStoredRange(__time64_t time, __time64_t now) {
    return time >= 0 && time < now + kHalfStoredRange && time >= now - kHalfStoredRange;
}

// A time: seconds, a text (ISO 8601), or an object of "seconds", "utc" and "local".
bool Time(const Json& value, const std::string& path, __time64_t now, __time64_t& result,
          std::string& error) {
    // Each form of the time that was given, with its path for messages. They are compared further
    // down, so a file edited in one form only is refused rather than half obeyed.
    std::vector<std::pair<std::string, __time64_t>> given;
    auto fromText = [&](const Json& text, const std::string& where) {
        if (!text.is_string()) {
            error = where + ": a time text is wanted, not " + Shown(text);
            return false;
        }
        __time64_t time = 0;
        std::string why;
        // The same parser as for --first on the command line, with the same meaning of `now`.
        if (!programs::ParseWhen(text.get<std::string>(), now, time, why)) {
            error = where + ": " + why;
            return false;
        }
        given.emplace_back(where, time);
        return true;
    };
    if (value.is_object()) {
        if (!AllowedNames(value, path, {"seconds", "utc", "local"}, error)) return false;
        if (value.empty()) {
            error = path + ": give \"seconds\", \"utc\" or \"local\"";
            return false;
        }
        // `value` is const, and operator[] on a const object is undefined for a name that is
        // absent, so contains() has to come first here and in the code below.
        if (value.contains("seconds")) {
            long long seconds = 0;
            // The widest limits are used because the real range depends on `now` and is checked at
            // the end, once for all forms.
            if (!WholeNumber(value["seconds"], path + ".seconds", LLONG_MIN, LLONG_MAX, seconds,
                             error)) {
                return false;
            }
            given.emplace_back(path + ".seconds", seconds);
        }
        for (const char* name : {"utc", "local"}) {
            if (value.contains(name) && !fromText(value[name], path + "." + name)) return false;
        }
    } else if (value.is_string()) {
        if (!fromText(value, path)) return false;
    } else if (value.is_number()) {
        long long seconds = 0;
        if (!WholeNumber(value, path, LLONG_MIN, LLONG_MAX, seconds, error)) return false;
        given.emplace_back(path, seconds);
    } else {
        error = path + ": a time is wanted, not " + Shown(value);
        return false;
    }
    // `given` has at least one entry here: an empty object was refused, the three allowed names
    // each add one or fail, and so do the plain forms. That makes given[0] valid.
    for (const auto& other : given) {
        if (other.second != given[0].second) {
            error = path + ": " + given[0].first + " and " + other.first +
                    " name different times (" + programs::FormatIsoUtc(given[0].second) +
                    " and " + programs::FormatIsoUtc(other.second) + ")";
            return false;
        }
    }
    result = given[0].second;
    if (!InStoredRange(result, now)) {
        error = path + ": " + programs::FormatIsoUtc(result) +
                " is outside the stored range: from 1970-01-01T00:00:00Z and less than 68 "
                "years (2^31 seconds) from now";
        return false;
    }
    return true;
}

// Checks one element of "events" and fills `event`. On a failure `event` may be half filled, and
// the caller throws it away.
bool ReadEventObject(const Json& value, const std::string& path, __time64_t now,
                     ScheduleImport::ImportedEvent& event, std::string& error) {
    if (!value.is_object()) {
        error = path + ": an event object is wanted, not " + Shown(value);
        return false;
    }
    // "key" and "periodText" are allowed beside the names that get stored, so a list that carries
    // them can be read back in.
    if (!AllowedNames(value, path,
                      {"number", "key", "description", "problem", "nextRun", "lastRun", "period",
                       "periodText", "executeIfPast"},
                      error)) {
        return false;
    }
    // "period" is not in this list because "periodText" can stand in for it; that pair is tested
    // further down.
    for (const char* required : {"number", "problem", "nextRun"}) {
        if (!value.contains(required)) {
            error = path + ": \"" + required + "\" is missing";
            return false;
        }
    }
    long long number = 0;
    if (!WholeNumber(value["number"], path + ".number", INT_MIN, INT_MAX, number, error)) {
        return false;
    }
    event.number = static_cast<int>(number);
    // The key name is checked for its type and then ignored: Apply names the key after "number".
    if (value.contains("key") && !value["key"].is_string()) {
        error = path + ".key: a text is wanted, not " + Shown(value["key"]);
        return false;
    }
    if (!StoredText(value["problem"], path + ".problem", event.problem, error)) return false;
    if (value.contains("description") &&
        !StoredText(value["description"], path + ".description", event.description, error)) {
        return false;
    }
    if (!Time(value["nextRun"], path + ".nextRun", now, event.nextrun, error)) return false;
    // 0, the start of 1970, stands for "not run yet"; an absent "lastRun" and a null one both give
    // it.
    event.lastrun = 0;
    if (value.contains("lastRun") && !value["lastRun"].is_null() &&
        !Time(value["lastRun"], path + ".lastRun", now, event.lastrun, error)) {
        return false;
    }

    std::optional<long long> period;
    if (value.contains("period")) {
        long long seconds = 0;
        // 0 and negative numbers get through here on purpose of order: the test below refuses them
        // with the message about valid periods.
        if (!WholeNumber(value["period"], path + ".period", INT_MIN, INT_MAX, seconds, error)) {
            return false;
        }
        period = seconds;
    }
    if (value.contains("periodText")) {
        const Json& text = value["periodText"];
        long long seconds = 0;
        std::string why;
        if (!text.is_string()) {
            error = path + ".periodText: a period text is wanted, not " + Shown(text);
            return false;
        }
        if (!programs::ParsePeriod(text.get<std::string>(), seconds, why)) {
            error = path + ".periodText: " + why;
            return false;
        }
        // Both forms may be given if they agree: 900 passes beside a text that reads as 900
        // seconds, while 901 is refused.
        if (period && *period != seconds) {
            error = path + ": \"period\" " + std::to_string(*period) + " and \"periodText\" " +
                    Shown(text) + " (" + std::to_string(seconds) + " seconds) disagree";
            return false;
        }
        period = seconds;
    }
    if (!period) {
        error = path + ": \"period\" is missing";
        return false;
    }
    // Still needed after the limits on "period", because a "periodText" can come out longer than
    // an int holds. It also makes the cast below lossless.
    if (*period < 1 || *period > INT_MAX) {
        error = path + ".period: " + std::to_string(*period) +
                " seconds is not a period from 1 to 2147483647 seconds";
        return false;
    }
    event.period = static_cast<int>(*period);

    // Left out, the flag is 0. A boolean becomes 1 or 0, and a whole number is kept as it is, so a
    // stored value other than 0 and 1 survives.
    event.executeifpast = 0;
    if (value.contains("executeIfPast")) {
        const Json& flag = value["executeIfPast"];
        if (flag.is_boolean()) {
            event.executeifpast = flag.get<bool>() ? 1 : 0;
        } else {
            long long stored = 0;
            if (!WholeNumber(flag, path + ".executeIfPast", INT_MIN, INT_MAX, stored, error)) {
                return false;
            }
            event.executeifpast = static_cast<int>(stored);
        }
    }
    return true;
}

// UTF-16 with a byte order mark becomes UTF-8; UTF-8 loses its mark.
bool Decode(const std::string& bytes, std::string& text, std::string& error) {
    const auto starts = [&](const char* mark, size_t length) {
        return bytes.size() >= length && bytes.compare(0, length, mark, length) == 0;
    };
    // The mark tells the byte order: FF FE 7B 00 and FE FF 00 7B both give "{". Text without a
    // mark is taken as UTF-8.
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        const bool little = bytes[0] == '\xFF';
        if (bytes.size() % 2 != 0) {
            error = "the file is UTF-16 with an odd number of bytes (cut short?)";
            return false;
        }
        std::wstring wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            // Through unsigned char, because a plain char of 0x80 or above would be negative and
            // fill the upper bits of the result.
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            wide += static_cast<wchar_t>(little ? a | (b << 8) : (a << 8) | b);
        }
        // A file with nothing but the mark. WideCharToMultiByte fails on a length of 0, which
        // would be reported below as an unpaired surrogate.
        if (wide.empty()) {
            text.clear();
            return true;
        }
        // The first call only measures. WC_ERR_INVALID_CHARS makes a lone surrogate an error
        // instead of a replacement character. As the input length is given, the result has no
        // ending zero.
        const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                               static_cast<int>(wide.size()), nullptr, 0,
                                               nullptr, nullptr);
        if (length <= 0) {
            error = "the file is UTF-16 but holds an unpaired surrogate";
            return false;
        }
        text.assign(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
        return true;
    }
    // Whether the bytes are valid UTF-8 is left to the JSON pass, which refuses them if not.
    text = starts("\xEF\xBB\xBF", 3) ? bytes.substr(3) : bytes;
    return true;
}

// One key's values as they stand, to put back byte for byte.
struct SavedKey {
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::string name;
    bool existed = false;
    std::vector<Value> values;
};

// Reads values of any type and name, not only the six of an event, so that a restored key lacks
// nothing it held.
bool SaveValues(HKEY key, std::vector<SavedKey::Value>& values) {
    DWORD count = 0, longestName = 0, longestData = 0;
    if (mendwell::registry::QueryCounts(key, nullptr, &count, &longestName, &longestData) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The longest name is reported without its ending zero, so the buffer is made larger. The
    // extra byte for the data keeps that buffer from being empty when all values are.
    std::vector<char> name(longestName + 2);
    for (DWORD index = 0; index < count; ++index) {
        SavedKey::Value value;
        value.data.resize(longestData + 1);
        // Both sizes are set anew on each turn, because the call replaces them with the lengths it
        // used. A value that has grown since the count no longer fits and makes the save fail.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(value.data.size());
        if (mendwell::registry::EnumValue(key, index, name.data(), &nameLength, &value.type,
                                          value.data.data(), &size) != ERROR_SUCCESS) {
            return false;
        }
        value.name.assign(name.data(), nameLength);
        value.data.resize(size);
        values.push_back(std::move(value));
    }
    return true;
}

// A key that is not there is a success with `existed` false; other errors fail, since a key that
// cannot be read could not be put back.
bool SaveKey(HKEY scheduler, const std::string& name, SavedKey& saved) {
    saved.name = name;
    mendwell::registry::UniqueKey key;
    const LONG rc = mendwell::registry::OpenKey(scheduler, name.c_str(), KEY_READ, key);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    saved.existed = true;
    return SaveValues(key.get(), saved.values);
}

bool RestoreValues(HKEY key, const std::vector<SavedKey::Value>& values) {
    bool ok = true;
    // Take away every value that is there now, then put the saved ones back.
    for (;;) {
        // A value name has at most 16,383 characters, so this also holds the ending zero.
        char name[16384];
        DWORD nameLength = sizeof name;
        // Index 0 each time: deleting a value moves the others down, and a rising index would skip
        // some.
        if (mendwell::registry::EnumValue(key, 0, name, &nameLength, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        if (mendwell::registry::DeleteValue(key, name) != ERROR_SUCCESS) {
            ok = false;
            break;
        }
    }
    for (const auto& value : values) {
        // The write stands before `&& ok`, so the remaining values are still tried after one has
        // failed.
        ok = mendwell::registry::Write(key, value.name.c_str(), value.type, value.data.data(),
                                       static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS &&
             ok;
    }
    return ok;
}

bool RestoreKey(HKEY scheduler, const SavedKey& saved) {
    if (!saved.existed) {
        // Already being gone is as good as deleted, for example when the key was never completed.
        const LONG rc = mendwell::registry::DeleteKey(scheduler, saved.name.c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    mendwell::registry::UniqueKey key;
    // CreateKey opens the key if it still exists and makes it again if the import removed it, so
    // one path undoes both a change and a removal.
    if (mendwell::registry::CreateKey(scheduler, saved.name.c_str(), KEY_READ | KEY_WRITE, key) !=
        ERROR_SUCCESS) {
        return false;
    }
    return RestoreValues(key.get(), saved.values);
}

}  // namespace

// The members are cleared first and filled only at the very end, so a refused document leaves
// neither events nor a setting behind.
bool ScheduleImport::Parse(const std::string& bytes, __time64_t now, std::string& error) {
    m_events.clear();
    m_setting.reset();
    std::string text;
    if (!Decode(bytes, text, error)) return false;
    // This pass must come before Json::parse, which keeps one of two equal names without a word.
    FirstPass first(text);
    if (!Json::sax_parse(text, &first) || !first.Error().empty()) {
        error = first.Error().empty() ? std::string("not JSON") : first.Error();
        return false;
    }
    // The false turns exceptions off; a failure shows as a discarded value instead.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "not JSON";
        return false;
    }
    if (!document.is_object()) {
        error = "the document: an object {\"events\": [...]} is wanted, not " + Shown(document);
        return false;
    }
    if (!AllowedNames(document, "the document", {"events", "unreadable", "setting"}, error)) {
        return false;
    }
    // "events" is required, but it may be an empty list.
    if (!document.contains("events") || !document["events"].is_array()) {
        error = "the document: \"events\" must be a list of events";
        return false;
    }
    // "unreadable" only has to be a list; its contents are not looked at and nothing is written
    // for them.
    if (document.contains("unreadable") && !document["unreadable"].is_array()) {
        error = "unreadable: a list is wanted, not " + Shown(document["unreadable"]);
        return false;
    }
    std::vector<ImportedEvent> events;
    std::unordered_map<int, size_t> seen;
    const Json& list = document["events"];
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string path = "events[" + std::to_string(i) + "]";
        ImportedEvent event;
        if (!ReadEventObject(list[i], path, now, event, error)) return false;
        // emplace() leaves an existing entry alone and returns it, so the message can name the
        // first index with this number. Two events with one number would share a key, and the
        // later would overwrite the earlier.
        const auto earlier = seen.emplace(event.number, i);
        if (!earlier.second) {
            error = path + ": event " + std::to_string(event.number) + " is given twice (also " +
                    "events[" + std::to_string(earlier.first->second) + "])";
            return false;
        }
        events.push_back(std::move(event));
    }
    std::optional<int> setting;
    // An absent "setting", a null one and one without "seconds" all leave `setting` empty. Apply
    // then leaves the stored value alone or, with `replace`, deletes it.
    if (document.contains("setting") && !document["setting"].is_null()) {
        const Json& value = document["setting"];
        if (!value.is_object()) {
            error = "setting: an object {\"seconds\": N} is wanted, not " + Shown(value);
            return false;
        }
        // "state" and "reason" are accepted and ignored.
        if (!AllowedNames(value, "setting", {"state", "seconds", "reason"}, error)) return false;
        if (value.contains("seconds") && !value["seconds"].is_null()) {
            long long seconds = 0;
            if (!WholeNumber(value["seconds"], "setting.seconds", INT_MIN, INT_MAX, seconds,
                             error)) {
                return false;
            }
            setting = static_cast<int>(seconds);
        }
    }
    m_events = std::move(events);
    m_setting = setting;
    return true;
}

// Adds or overwrites the parsed events first, then with `replace` removes the other keys, and
// touches "Setting" last. Every failure after the scheduler key is open returns through fail(), so
// a new step needs an undo record and the same exit.
bool ScheduleImport::Apply(bool replace, Summary& summary, std::string& error) const {
    summary = Summary();
    mendwell::registry::UniqueKey scheduler;
    DWORD disposition = 0;
    LONG rc = mendwell::registry::CreateKey(HKEY_CURRENT_USER, schedulerkeys::kSectionPath,
                                            KEY_READ | KEY_WRITE, scheduler, &disposition);
    if (rc != ERROR_SUCCESS) {
        error = "the scheduler key cannot be opened or created (error " + std::to_string(rc) + ")";
        return false;
    }
    // Kept apart at once, because `disposition` is used again for each event's key.
    const bool madeScheduler = disposition == REG_CREATED_NEW_KEY;

    std::vector<SavedKey> undo;  // in the order of the changes
    SavedKey::Value oldSetting{schedulerkeys::kSetting, 0, {}};
    bool hadSetting = false;
    bool settingTouched = false;

    // Undoes from the latest change to the earliest, and goes on after a step that fails so that
    // as much as possible is put back. The summary is cleared because its counts no longer hold.
    auto fail = [&](const std::string& why) {
        bool undone = true;
        for (auto saved = undo.rbegin(); saved != undo.rend(); ++saved) {
            undone = RestoreKey(scheduler.get(), *saved) && undone;
        }
        if (settingTouched) {
            // Without an old "Setting", undoing is its absence: a value that the refused
            // write never made is already gone.
            const LONG restored =
                hadSetting ? mendwell::registry::Write(scheduler.get(), oldSetting.name.c_str(),
                                                       oldSetting.type, oldSetting.data.data(),
                                                       static_cast<DWORD>(oldSetting.data.size()))
                           : mendwell::registry::DeleteValue(scheduler.get(),
                                                             oldSetting.name.c_str());
            undone = (restored == ERROR_SUCCESS ||
                      (!hadSetting && restored == ERROR_FILE_NOT_FOUND)) &&
                     undone;
        }
        if (madeScheduler) {
            // The handle is closed before the key is deleted. The event keys below it are gone by
            // then if the loop above succeeded.
            scheduler.reset();
            mendwell::registry::DeleteKey(HKEY_CURRENT_USER, schedulerkeys::kSectionPath);
        }
        error = why + (undone ? "; nothing was changed"
                              : "; undoing the changes made so far failed as well, so the "
                                "schedule is now partly imported");
        summary = Summary();
        return false;
    };

    std::set<std::string> written;
    for (const ImportedEvent& imported : m_events) {
        const std::string name = std::to_string(imported.number);
        SavedKey saved;
        // The old values have to be read before the key is created or written; afterwards they
        // could not be told from new ones.
        if (!SaveKey(scheduler.get(), name, saved)) {
            return fail("the key \"" + name + "\" cannot be read");
        }
        mendwell::registry::UniqueKey key;
        rc = mendwell::registry::CreateKey(scheduler.get(), name.c_str(), KEY_READ | KEY_WRITE, key,
                                           &disposition);
        if (rc != ERROR_SUCCESS) {
            return fail("the key of event " + name + " cannot be created (error " +
                        std::to_string(rc) + ")");
        }
        // The create call itself says whether the key is new, which counts for more than the look
        // taken a moment earlier.
        saved.existed = disposition != REG_CREATED_NEW_KEY;
        // Recorded before the write, so an event that is written only in part is undone as well.
        undo.push_back(std::move(saved));
        ScheduleEvent event(imported.number);
        event.description(CString(imported.description.c_str()));
        event.problem(CString(imported.problem.c_str()));
        event.nextrun(CTime(imported.nextrun));
        event.lastrun(CTime(imported.lastrun));
        event.period(imported.period);
        event.executeifpast(imported.executeifpast);
        Registry holder(nullptr, nullptr, nullptr);
        // The handle now belongs to `holder`; `key` must not close it too.
        holder.key(key.release());
        if (!event.WriteEvent(holder)) {
            return fail("event " + name + " could not be written to the registry");
        }
        // Reads the record in `undo`, because `saved` has been moved from.
        ++(undo.back().existed ? summary.changed : summary.added);
        written.insert(name);
    }

    if (replace) {
        // KeyNames() is called once, before the first deletion, so removing keys does not disturb
        // the loop.
        for (const std::string& name : SchedulerKeyReader::KeyNames()) {
            // Names are compared as text: a key "07" is not the "7" that an import writes, so it
            // is removed even if event 7 was imported.
            if (written.count(name)) continue;
            SavedKey saved;
            mendwell::registry::UniqueKey key;
            DWORD subkeys = 0;
            if (mendwell::registry::OpenKey(scheduler.get(), name.c_str(), KEY_READ, key) !=
                    ERROR_SUCCESS ||
                mendwell::registry::QueryCounts(key.get(), &subkeys, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS ||
                !SaveKey(scheduler.get(), name, saved)) {
                return fail("the key \"" + name + "\" cannot be read");
            }
            // Closed before the deletion below, since Windows keeps a deleted key alive until its
            // last handle is closed.
            key.reset();
            // Windows refuses to delete a key with subkeys, and a SavedKey could not bring them
            // back.
            if (subkeys > 0) {
                return fail("the key \"" + name + "\" has keys of its own below it and is not "
                            "removed by an import; remove them first");
            }
            rc = mendwell::registry::DeleteKey(scheduler.get(), name.c_str());
            if (rc != ERROR_SUCCESS) {
                return fail("the key \"" + name + "\" cannot be removed (error " +
                            std::to_string(rc) + ")");
            }
            // Recorded only after the deletion worked: a key that could not be deleted still
            // stands as it was and needs no undoing.
            undo.push_back(std::move(saved));
            ++summary.removed;
        }
    }

    if (m_setting || replace) {
        DWORD size = 0;
        // The first call asks for type and size only, the second fetches the data. A missing value
        // is fine, but with any other error the import stops, as the old value could not be
        // restored.
        rc = mendwell::registry::QueryValue(scheduler.get(), schedulerkeys::kSetting,
                                            &oldSetting.type, nullptr, &size);
        hadSetting = rc == ERROR_SUCCESS;
        if (hadSetting) {
            oldSetting.data.resize(size);
            rc = mendwell::registry::QueryValue(scheduler.get(), schedulerkeys::kSetting,
                                                &oldSetting.type, oldSetting.data.data(), &size);
            if (rc != ERROR_SUCCESS) return fail("\"Setting\" cannot be read");
            oldSetting.data.resize(size);
        } else if (rc != ERROR_FILE_NOT_FOUND) {
            return fail("\"Setting\" cannot be read (error " + std::to_string(rc) + ")");
        }
        // Set once the old value is known and before the first change to it. An earlier failure
        // must leave "Setting" alone, while a failed write or deletion must be followed by a
        // restore.
        settingTouched = true;
        if (m_setting) {
            const DWORD seconds = static_cast<DWORD>(*m_setting);
            rc = mendwell::registry::Write(scheduler.get(), schedulerkeys::kSetting, REG_DWORD,
                                           &seconds, sizeof seconds);
            if (rc != ERROR_SUCCESS) return fail("\"Setting\" cannot be written");
            summary.settingWritten = true;
        } else if (hadSetting) {
            rc = mendwell::registry::DeleteValue(scheduler.get(), schedulerkeys::kSetting);
            if (rc != ERROR_SUCCESS) return fail("\"Setting\" cannot be deleted");
            summary.settingDeleted = true;
        }
    }
    return true;
}
