// File times, calendar times and the user's date and time pictures.
#pragma once

#include "platform/win32/WinTypes.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x1F;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;

// FILETIME counts 100-nanosecond intervals from 1601-01-01 UTC.
[[nodiscard]] BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
[[nodiscard]] BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Shifts a UTC file time by the local time zone's offset at that time (from TZ).
[[nodiscard]] BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
// The reverse: a local file time back to UTC with the zone's rules at that local time. A local
// time that a clock change skips or repeats takes the system's choice (mktime).
[[nodiscard]] BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
// The local date and time now.
void GetLocalTime(SYSTEMTIME* systemTime);
// The UTC date and time now.
void GetSystemTime(SYSTEMTIME* systemTime);
// Between UTC and the local time zone (TZ) with the zone's rules at that time, daylight saving
// included; the zone argument must be null. A local time that a clock change skips or repeats
// takes the system's choice (mktime).
[[nodiscard]] BOOL SystemTimeToTzSpecificLocalTime(const void* zone, const SYSTEMTIME* universal,
                                                   SYSTEMTIME* local);
[[nodiscard]] BOOL TzSpecificLocalTimeToSystemTime(const void* zone, const SYSTEMTIME* local,
                                                   SYSTEMTIME* universal);

// The short-date and time pictures (d, M, y, H, h, m, s, t letters) of the locale's LC_TIME
// formats; the characters copied with the NUL, or 0 (the needed size for a zero size).
int GetLocaleInfo(LCID locale, LCTYPE type, LPSTR data, int size);
