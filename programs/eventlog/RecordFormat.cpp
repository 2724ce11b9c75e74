#include "RecordFormat.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "programs/CodePageText.h"
#include "programs/TimeText.h"

namespace recordformat {

namespace {

std::string Text(const CString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}

// The identifier's text as category and number make it: ID_Info offers its stored text only
// through GetID, which recomputes it, so a stale stored text is not shown.
std::string IdText(ID_Info& id) {
    ID_Info copy(id);
    return Text(copy.GetID());
}

nlohmann::ordered_json IdentifierJson(ID_Info& id) {
    return {{"id", programs::AnsiToUtf8(IdText(id))},
            {"category", programs::AnsiToUtf8(Text(id.category()))},
            {"number", id.theNumber()}};
}

std::string IdentifierText(ID_Info& id) {
    return IdText(id) + " (category \"" + Text(id.category()) + "\", number " +
           std::to_string(id.theNumber()) + ")";
}

// The record's time as ISO 8601 UTC, or empty when its time/date text is not a time.
std::string TimeUtc(EventObject& record) {
    __time64_t time = 0;
    if (!programs::ParseRecordTimeDate(Text(record.GetTimeDate()), time)) return std::string();
    return programs::FormatIsoUtc(time);
}

void PrintField(const char* label, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\n                ";
        } else {
            out += c;
        }
    }
    std::printf("  %-14s%s\n", label, out.c_str());
}

}  // namespace

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void PrintText(const std::vector<Selected>& records) {
    if (records.empty()) {
        std::printf("No records.\n");
        return;
    }
    for (const Selected& selected : records) {
        EventObject& record = *selected.record;
        std::printf("Record %d\n", selected.number);
        PrintField("Time/date:", Text(record.GetTimeDate()));
        PrintField("Event type:", std::to_string(static_cast<int>(record.GetEventType())));
        PrintField("Description:", Text(record.GetEventObjectDescription()));
        PrintField("More info:", Text(record.GetMoreInfo()));
        Atom_ID_Info& ids = record.GetAtomIDInfo();
        PrintField("Question:", IdentifierText(ids.GetQuestionID()));
        PrintField("Action:", IdentifierText(ids.GetActionID()));
        PrintField("Problem:", IdentifierText(ids.GetProblemID()));
        std::printf("\n");
    }
}

void PrintJson(const std::string& path, int recordCount, const std::vector<Selected>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Selected& selected : records) {
        EventObject& record = *selected.record;
        Atom_ID_Info& ids = record.GetAtomIDInfo();
        const std::string time = TimeUtc(record);
        list.push_back({
            {"record", selected.number},
            {"timeDate", programs::AnsiToUtf8(Text(record.GetTimeDate()))},
            {"time", time.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(time)},
            {"eventType", static_cast<int>(record.GetEventType())},
            {"description", programs::AnsiToUtf8(Text(record.GetEventObjectDescription()))},
            {"moreInfo", programs::AnsiToUtf8(Text(record.GetMoreInfo()))},
            {"question", IdentifierJson(ids.GetQuestionID())},
            {"action", IdentifierJson(ids.GetActionID())},
            {"problem", IdentifierJson(ids.GetProblemID())},
        });
    }
    const nlohmann::ordered_json document = {
        {"file", programs::AnsiToUtf8(path)}, {"recordCount", recordCount}, {"records", list}};
    std::printf("%s\n", document.dump(2).c_str());
}

void PrintCsv(const std::vector<Selected>& records) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string out =
        "record,time_date,time_utc,event_type,description,more_info,question_id,"
        "question_category,question_number,action_id,action_category,action_number,"
        "problem_id,problem_category,problem_number\r\n";
    for (const Selected& selected : records) {
        EventObject& record = *selected.record;
        Atom_ID_Info& ids = record.GetAtomIDInfo();
        std::string line = std::to_string(selected.number);
        line += "," + CsvField(Text(record.GetTimeDate()));
        line += "," + TimeUtc(record);
        line += "," + std::to_string(static_cast<int>(record.GetEventType()));
        line += "," + CsvField(Text(record.GetEventObjectDescription()));
        line += "," + CsvField(Text(record.GetMoreInfo()));
        for (ID_Info* id : {&ids.GetQuestionID(), &ids.GetActionID(), &ids.GetProblemID()}) {
            line += "," + CsvField(IdText(*id));
            line += "," + CsvField(Text(id->category()));
            line += "," + std::to_string(id->theNumber());
        }
        out += line + "\r\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace recordformat
