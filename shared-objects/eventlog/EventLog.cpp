#include "EventLog.h"

#include <cstring>

#include "FileReplacement.h"
#include "Registry.h"
#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"

namespace {

const char kBasePath[] = "Software\\Tarvel\\Mendwell\\";
const char kKeyName[] = "Context_EventLog";
const char kValueName[] = "EventLog_Location";
const char kDefaultLocation[] = "C:\\EventLog.dat";
const int kLocationBufferSize = 261;
const UINT kArchiveBufferSize = 4096;

// Renames an unreadable log file to "<path>.unreadable" (or ".unreadable.2", ...) so that it is
// kept for inspection and the next write does not overwrite it. Best effort: when no name can
// be had, the file stays where it is.
void SetAsideUnreadableFile(const CString& path) {
    CString aside = path + ".unreadable";
    for (int n = 2; n <= 1000; ++n) {
        if (MoveFileExA(path, aside, MOVEFILE_WRITE_THROUGH)) return;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return;
        aside.Format("%s.unreadable.%d", static_cast<const char*>(path), n);
    }
}

}  // namespace

EventLog::EventLog() {
    GetEventLogLocation();
    bool unreadable = false;
    try {
        ReadSelf();
    } catch (CArchiveException* e) {
        e->Delete();
        unreadable = true;
    } catch (CFileException* e) {
        e->Delete();
        unreadable = true;
    }
    if (unreadable) {
        m_eventList.Clear();
        SetAsideUnreadableFile(m_location);
    }
}

EventLog::EventLog(EventLog& source) { *this = source; }

EventLog& EventLog::operator=(EventLog& source) {
    if (this != &source) {
        m_eventList = source.m_eventList;
        m_location = source.m_location;
    }
    return *this;
}

EventLog::~EventLog() {
    // An exception leaving a destructor ends the process; the previous file is intact after
    // any failed write, so dropping the error loses nothing that was on the disk.
    try {
        WriteSelf();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

int EventLog::Add(EventObject& record) {
    m_eventList.AddTail(&record);
    return 1;
}

int EventLog::Clear() { return m_eventList.Clear(); }

int EventLog::WriteSelf() {
    FileReplacement replacement;
    if (!replacement.Begin(m_location)) return 0;

    CArchive ar(&replacement.File(), CArchive::store, kArchiveBufferSize);
    try {
        if (m_eventList.GetCount() > kTrimThreshold) m_eventList.ReduceList();
        // An empty list writes nothing at all: an empty log is a zero-length file.
        if (!m_eventList.IsEmpty()) m_eventList.Serialize(ar);
        ar.Close();
    } catch (...) {
        ar.Abort();
        throw;
    }
    replacement.Commit();
    return 1;
}

int EventLog::ReadSelf() {
    CFile file;
    if (!file.Open(m_location, CFile::modeRead | CFile::shareExclusive)) return 0;
    if (file.GetLength() == 0) {
        file.Close();
        return 0;
    }
    CArchive ar(&file, CArchive::load, kArchiveBufferSize);
    try {
        m_eventList.Serialize(ar);
        // The file is the list and nothing else: bytes after the counted records mean a
        // count or a record that does not say what the writer meant, so the file is refused
        // rather than silently shortened by the next write.
        BYTE extra = 0;
        if (ar.Read(&extra, 1) != 0)
            AfxThrowArchiveException(CArchiveException::genericException, m_location);
        ar.Close();
    } catch (...) {
        ar.Abort();
        throw;
    }
    file.Close();
    return 1;
}

void EventLog::GetEventLogLocation() {
    Registry key(kKeyName, HKEY_CURRENT_USER, kBasePath);
    unsigned char buffer[kLocationBufferSize];
    int stored = key.GetValue(kValueName, buffer, sizeof buffer);
    if (stored == -1) {
        m_location = kDefaultLocation;
        key.SetValue(kValueName, REG_SZ, reinterpret_cast<const unsigned char*>(kDefaultLocation),
                     sizeof kDefaultLocation);
    } else if (stored > 0 && stored <= kLocationBufferSize) {
        const char* text = reinterpret_cast<const char*>(buffer);
        m_location = CString(text, static_cast<int>(strnlen(text, static_cast<size_t>(stored))));
    } else {
        m_location = kDefaultLocation;
    }
}

CString& EventLog::EventLogLocation() { return m_location; }

CString& EventLog::EventLogLocation(CString& location) {
    m_location = location;
    return m_location;
}

EventObject_List& EventLog::GetEventList() { return m_eventList; }

int EventLog::DataToOld() { return 0; }
