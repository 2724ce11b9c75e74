#include "EventLogSnapshot.h"

#include "EventLogFileLock.h"
#include "EventLogPaths.h"
#include "EventLogPendingFiles.h"
#include "EventLogRewriteCopy.h"
#include "mendwell/UniqueHandle.h"

EventLogSnapshot::Outcome EventLogSnapshot::Read(const char* path, std::string& bytes, DWORD lockWaitMs) {
    bytes.clear();
    m_error = ERROR_SUCCESS;
    EventLogFileLock lock(path, lockWaitMs);
    if (!lock.Held() && lock.Error() == ERROR_TIMEOUT) {
        m_error = ERROR_TIMEOUT;
        return kBusy;
    }
    mendwell::UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        m_error = GetLastError();
        return EventLogPaths::IsGone(m_error) ? kMissing : kFailed;
    }
    // An in-place rewrite that a crash or a full disk cut short leaves the file half
    // overwritten and the new contents whole in its copy, until a writer finishes it: those
    // contents are the log's.
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path, false);
    if (!copy.empty()) {
        std::string rewritten;
        if (EventLogRewriteCopy::Read(copy.c_str(), rewritten) == EventLogRewriteCopy::kWhole) {
            bytes.swap(rewritten);
            return kRead;
        }
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
        m_error = size.QuadPart > 0x7FFFFFFF ? ERROR_FILE_TOO_LARGE : GetLastError();
        return kFailed;
    }
    std::string read(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < read.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(read.size() - done < (1u << 20) ? read.size() - done : (1u << 20));
        if (!ReadFile(file.get(), &read[done], want, &got, nullptr)) {
            m_error = GetLastError();
            return kFailed;
        }
        if (got == 0) break;
        done += got;
    }
    // Another program changed its length meanwhile (no log does so under the lock): what was
    // there is what was read.
    read.resize(done);
    bytes.swap(read);
    return kRead;
}
