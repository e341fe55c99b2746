// The metadata grids' dates: a row keeps UTC and shows local time. Each conversion goes through
// file times, so that a date takes its own zone rules (summer or winter time of that day), not
// those of today.
#pragma once

#include "platform/win32/WinTypes.h"

#include <string>

// UTC to local time; FALSE when the time is no valid date or falls outside the file-time range.
[[nodiscard]] BOOL MetaUtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local);
// Local time to UTC, with the rules of the zone at that local time.
[[nodiscard]] BOOL MetaLocalToUtc(const SYSTEMTIME& local, SYSTEMTIME& utc);
// "YYYY-MM-DD hh:mm:ss", the form a date row shows.
std::string FormatMetaDateTime(const SYSTEMTIME& local);
