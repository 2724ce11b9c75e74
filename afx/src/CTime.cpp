#include "afx/CTime.h"

#include <cstring>

namespace {

// The breakdown buffer behind GetLocalTm(nullptr) and GetGmtTm(nullptr): one per thread, as
// the runtime's own localtime keeps one, so that threads do not overwrite each other's result.
thread_local struct tm t_tmBuffer;

bool ToLocal(__time64_t time, struct tm* out) { return _localtime64_s(out, &time) == 0; }

bool ToGmt(__time64_t time, struct tm* out) { return _gmtime64_s(out, &time) == 0; }

// strftime into a growing buffer. strftime reports 0 both for "did not fit" and for a format
// it rejects, so the buffer grows only up to a bound that any valid format fits comfortably
// (no conversion yields more than a few dozen characters). Raises CMemoryException* when no
// buffer can be had, as every CString operation does.
CString FormatTm(const char* format, const struct tm& tm) {
    CString text;
    if (!format || !*format) return text;
    const size_t length = std::strlen(format);
    const size_t limit = length < 65536 ? 256 + 128 * length : size_t{1} << 24;
    for (size_t size = 128; size <= limit; size *= 2) {
        char* buffer = text.GetBuffer(static_cast<int>(size));
        size_t written = std::strftime(buffer, size + 1, format, &tm);
        text.ReleaseBuffer(static_cast<int>(written));
        if (written > 0) return text;
    }
    return text;
}

}  // namespace

CTime CTime::GetCurrentTime() { return CTime(_time64(nullptr)); }

CTime::CTime() : m_time(0) {}

CTime::CTime(__time64_t time) : m_time(time) {}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = dst;
    m_time = _mktime64(&local);  // -1 when the runtime cannot convert it
}

__time64_t CTime::GetTime() const { return m_time; }

int CTime::GetYear() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_year + 1900 : 0;
}

int CTime::GetMonth() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_mon + 1 : 0;
}

int CTime::GetDay() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_mday : 0;
}

int CTime::GetHour() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_hour : 0;
}

int CTime::GetMinute() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_min : 0;
}

int CTime::GetSecond() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_sec : 0;
}

int CTime::GetDayOfWeek() const {
    struct tm local;
    return ToLocal(m_time, &local) ? local.tm_wday + 1 : 0;
}

struct tm* CTime::GetLocalTm(struct tm* tm) const {
    struct tm result;
    if (!ToLocal(m_time, &result)) return nullptr;
    struct tm* target = tm ? tm : &t_tmBuffer;
    *target = result;
    return target;
}

struct tm* CTime::GetGmtTm(struct tm* tm) const {
    struct tm result;
    if (!ToGmt(m_time, &result)) return nullptr;
    struct tm* target = tm ? tm : &t_tmBuffer;
    *target = result;
    return target;
}

CString CTime::Format(const char* format) const {
    struct tm local;
    return ToLocal(m_time, &local) ? FormatTm(format, local) : CString();
}

CString CTime::FormatGmt(const char* format) const {
    struct tm utc;
    return ToGmt(m_time, &utc) ? FormatTm(format, utc) : CString();
}

CTime CTime::operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }

CTime CTime::operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }

CTimeSpan CTime::operator-(CTime time) const { return CTimeSpan(m_time - time.m_time); }

CTime& CTime::operator+=(CTimeSpan span) {
    m_time += span.GetTimeSpan();
    return *this;
}

CTime& CTime::operator-=(CTimeSpan span) {
    m_time -= span.GetTimeSpan();
    return *this;
}

bool CTime::operator==(CTime time) const { return m_time == time.m_time; }
bool CTime::operator!=(CTime time) const { return m_time != time.m_time; }
bool CTime::operator<(CTime time) const { return m_time < time.m_time; }
bool CTime::operator>(CTime time) const { return m_time > time.m_time; }
bool CTime::operator<=(CTime time) const { return m_time <= time.m_time; }
bool CTime::operator>=(CTime time) const { return m_time >= time.m_time; }
