/*
 * Converts between file times, calendar fields and local time by passing through one signed 64-bit
 * tick count, and turns the C library's locale formats into Windows pictures. Whole seconds go to
 * the C library for the calendar and zone rules, while the part below a second is carried around
 * it and added back. The conversions between UTC and local SYSTEMTIMEs reuse the file time
 * functions for range checks and for filling in the result. Failures of the BOOL functions and of
 * GetLocaleInfo set the last error; the two clock readers report none.
 */
#include "platform/win32/WinTime.h"

#include "platform/win32/WinError.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <string>

namespace {

// Ticks from the file time epoch to 1970-01-01. It is a whole number of seconds (11644473600), so
// dividing it by kTicksPerSecond loses nothing.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// Both halves are joined as unsigned 64-bit values, since a 32-bit value cannot be shifted by 32.
// A high half with its top bit set comes out negative.
int64_t Ticks(const FILETIME* t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t->dwHighDateTime) << 32) |
                                t->dwLowDateTime);
}

// The inverse of Ticks; the unsigned cast makes the shift fill with zeros.
void SetTicks(FILETIME* t, int64_t ticks) {
    t->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFF);
    t->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

// Turns a strftime format into the letters of a Windows picture.
std::string PictureFromFormat(const char* format) {
    // Literal characters pass through unchanged, so "%m/%d/%y" becomes "MM/dd/yy". Case matters on
    // both sides: %m is the month and gives MM, %M is the minute and gives mm.
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        // A lone % at the end is copied as text, which also keeps the switch from stepping onto
        // the NUL.
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        // Steps onto the conversion letter here; the loop's own increment then moves past it.
        switch (*++p) {
        case 'd':
            out += "dd";
            break;
        case 'e':
            // %e pads the day with a space rather than a zero, so the picture without a leading
            // zero is the nearest.
            out += "d";
            break;
        case 'm':
            out += "MM";
            break;
        case 'b':
        case 'h':
            out += "MMM";
            break;
        case 'B':
            out += "MMMM";
            break;
        case 'a':
            out += "ddd";
            break;
        case 'A':
            out += "dddd";
            break;
        case 'y':
            out += "yy";
            break;
        case 'Y':
            out += "yyyy";
            break;
        case 'D':
            out += "MM/dd/yy";
            break;
        case 'F':
            out += "yyyy-MM-dd";
            break;
        case 'H':
            out += "HH";
            break;
        case 'k':
            out += "H";
            break;
        case 'I':
            out += "hh";
            break;
        case 'l':
            out += "h";
            break;
        case 'M':
            out += "mm";
            break;
        case 'S':
            out += "ss";
            break;
        case 'p':
        case 'P':
            out += "tt";
            break;
        case 'T':
            out += "HH:mm:ss";
            break;
        case 'R':
            out += "HH:mm";
            break;
        case 'r':
            out += "hh:mm:ss tt";
            break;
        case '%':
            out += '%';
            break;
        default:
            break; // conversions without a picture letter leave nothing
        }
    }
    return out;
}

} // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    // The top bit test keeps the tick count from being negative, so the division and remainder
    // below both round down.
    if (fileTime == nullptr || systemTime == nullptr ||
        (fileTime->dwHighDateTime & 0x80000000u) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ticks = Ticks(fileTime);
    // Divides before subtracting, so that times before 1970 round down too. Half a second before
    // 1970 gives 11644473599 - 11644473600 = -1, and the remainder gives 500 ms: 23:59:59.500.
    int64_t seconds = ticks / kTicksPerSecond - kUnixEpochInFileTime / kTicksPerSecond;
    time_t unixSeconds = static_cast<time_t>(seconds);
    struct tm fields;
    if (gmtime_r(&unixSeconds, &fields) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *systemTime = SYSTEMTIME{static_cast<WORD>(fields.tm_year + 1900),
                             static_cast<WORD>(fields.tm_mon + 1),
                             static_cast<WORD>(fields.tm_wday),
                             static_cast<WORD>(fields.tm_mday),
                             static_cast<WORD>(fields.tm_hour),
                             static_cast<WORD>(fields.tm_min),
                             static_cast<WORD>(fields.tm_sec),
                             static_cast<WORD>((ticks % kTicksPerSecond) / 10000)};
    return TRUE;
}

// The day of the week in the input is neither checked nor used.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (systemTime == nullptr || fileTime == nullptr || systemTime->wMonth < 1 ||
        systemTime->wMonth > 12 || systemTime->wDay < 1 || systemTime->wDay > 31 ||
        systemTime->wHour > 23 || systemTime->wMinute > 59 || systemTime->wSecond > 59 ||
        systemTime->wMilliseconds > 999 || systemTime->wYear < 1601) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // struct tm counts years from 1900 and months from 0, and has no milliseconds; those are added
    // to the ticks at the end.
    struct tm fields = {};
    fields.tm_year = systemTime->wYear - 1900;
    fields.tm_mon = systemTime->wMonth - 1;
    fields.tm_mday = systemTime->wDay;
    fields.tm_hour = systemTime->wHour;
    fields.tm_min = systemTime->wMinute;
    fields.tm_sec = systemTime->wSecond;
    time_t seconds = timegm(&fields);
    // Seconds before 1970 are negative; adding the epoch brings them back to zero or more, as the
    // year is at least 1601.
    SetTicks(fileTime, (static_cast<int64_t>(seconds) * kTicksPerSecond) + kUnixEpochInFileTime +
                           systemTime->wMilliseconds * 10000LL);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (fileTime == nullptr || localFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ticks = Ticks(fileTime);
    time_t seconds =
        static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochInFileTime / kTicksPerSecond);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // tm_gmtoff is the offset east of UTC in seconds at that moment, daylight saving included. At
    // UTC+2 it is 7200, which adds 72000000000 ticks. Only whole seconds are added, so the
    // fraction stays as it was.
    int64_t shifted;
    // A time at the end of the range has no local form.
    if (__builtin_add_overflow(ticks, static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond,
                               &shifted)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetTicks(localFileTime, shifted);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    if (localFileTime == nullptr || fileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t ticks = Ticks(localFileTime);
    const int64_t fraction = ticks % kTicksPerSecond;
    const time_t localSeconds =
        static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochInFileTime / kTicksPerSecond);
    // gmtime_r serves here only to split the local count into fields, with no zone applied; mktime
    // then reads those fields as local time.
    struct tm fields;
    if (gmtime_r(&localSeconds, &fields) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // gmtime_r has set this to 0, which would make mktime take the time as standard time. -1 lets
    // the zone's rules decide.
    fields.tm_isdst = -1;
    // mktime returns -1 both on failure and for the last second before 1970 UTC; errno, cleared
    // first, tells them apart.
    errno = 0;
    const time_t seconds = mktime(&fields);
    int64_t utc;
    // A negative result lies before 1601 and is refused, as is one too large for the tick count.
    if ((seconds == static_cast<time_t>(-1) && errno != 0) ||
        __builtin_mul_overflow(static_cast<int64_t>(seconds) +
                                   kUnixEpochInFileTime / kTicksPerSecond,
                               kTicksPerSecond, &utc) ||
        utc < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetTicks(fileTime, utc + fraction);
    return TRUE;
}

void GetSystemTime(SYSTEMTIME* systemTime) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm universal;
    // Fields and milliseconds come from one clock reading, so they cannot disagree across a
    // second's change.
    gmtime_r(&now.tv_sec, &universal);
    *systemTime = SYSTEMTIME{
        static_cast<WORD>(universal.tm_year + 1900), static_cast<WORD>(universal.tm_mon + 1),
        static_cast<WORD>(universal.tm_wday),        static_cast<WORD>(universal.tm_mday),
        static_cast<WORD>(universal.tm_hour),        static_cast<WORD>(universal.tm_min),
        static_cast<WORD>(universal.tm_sec),         static_cast<WORD>(now.tv_nsec / 1000000)};
}

void GetLocalTime(SYSTEMTIME* systemTime) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    *systemTime = SYSTEMTIME{
        static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
        static_cast<WORD>(local.tm_wday),        static_cast<WORD>(local.tm_mday),
        static_cast<WORD>(local.tm_hour),        static_cast<WORD>(local.tm_min),
        static_cast<WORD>(local.tm_sec),         static_cast<WORD>(now.tv_nsec / 1000000)};
}

BOOL SystemTimeToTzSpecificLocalTime(const void* zone, const SYSTEMTIME* universal,
                                     SYSTEMTIME* local) {
    FILETIME utc;
    FILETIME shifted;
    // The order matters: each step fills what the next one reads, and the first failure stops the
    // chain. The steps also check the two pointers for null, and local is written only when all
    // have succeeded.
    if (zone != nullptr || !SystemTimeToFileTime(universal, &utc) ||
        !FileTimeToLocalFileTime(&utc, &shifted) || !FileTimeToSystemTime(&shifted, local)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const void* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* universal) {
    // Filled only to have the input's pointer and ranges checked; its value is not used.
    FILETIME check;
    if (zone != nullptr || universal == nullptr || !SystemTimeToFileTime(local, &check)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct tm fields = {};
    fields.tm_year = local->wYear - 1900;
    fields.tm_mon = local->wMonth - 1;
    fields.tm_mday = local->wDay;
    fields.tm_hour = local->wHour;
    fields.tm_min = local->wMinute;
    fields.tm_sec = local->wSecond;
    fields.tm_isdst = -1;
    const time_t seconds = mktime(&fields);
    FILETIME utc;
    SetTicks(&utc, static_cast<int64_t>(seconds) * kTicksPerSecond + kUnixEpochInFileTime +
                       local->wMilliseconds * 10000LL);
    // Fills in the day of the week as well, and fails when the shift to UTC lands before 1601.
    if (!FileTimeToSystemTime(&utc, universal)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The locale argument is ignored: nl_langinfo answers for the locale the program has set.
int GetLocaleInfo(LCID, LCTYPE type, LPSTR data, int size) {
    const char* format = nullptr;
    if (type == LOCALE_SSHORTDATE)
        format = nl_langinfo(D_FMT);
    else if (type == LOCALE_STIMEFORMAT)
        format = nl_langinfo(T_FMT);
    if (format == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string picture = PictureFromFormat(format);
    // Counts the NUL, so "MM/dd/yy" needs 9. A size of 0 returns this without looking at data.
    int needed = static_cast<int>(picture.size()) + 1;
    if (size == 0)
        return needed;
    if (data == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, picture.c_str(), picture.size() + 1);
    return needed;
}
