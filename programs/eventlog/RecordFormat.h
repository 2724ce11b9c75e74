#pragma once

#include <string>
#include <vector>

#include "EventObject.h"

// The three forms in which the viewer prints records, oldest first. Texts are the bytes the
// file holds, in the system's ANSI code page: the text and CSV forms print them unchanged,
// JSON converts them to UTF-8.
//
//  text  one block per record: its number in the file, then one labelled line per field; a
//        text with line breaks continues on indented lines.
//  json  {"file", "recordCount" (in the file), "records": [{"record", "timeDate", "time"
//        (ISO 8601 UTC from the time/date text, or null when the text is not a time),
//        "eventType", "description", "moreInfo", "question"/"action"/"problem": {"id",
//        "category", "number"}}]}
//  csv   RFC 4180: a header line, one line per record, CRLF line ends; a field that holds a
//        comma, a quote, a CR or an LF is quoted, its quotes doubled. Standard output is put
//        into binary mode for it, so line breaks inside fields stay as the file holds them.
namespace recordformat {

struct Selected {
    int number;  // 1 for the first record of the file
    EventObject* record;
};

void PrintText(const std::vector<Selected>& records);
void PrintJson(const std::string& path, int recordCount, const std::vector<Selected>& records);
void PrintCsv(const std::vector<Selected>& records);

// One CSV field as RFC 4180 writes it.
std::string CsvField(const std::string& text);

}  // namespace recordformat
