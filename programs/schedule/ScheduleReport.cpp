/*
 * Renders scheduled events and the state of their registry keys as text or JSON. PrintSchedule,
 * PrintEvent and PrintValidation take data that a SchedulerKeyReader or ScheduleEvent already
 * holds and write it to standard output, with CSV notes going to standard error. The table and CSV
 * forms first turn an event into a Row of strings, and the list form prints straight from the
 * event. The JSON forms build a document with EventJson and ScheduleJson and hand it to PrintJson.
 * The reader has to be filled beforehand, because nothing here reads the registry.
 */
#include "ScheduleReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "programs/CodePageText.h"
#include "programs/PeriodText.h"
#include "programs/TimeText.h"

namespace schedulereport {

namespace {

// The copy stops at the first NUL, since it goes through a plain character pointer. The bytes stay
// in the ANSI code page; the JSON functions convert them afterwards.
std::string Text(const CString& text) { return std::string(static_cast<const char*>(text)); }

std::string LastRunText(__time64_t time) {
    return time == 0 ? std::string("never") : programs::FormatLocal(time);
}

// Zero gets no special treatment here, so a caller for whom 0 means "no time" tests for it first,
// as EventJson does for the last run.
nlohmann::ordered_json TimeJson(__time64_t time) {
    return {{"seconds", time},
            {"utc", programs::FormatIsoUtc(time)},
            {"local", programs::FormatIsoLocal(time)}};
}

// A stored flag other than 0 or 1 is shown as its number, so 2 prints as "2" and an unusual
// registry value stays visible.
std::string ExecuteIfPastText(int flag) {
    if (flag == 0) return "no";
    if (flag == 1) return "yes";
    return std::to_string(flag);
}

using Row = std::vector<std::string>;

// The order has to match the fields of TableRow, as cells and headings are paired by position
// alone.
const Row kTableHeading = {"Event", "Next run", "Last run", "Period", "If past", "Description",
                           "Problem"};
// Pairs by position with CsvRow. Unlike the table it has a Key column, and the period is a bare
// number of seconds.
const Row kCsvHeading = {"Event",     "Key",     "Next run", "Last run",   "Period (s)",
                         "If past", "Description", "Problem"};

Row TableRow(ScheduleEvent& event) {
    return {std::to_string(event.uniqueID()),
            programs::FormatLocal(event.nextrun().GetTime()),
            LastRunText(event.lastrun().GetTime()),
            programs::FormatPeriod(event.period()),
            ExecuteIfPastText(event.executeifpast()),
            Text(event.description()),
            Text(event.problem())};
}

// Keeps values in a form a program can parse: ISO times, the period in seconds and the raw flag,
// where TableRow uses worded texts. keyName comes from the caller because the event itself is
// asked only for its number.
Row CsvRow(ScheduleEvent& event, const std::string& keyName) {
    const __time64_t last = event.lastrun().GetTime();
    return {std::to_string(event.uniqueID()),
            keyName,
            programs::FormatIsoLocal(event.nextrun().GetTime()),
            last == 0 ? std::string() : programs::FormatIsoLocal(last),
            std::to_string(event.period()),
            std::to_string(event.executeifpast()),
            Text(event.description()),
            Text(event.problem())};
}

// Works in two passes, as no line can be padded before the widest cell of each column is known. A
// heading pushed as the first row therefore counts towards the widths too. Widths are in bytes.
void PrintTableRows(const std::vector<Row>& rows) {
    std::vector<size_t> widths;
    for (const Row& row : rows) {
        // Grows the list for a longer row and never shrinks it, so rows of unequal length are
        // accepted.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const Row& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the column width plus a gap of two: in a column 8 wide, "7" is followed by 8
            // - 1 + 2 = 9 spaces. The first pass made the width at least the cell's size, so the
            // unsigned subtraction cannot wrap. The last cell gets no trailing spaces.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
std::string CsvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        // Puts an extra quote before each quote in the field, so say "hi" becomes "say ""hi"""
        // once the outer quotes are added.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void PrintCsvRow(const Row& row) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
        if (c) line += ',';
        line += CsvField(row[c]);
    }
    std::printf("%s\n", line.c_str());
}

void PrintBlock(ScheduleEvent& event, const std::string& keyName) {
    std::printf("Event %d\n", event.uniqueID());
    // The key name is shown just when it differs from the number, for example key "07" holding
    // event 7.
    if (keyName != std::to_string(event.uniqueID())) {
        std::printf("  Key:              \"%s\"\n", keyName.c_str());
    }
    std::printf("  Description:      %s\n", Text(event.description()).c_str());
    std::printf("  Problem:          %s\n", Text(event.problem()).c_str());
    std::printf("  Next run:         %s\n", programs::FormatLocal(event.nextrun().GetTime()).c_str());
    std::printf("  Last run:         %s\n", LastRunText(event.lastrun().GetTime()).c_str());
    std::printf("  Period:           %s (%d seconds)\n",
                programs::FormatPeriod(event.period()).c_str(), event.period());
    std::printf("  Execute If Past:  %s\n", ExecuteIfPastText(event.executeifpast()).c_str());
}

// The lines about keys that do not run and events read from oddly named keys.
std::vector<std::string> NoteLines(SchedulerKeyReader& schedule) {
    std::vector<std::string> lines;
    for (const auto& entry : schedule.UnreadableKeys()) {
        lines.push_back("Not run: key \"" + entry.keyName + "\": " + entry.reason);
    }
    for (const auto& odd : schedule.OddNames()) lines.push_back("Note: " + odd.note);
    return lines;
}

}  // namespace

// The match is exact and case-sensitive. On false, format keeps the value the caller gave it.
bool ParseFormat(const std::string& text, Format& format) {
    if (text == "table") format = Format::kTable;
    else if (text == "csv") format = Format::kCsv;
    else if (text == "list") format = Format::kList;
    else if (text == "json") format = Format::kJson;
    else return false;
    return true;
}

std::string SettingText(const SchedulerKeyReader::Setting& setting) {
    switch (setting.state) {
        case SchedulerKeyReader::Setting::kPresent:
            return "Setting: " + std::to_string(setting.seconds) +
                   " seconds (with no events, the engine looks again after this long)";
        case SchedulerKeyReader::Setting::kUnusable:
            return "Setting: " + setting.reason + " (the engine ends when it next idles)";
        case SchedulerKeyReader::Setting::kAbsent:
        // An unknown state is worded like an absent setting.
        default:
            return "Setting: not set (the engine ends when it next idles)";
    }
}

// JSON leaves first because its document already carries the keys that do not run and the setting.
// CSV leaves before the setting line, so that line appears in the table and list forms only.
void PrintSchedule(SchedulerKeyReader& schedule, Format format, bool header) {
    if (format == Format::kJson) {
        PrintJson(ScheduleJson(schedule));
        return;
    }
    Schedule& events = schedule.Events();
    const std::vector<std::string> notes = NoteLines(schedule);
    if (format == Format::kCsv) {
        // The CSV heading is printed even with no events, whereas the table and list forms replace
        // their whole output with a sentence.
        if (header) PrintCsvRow(kCsvHeading);
        for (int i = 0; i < events.GetCount(); ++i) {
            ScheduleEvent* event = events.GetEvent(i);
            PrintCsvRow(CsvRow(*event, schedule.KeyOf(event->uniqueID())));
        }
        for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    if (events.GetCount() == 0) {
        std::printf("No events are scheduled.\n");
    } else if (format == Format::kList) {
        for (int i = 0; i < events.GetCount(); ++i) {
            ScheduleEvent* event = events.GetEvent(i);
            if (i) std::printf("\n");
            PrintBlock(*event, schedule.KeyOf(event->uniqueID()));
        }
        // Blocks are separated by a blank line, and this one sets the last block apart from the
        // notes and the setting.
        std::printf("\n");
    } else {
        std::vector<Row> rows;
        if (header) rows.push_back(kTableHeading);
        for (int i = 0; i < events.GetCount(); ++i) rows.push_back(TableRow(*events.GetEvent(i)));
        PrintTableRows(rows);
    }
    for (const std::string& line : notes) std::printf("%s\n", line.c_str());
    std::printf("%s\n", SettingText(schedule.IdleSetting()).c_str());
}

void PrintEvent(ScheduleEvent& event, const std::string& keyName, Format format, bool header) {
    switch (format) {
        case Format::kJson:
            PrintJson(EventJson(event, keyName));
            return;
        case Format::kCsv:
            if (header) PrintCsvRow(kCsvHeading);
            PrintCsvRow(CsvRow(event, keyName));
            return;
        case Format::kTable: {
            std::vector<Row> rows;
            if (header) rows.push_back(kTableHeading);
            rows.push_back(TableRow(event));
            PrintTableRows(rows);
            return;
        }
        case Format::kList:
        default:
            PrintBlock(event, keyName);
            return;
    }
}

// Only keys that do not run make the result false; notes about oddly named keys are printed but do
// not count. With no keys at all it reports 0 events and returns true.
bool PrintValidation(SchedulerKeyReader& schedule) {
    for (const std::string& line : NoteLines(schedule)) std::printf("%s\n", line.c_str());
    const int runs = schedule.Events().GetCount();
    const size_t notRun = schedule.UnreadableKeys().size();
    if (notRun == 0) {
        std::printf("The engine runs every key: %d event%s.\n", runs, runs == 1 ? "" : "s");
    } else {
        // The noun and verb endings follow the counts: 2 keys and 1 event give "2 keys the engine
        // never runs; 1 event runs."
        std::printf("%zu key%s the engine never runs; %d event%s.\n", notRun,
                    notRun == 1 ? "" : "s", runs, runs == 1 ? " runs" : "s run");
    }
    std::printf("%s\n", SettingText(schedule.IdleSetting()).c_str());
    return notRun == 0;
}

// The registry texts have to become UTF-8 here, because the JSON library throws when it dumps a
// string that is not valid UTF-8. The nested pairs form an object whose members keep this order.
nlohmann::ordered_json EventJson(ScheduleEvent& event, const std::string& keyName) {
    const __time64_t last = event.lastrun().GetTime();
    return {{"number", event.uniqueID()},
            {"key", programs::AnsiToUtf8(keyName)},
            {"description", programs::AnsiToUtf8(Text(event.description()))},
            {"problem", programs::AnsiToUtf8(Text(event.problem()))},
            {"nextRun", TimeJson(event.nextrun().GetTime())},
            {"lastRun", last == 0 ? nlohmann::ordered_json(nullptr) : TimeJson(last)},
            {"period", event.period()},
            {"periodText", programs::FormatPeriod(event.period())},
            {"executeIfPast", event.executeifpast()}};
}

nlohmann::ordered_json ScheduleJson(SchedulerKeyReader& schedule) {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    Schedule& list = schedule.Events();
    for (int i = 0; i < list.GetCount(); ++i) {
        ScheduleEvent* event = list.GetEvent(i);
        events.push_back(EventJson(*event, schedule.KeyOf(event->uniqueID())));
    }
    nlohmann::ordered_json unreadable = nlohmann::ordered_json::array();
    for (const auto& entry : schedule.UnreadableKeys()) {
        unreadable.push_back(
            {{"key", programs::AnsiToUtf8(entry.keyName)},
             {"number", entry.number},
             {"status",
              entry.kind == SchedulerKeyReader::Unreadable::kSkipped ? "skipped" : "unreadable"},
             {"reason", programs::AnsiToUtf8(entry.reason)}});
    }
    const auto& setting = schedule.IdleSetting();
    nlohmann::ordered_json settingJson = {
        {"state", setting.state == SchedulerKeyReader::Setting::kPresent    ? "present"
                  : setting.state == SchedulerKeyReader::Setting::kUnusable ? "unusable"
                                                                            : "absent"}};
    // The number is given whenever stored4 is set, even for an unusable setting: a stored -5
    // yields state "unusable" with seconds -5. Otherwise seconds is null, so a reader can tell "no
    // number" from 0.
    settingJson["seconds"] = setting.stored4 ? nlohmann::ordered_json(setting.seconds)
                                             : nlohmann::ordered_json(nullptr);
    if (setting.state == SchedulerKeyReader::Setting::kUnusable) {
        settingJson["reason"] = setting.reason;
    }
    return {{"events", events}, {"unreadable", unreadable}, {"setting", settingJson}};
}

std::string JsonText(const nlohmann::ordered_json& value) { return value.dump(2) + "\n"; }

void PrintJson(const nlohmann::ordered_json& value) {
    std::fputs(JsonText(value).c_str(), stdout);
}

}  // namespace schedulereport
