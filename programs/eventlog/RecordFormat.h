#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EventObject.h"

// The forms in which the viewer gives records. Every function returns the bytes to write;
// none prints. Texts are the bytes the file holds, in the system's ANSI code page: the text
// and CSV forms keep them unchanged, JSON converts them to UTF-8.
//
//  text  one block per record: its number in the file, then one labelled line per field; a
//        text with line breaks continues on indented lines. Lines end in "\n".
//  json  {"file", "recordCount" (in the file), "wellFormed", ["fault"], "records": [{"record",
//        "timeDate", "time" (ISO 8601 UTC from the time/date text, or null when the text is
//        not a time), "eventType", "description", "moreInfo", "question"/"action"/"problem":
//        {"id", "category", "number"}}]}. Followed records are the same objects, one per line.
//  csv   RFC 4180: a header line, one line per record, CRLF line ends; a field that holds a
//        comma, a quote, a CR or an LF is quoted, its quotes doubled.
namespace recordformat {

struct Selected {
    int number;  // 1 for the first record of the file as it was read
    EventObject* record;
};

// Where reading a damaged file stopped, for the JSON document.
struct ReadFault {
    bool present = false;
    std::string cause;
    unsigned long long offset = 0;
    int wholeRecords = 0;
};

// One record's block, its blank line after it included.
std::string TextBlock(const Selected& selected);
// Every block, or "No records.\n" when there are none.
std::string Text(const std::vector<Selected>& records);

nlohmann::ordered_json JsonRecord(const Selected& selected);
// The whole document, indented, with a final line break.
std::string JsonDocument(const std::string& path, int recordCount, const ReadFault& fault,
                         const std::vector<Selected>& records);
// One record as one line of JSON (no line break inside it), with its line break.
std::string JsonLine(const Selected& selected);

std::string CsvHeader();
std::string CsvRow(const Selected& selected);
std::string Csv(const std::vector<Selected>& records);

// One CSV field as RFC 4180 writes it.
std::string CsvField(const std::string& text);

}  // namespace recordformat
