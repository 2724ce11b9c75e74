#include "EventFileReader.h"

#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"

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
    CFile file;
    CFileException openFault;
    // Others may read too, nobody may write while this reads: the records come from one
    // version of the file.
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &openFault)) {
        m_openError = MessageOf(openFault);
        return kCannotOpen;
    }
    try {
        m_length = file.GetLength();
        if (m_length == 0) return kRead;  // an empty log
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
