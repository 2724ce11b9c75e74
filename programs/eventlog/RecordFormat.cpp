/*
 * Turns selected records into text, JSON or CSV, each returned as a string for the caller to
 * write. Each form has a function for one record and one that joins a whole list from it, so a
 * record given alone carries the same fields as in a list. The identifiers of all three forms go
 * through IdText. JSON and CSV add a UTC time worked out by TimeUtc, while the text form shows
 * only the stored time/date text.
 */
#include "RecordFormat.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "programs/CodePageText.h"
#include "programs/TimeText.h"

namespace recordformat {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
std::string Text(const CString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}

// The identifier's text as category and number make it: ID_Info offers its stored text only
// through GetID, which recomputes it, so a stale stored text is not shown.
std::string IdText(ID_Info& id) {
    // GetID is called on a copy, so the record's own identifier is left as it was read.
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
    // The empty string is the sign for "not a time": JsonRecord turns it into null, CsvRow into an
    // empty field.
    if (!programs::ParseRecordTimeDate(Text(record.GetTimeDate()), time)) return std::string();
    return programs::FormatIsoUtc(time);
}

// A labelled line; line breaks inside the text continue on indented lines.
std::string Field(const char* label, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, so the LF is skipped here; a CR or an LF alone also
            // starts a new line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // The 16 spaces match the label column below, two spaces and a label padded to 14, so
            // continued text lines up with the first line.
            out += "\n                ";
        } else {
            out += c;
        }
    }
    char labelText[32];
    std::snprintf(labelText, sizeof labelText, "  %-14s", label);
    return labelText + out + "\n";
}

}  // namespace

// A field without special characters is returned as it is. Otherwise it is wrapped in quotes and
// each inner quote is written twice: a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string TextBlock(const Selected& selected) {
    EventObject& record = *selected.record;
    Atom_ID_Info& ids = record.GetAtomIDInfo();
    // The last field already ends its own line, so the line break added at the end makes the blank
    // line between blocks.
    return "Record " + std::to_string(selected.number) + "\n" +
           Field("Time/date:", Text(record.GetTimeDate())) +
           Field("Event type:", std::to_string(static_cast<int>(record.GetEventType()))) +
           Field("Description:", Text(record.GetEventObjectDescription())) +
           Field("More info:", Text(record.GetMoreInfo())) +
           Field("Question:", IdentifierText(ids.GetQuestionID())) +
           Field("Action:", IdentifierText(ids.GetActionID())) +
           Field("Problem:", IdentifierText(ids.GetProblemID())) + "\n";
}

std::string Text(const std::vector<Selected>& records) {
    if (records.empty()) return "No records.\n";
    std::string out;
    for (const Selected& selected : records) out += TextBlock(selected);
    return out;
}

nlohmann::ordered_json JsonRecord(const Selected& selected) {
    EventObject& record = *selected.record;
    Atom_ID_Info& ids = record.GetAtomIDInfo();
    // The original text is given as "timeDate" in any case, so a record whose time cannot be
    // parsed still shows what the file holds.
    const std::string time = TimeUtc(record);
    return {
        {"record", selected.number},
        {"timeDate", programs::AnsiToUtf8(Text(record.GetTimeDate()))},
        {"time", time.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(time)},
        {"eventType", static_cast<int>(record.GetEventType())},
        {"description", programs::AnsiToUtf8(Text(record.GetEventObjectDescription()))},
        {"moreInfo", programs::AnsiToUtf8(Text(record.GetMoreInfo()))},
        {"question", IdentifierJson(ids.GetQuestionID())},
        {"action", IdentifierJson(ids.GetActionID())},
        {"problem", IdentifierJson(ids.GetProblemID())},
    };
}

// `recordCount` is the caller's figure for the file and may be larger than the number of records
// listed, as filters may have left some out.
std::string JsonDocument(const std::string& path, int recordCount, const ReadFault& fault,
                         const std::vector<Selected>& records) {
    // Made an array from the start, so an empty selection gives [] where a default JSON value
    // would give null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Selected& selected : records) list.push_back(JsonRecord(selected));
    nlohmann::ordered_json document = {{"file", programs::AnsiToUtf8(path)},
                                       {"recordCount", recordCount},
                                       {"wellFormed", !fault.present}};
    if (fault.present) {
        document["fault"] = {{"cause", fault.cause},
                             {"offset", fault.offset},
                             {"wholeRecords", fault.wholeRecords}};
    }
    document["records"] = list;
    return document.dump(2) + "\n";
}

// dump without an indent writes no line breaks, and those inside texts are escaped, so one record
// stays on one line.
std::string JsonLine(const Selected& selected) { return JsonRecord(selected).dump() + "\n"; }

// The 15 column names must keep the order in which CsvRow adds its fields: six for the record,
// then three for each identifier.
std::string CsvHeader() {
    return "record,time_date,time_utc,event_type,description,more_info,question_id,"
           "question_category,question_number,action_id,action_category,action_number,"
           "problem_id,problem_category,problem_number\r\n";
}

std::string CsvRow(const Selected& selected) {
    EventObject& record = *selected.record;
    Atom_ID_Info& ids = record.GetAtomIDInfo();
    std::string line = std::to_string(selected.number);
    line += "," + CsvField(Text(record.GetTimeDate()));
    // When there is no time the field is empty but its comma stays, so the later columns do not
    // shift.
    line += "," + TimeUtc(record);
    line += "," + std::to_string(static_cast<int>(record.GetEventType()));
    line += "," + CsvField(Text(record.GetEventObjectDescription()));
    line += "," + CsvField(Text(record.GetMoreInfo()));
    // Pointers are used because a braced list cannot hold references. The order is the header's:
    // question, action, problem.
    for (ID_Info* id : {&ids.GetQuestionID(), &ids.GetActionID(), &ids.GetProblemID()}) {
        line += "," + CsvField(IdText(*id));
        line += "," + CsvField(Text(id->category()));
        line += "," + std::to_string(id->theNumber());
    }
    return line + "\r\n";
}

// The header is written even when no record was selected, so the output then is that line alone.
std::string Csv(const std::vector<Selected>& records) {
    std::string out = CsvHeader();
    for (const Selected& selected : records) out += CsvRow(selected);
    return out;
}

}  // namespace recordformat
