#include "EventFileReader.h"

#include <windows.h>

#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"
#include "EventLogFileLock.h"
#include "EventLogSnapshot.h"
#include "mendwell/UniqueHandle.h"

namespace {

// The log's archive buffer, so that reading takes the same path through the archive.
const int kArchiveBufferSize = 4096;

std::string MessageOf(const CException& e) {
    char text[512] = {};
    e.GetErrorMessage(text, sizeof text);
    return text;
}

}  // namespace

const char* EventFileReader::CauseName(int cause) {
    switch (cause) {
        case CArchiveException::none: return "none";
        case CArchiveException::genericException: return "genericException";
        case CArchiveException::readOnly: return "readOnly";
        case CArchiveException::endOfFile: return "endOfFile";
        case CArchiveException::writeOnly: return "writeOnly";
        case CArchiveException::badIndex: return "badIndex";
        case CArchiveException::badClass: return "badClass";
        case CArchiveException::badSchema: return "badSchema";
        default: return "unknown";
    }
}

EventFileReader::Outcome EventFileReader::ReadRecords(CFile& file, EventObject_List& records,
                                                      int bufferSize) {
    CArchive ar(&file, CArchive::load, bufferSize);
    try {
        records.Serialize(ar);
        ar.Flush();  // the file's position is now the archive's: the end of the records
        const ULONGLONG end = file.GetPosition();
        if (end < m_length) {
            ar.Abort();
            m_fault.cause = CArchiveException::genericException;
            m_fault.causeName = CauseName(m_fault.cause);
            m_fault.message = std::to_string(m_length - end) + " bytes follow the last of the " +
                              std::to_string(records.GetCount()) + " records";
            m_fault.offset = end;
            m_fault.wholeRecords = records.GetCount();
            m_fault.exactOffset = true;
            return kMalformed;
        }
        ar.Close();
    } catch (CArchiveException* e) {
        m_fault.cause = e->m_cause;
        m_fault.causeName = CauseName(e->m_cause);
        m_fault.message = MessageOf(*e);
        e->Delete();
        ar.Abort();
        // Exact only when the archive reads no byte ahead of what it has used (a one-byte
        // buffer): then the file's position is where the archive stopped.
        m_fault.offset = file.GetPosition();
        m_fault.wholeRecords = records.GetCount();
        m_fault.exactOffset = bufferSize == 1;
        return kMalformed;
    }
    return kRead;
}

EventFileReader::Outcome EventFileReader::Read(const std::string& path,
                                               EventObject_List& records) {
    std::string bytes;
    EventLogSnapshot snapshot;
    const EventLogSnapshot::Outcome taken = snapshot.Read(path.c_str(), bytes, EventLogFileLock::kViewerWaitMs);
    if (taken != EventLogSnapshot::kRead) {
        m_openError = path + ": " + SnapshotError(taken, snapshot.Error());
        return kCannotOpen;
    }
    return Parse(bytes, records, path);
}

std::string EventFileReader::SnapshotError(int outcome, unsigned long error) {
    if (outcome == EventLogSnapshot::kBusy) {
        return "other programs kept writing the file for more than " +
               std::to_string(EventLogFileLock::kViewerWaitMs / 1000) + " s";
    }
    char text[512] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                        sizeof text, nullptr)) {
        return "error " + std::to_string(error);
    }
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

namespace {

// `text` with every spelling of the private copy's name (the archive names the file it reads)
// replaced by the name of the file the bytes came from.
void NameTheSource(std::string& text, const char* copy, const std::string& source) {
    if (source.empty()) return;
    const std::string from(copy);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + source.size()))
        text.replace(at, from.size(), source);
}

}  // namespace

EventFileReader::Outcome EventFileReader::Parse(const std::string& bytes, EventObject_List& records,
                                                const std::string& source) {
    m_length = bytes.size();
    if (m_length == 0) return kRead;  // an empty log
    // The archive reads from a file: the copy goes to a private temporary file, which is
    // removed when reading is done.
    char folder[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "mwv", 0, name)) {
        m_openError = "cannot make a temporary file for reading";
        return kCannotOpen;
    }
    struct Removal {
        const char* path;
        ~Removal() { DeleteFileA(path); }
    } removal{name};
    {
        mendwell::UniqueFile copy(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_TEMPORARY, nullptr));
        DWORD written = 0;
        if (!copy || !WriteFile(copy.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            m_openError = "cannot write a temporary file for reading";
            return kCannotOpen;
        }
    }
    CFile file;
    CFileException openFault;
    if (!file.Open(name, CFile::modeRead | CFile::shareExclusive, &openFault)) {
        m_openError = MessageOf(openFault);
        return kCannotOpen;
    }
    struct Naming {
        EventFileReader& reader;
        const char* copy;
        const std::string& source;
        ~Naming() {
            NameTheSource(reader.m_fault.message, copy, source);
            NameTheSource(reader.m_openError, copy, source);
        }
    } naming{*this, name, source};
    try {
        const Outcome outcome = ReadRecords(file, records, kArchiveBufferSize);
        if (outcome != kMalformed || m_fault.exactOffset) {
            return outcome;
        }
        // The first reading read ahead, so its position says little: read again with a
        // one-byte buffer, which stops at the same fault with the file at the exact byte.
        const Fault first = m_fault;
        EventObject_List scratch;
        file.SeekToBegin();
        if (ReadRecords(file, scratch, 1) == kMalformed) {
            m_fault.wholeRecords = first.wholeRecords;
        } else {
            m_fault = first;
        }
        return kMalformed;
    } catch (CFileException* e) {
        m_openError = MessageOf(*e);
        e->Delete();
        return kCannotOpen;
    }
}
