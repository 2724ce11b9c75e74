#pragma once

#include <nlohmann/json.hpp>

#include "SchedulerKeyReader.h"

// How the schedule editor shows events: a table or one event as text for people, JSON for
// scripts. Texts come from the registry in the ANSI code page: the text forms print them as
// they are, JSON carries them as UTF-8. Times are local with their UTC offset in the text
// forms; JSON gives each as seconds since 1970, ISO 8601 UTC and ISO 8601 local. A last run
// of 0 (1970-01-01T00:00:00Z) means the event has not run yet.
namespace schedulereport {

// Every readable event in the engine's order, then the keys the engine would leave out with
// their reasons, then the idle setting.
void PrintTable(SchedulerKeyReader& schedule);
nlohmann::ordered_json ScheduleJson(SchedulerKeyReader& schedule);

void PrintEvent(ScheduleEvent& event);
nlohmann::ordered_json EventJson(ScheduleEvent& event);

// One line about the idle setting, e.g. "Setting: 60 seconds (the engine idles ...)".
std::string SettingText(const SchedulerKeyReader::Setting& setting);

// Writes JSON, indented, with a final line end.
void PrintJson(const nlohmann::ordered_json& value);

}  // namespace schedulereport
