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

std::string Text(const CString& text) { return std::string(static_cast<const char*>(text)); }

std::string LastRunText(__time64_t time) {
    return time == 0 ? std::string("never") : programs::FormatLocal(time);
}

nlohmann::ordered_json TimeJson(__time64_t time) {
    return {{"seconds", time},
            {"utc", programs::FormatIsoUtc(time)},
            {"local", programs::FormatIsoLocal(time)}};
}

std::string ExecuteIfPastText(int flag) {
    if (flag == 0) return "no";
    if (flag == 1) return "yes";
    return std::to_string(flag);
}

}  // namespace

std::string SettingText(const SchedulerKeyReader::Setting& setting) {
    switch (setting.state) {
        case SchedulerKeyReader::Setting::kPresent:
            return "Setting: " + std::to_string(setting.seconds) +
                   " seconds (with no events, the engine looks again after this long)";
        case SchedulerKeyReader::Setting::kUnusable:
            return "Setting: " + setting.reason + " (the engine ends when it next idles)";
        case SchedulerKeyReader::Setting::kAbsent:
        default:
            return "Setting: not set (the engine ends when it next idles)";
    }
}

void PrintTable(SchedulerKeyReader& schedule) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Event", "Next run", "Last run", "Period", "If past", "Description",
                    "Problem"});
    Schedule& events = schedule.Events();
    for (int i = 0; i < events.GetCount(); ++i) {
        ScheduleEvent* event = events.GetEvent(i);
        rows.push_back({std::to_string(event->uniqueID()),
                        programs::FormatLocal(event->nextrun().GetTime()),
                        LastRunText(event->lastrun().GetTime()),
                        programs::FormatPeriod(event->period()),
                        ExecuteIfPastText(event->executeifpast()), Text(event->description()),
                        Text(event->problem())});
    }
    if (rows.size() == 1) {
        std::printf("No events are scheduled.\n");
    } else {
        std::vector<size_t> widths(rows[0].size(), 0);
        for (const auto& row : rows) {
            for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
        }
        for (const auto& row : rows) {
            std::string line;
            for (size_t c = 0; c < row.size(); ++c) {
                line += row[c];
                if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
            }
            std::printf("%s\n", line.c_str());
        }
    }
    for (const auto& entry : schedule.UnreadableKeys()) {
        std::printf("Not run: key \"%s\": %s\n", entry.keyName.c_str(), entry.reason.c_str());
    }
    std::printf("%s\n", SettingText(schedule.IdleSetting()).c_str());
}

nlohmann::ordered_json EventJson(ScheduleEvent& event) {
    return {{"number", event.uniqueID()},
            {"description", programs::AnsiToUtf8(Text(event.description()))},
            {"problem", programs::AnsiToUtf8(Text(event.problem()))},
            {"nextRun", TimeJson(event.nextrun().GetTime())},
            {"lastRun", TimeJson(event.lastrun().GetTime())},
            {"period", event.period()},
            {"periodText", programs::FormatPeriod(event.period())},
            {"executeIfPast", event.executeifpast()}};
}

nlohmann::ordered_json ScheduleJson(SchedulerKeyReader& schedule) {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    Schedule& list = schedule.Events();
    for (int i = 0; i < list.GetCount(); ++i) events.push_back(EventJson(*list.GetEvent(i)));
    nlohmann::ordered_json unreadable = nlohmann::ordered_json::array();
    for (const auto& entry : schedule.UnreadableKeys()) {
        unreadable.push_back({{"key", programs::AnsiToUtf8(entry.keyName)},
                              {"reason", programs::AnsiToUtf8(entry.reason)}});
    }
    const auto& setting = schedule.IdleSetting();
    nlohmann::ordered_json settingJson = {
        {"state", setting.state == SchedulerKeyReader::Setting::kPresent    ? "present"
                  : setting.state == SchedulerKeyReader::Setting::kUnusable ? "unusable"
                                                                            : "absent"}};
    settingJson["seconds"] = setting.state == SchedulerKeyReader::Setting::kPresent
                                 ? nlohmann::ordered_json(setting.seconds)
                                 : nlohmann::ordered_json(nullptr);
    if (setting.state == SchedulerKeyReader::Setting::kUnusable) {
        settingJson["reason"] = setting.reason;
    }
    return {{"events", events}, {"unreadable", unreadable}, {"setting", settingJson}};
}

void PrintEvent(ScheduleEvent& event) {
    std::printf("Event %d\n", event.uniqueID());
    std::printf("  Description:      %s\n", Text(event.description()).c_str());
    std::printf("  Problem:          %s\n", Text(event.problem()).c_str());
    std::printf("  Next run:         %s\n", programs::FormatLocal(event.nextrun().GetTime()).c_str());
    std::printf("  Last run:         %s\n", LastRunText(event.lastrun().GetTime()).c_str());
    std::printf("  Period:           %s (%d seconds)\n",
                programs::FormatPeriod(event.period()).c_str(), event.period());
    std::printf("  Execute If Past:  %s\n", ExecuteIfPastText(event.executeifpast()).c_str());
}

void PrintJson(const nlohmann::ordered_json& value) { std::printf("%s\n", value.dump(2).c_str()); }

}  // namespace schedulereport
