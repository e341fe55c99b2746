// The text forms of byte counts and file times that lists and information panes show.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

// At least 64 bytes: "1,023 bytes", "1.50KB", "1,024.00KB", "5,120.00GB".
void FormatByteSize(char* buffer, uint64_t count);

// A UTC file time as local date and time in the order of the user's short-date picture, for
// example "25-12-2012 13:05:09"; empty when the time cannot be converted. The buffer holds at
// least 64 bytes.
void FormatFileTime(char* buffer, FILETIME time);
// The same with given date and time pictures (letters d, M, y and H, h, m, s).
void FormatFileTimeWithPictures(char* buffer, FILETIME time, const char* datePicture,
                                const char* timePicture);
