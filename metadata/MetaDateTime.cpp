/*
 * Converts calendar times between UTC and local time and formats them as text; a conversion stops
 * at its first failing step.
 */
#include "metadata/MetaDateTime.h"

#include "platform/win32/WinTime.h"

#include <cstdio>

BOOL MetaUtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local) {
    FILETIME universal;
    FILETIME shifted;
    if (!SystemTimeToFileTime(&utc, &universal) || !FileTimeToLocalFileTime(&universal, &shifted))
        return FALSE;
    return FileTimeToSystemTime(&shifted, &local);
}

BOOL MetaLocalToUtc(const SYSTEMTIME& local, SYSTEMTIME& utc) {
    FILETIME shifted;
    FILETIME universal;
    if (!SystemTimeToFileTime(&local, &shifted) || !LocalFileTimeToFileTime(&shifted, &universal))
        return FALSE;
    return FileTimeToSystemTime(&universal, &utc);
}

std::string FormatMetaDateTime(const SYSTEMTIME& local) {
    // A 16-bit field prints at most five digits, so six fields, five separators and the NUL need
    // at most 36 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return text;
}
