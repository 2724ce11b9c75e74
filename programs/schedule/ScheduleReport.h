#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "SchedulerKeyReader.h"

// How the schedule editor shows events: a table, CSV or one block per event for people and
// spreadsheets, JSON for scripts (and for import: `list --json` and `export` give the same
// document). Texts come from the registry in the ANSI code page: the text forms print them as
// they are, JSON carries them as UTF-8. Times are local (the Windows time zone) with their UTC
// offset in the text forms; JSON gives each as seconds since 1970, ISO 8601 UTC and ISO 8601
// local. A last run of 0 (1970-01-01T00:00:00Z) means the event has not run yet: "never" in
// the text forms, empty in CSV, null in JSON.
namespace schedulereport {

enum class Format { kTable, kCsv, kList, kJson };

// Reads "table", "csv", "list" or "json"; false for anything else.
bool ParseFormat(const std::string& text, Format& format);

// Every event that runs, in the engine's order, then the keys the engine does not run with
// their reasons, then the idle setting. `header` false leaves out the table's or the CSV's
// heading line. CSV gives the event rows alone on standard output and the notes on standard
// error, so that the output is CSV and nothing else.
void PrintSchedule(SchedulerKeyReader& schedule, Format format, bool header);
nlohmann::ordered_json ScheduleJson(SchedulerKeyReader& schedule);

// One event, read from the key `keyName`.
void PrintEvent(ScheduleEvent& event, const std::string& keyName, Format format, bool header);
nlohmann::ordered_json EventJson(ScheduleEvent& event, const std::string& keyName);

// Prints what validate says: one line per key the engine does not run, a note per event
// whose key is not named by its number, and a closing line. true when every key runs.
bool PrintValidation(SchedulerKeyReader& schedule);

// One line about the idle setting, e.g. "Setting: 60 seconds (the engine idles ...)".
std::string SettingText(const SchedulerKeyReader::Setting& setting);

// JSON, indented, with a final line end.
std::string JsonText(const nlohmann::ordered_json& value);
void PrintJson(const nlohmann::ordered_json& value);

}  // namespace schedulereport
