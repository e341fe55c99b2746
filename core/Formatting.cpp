#include "core/Formatting.h"

#include "platform/win32/WinResource.h"
#include "platform/win32/WinTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kTextLimit = 63;
constexpr unsigned kByteWordId = 34871;
constexpr unsigned kBytesWordId = 34872;

// The whole number with a comma between groups of three digits (not the locale's separator).
std::string GroupedDecimal(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

struct UnitWords {
    char singular[32] = {};
    char plural[32] = {};
    UnitWords() {
        LoadString(GetResourceModule(), kByteWordId, singular, sizeof singular);
        LoadString(GetResourceModule(), kBytesWordId, plural, sizeof plural);
    }
};

void CopyOut(char* buffer, const std::string& text) {
    size_t n = std::min(text.size(), kTextLimit);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Walks a picture in runs of one letter; calls field(letter, run length) for each run.
template <typename F> void WalkPicture(const char* picture, F field) {
    for (const char* p = picture; p != nullptr && *p != '\0';) {
        char letter = *p;
        int run = 0;
        while (p[run] == letter)
            ++run;
        field(letter, run);
        p += run;
    }
}

} // namespace

void FormatByteSize(char* buffer, uint64_t count) {
    if (buffer == nullptr)
        return;
    if (count < 1024) {
        static const UnitWords words; // loaded once
        CopyOut(buffer, GroupedDecimal(count) + " " + (count <= 1 ? words.singular : words.plural));
        return;
    }
    int shift;
    char unit;
    if (count < 0x100000) {
        shift = 10;
        unit = 'K';
    } else if (count < 0x40000000) {
        shift = 20;
        unit = 'M';
    } else {
        shift = 30;
        unit = 'G';
    }
    uint64_t whole = count >> shift;
    uint64_t hundredths = ((count - (whole << shift)) * 100 + (1ull << (shift - 1))) >> shift;
    if (hundredths >= 100) {
        ++whole;
        hundredths = 0;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%02u%cB", static_cast<unsigned>(hundredths), unit);
    CopyOut(buffer, GroupedDecimal(whole) + tail);
}

void FormatFileTimeWithPictures(char* buffer, FILETIME time, const char* datePicture,
                                const char* timePicture) {
    if (buffer == nullptr)
        return;
    buffer[0] = '\0';
    FILETIME local;
    SYSTEMTIME fields;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &fields))
        return;
    std::string text;
    int written = 0;
    WalkPicture(datePicture, [&](char letter, int run) {
        if (written >= 3)
            return;
        char field[8] = {};
        if ((letter == 'd' || letter == 'D') && run <= 2)
            std::snprintf(field, sizeof field, "%02u", fields.wDay);
        else if (letter == 'M' || letter == 'm')
            std::snprintf(field, sizeof field, "%02u", fields.wMonth);
        else if (letter == 'y' || letter == 'Y')
            std::snprintf(field, sizeof field, "%04u", fields.wYear);
        else
            return; // day names and separators write nothing
        text += field;
        text += '-';
        ++written;
    });
    if (!text.empty())
        text.back() = ' ';
    std::string clock;
    written = 0;
    WalkPicture(timePicture, [&](char letter, int) {
        if (written >= 3)
            return;
        char field[8] = {};
        if (letter == 'h' || letter == 'H')
            std::snprintf(field, sizeof field, "%02u", fields.wHour);
        else if (letter == 'm' || letter == 'M')
            std::snprintf(field, sizeof field, "%02u", fields.wMinute);
        else if (letter == 's' || letter == 'S')
            std::snprintf(field, sizeof field, "%02u", fields.wSecond);
        else
            return;
        clock += field;
        clock += ':';
        ++written;
    });
    if (!clock.empty())
        clock.pop_back();
    CopyOut(buffer, text + clock);
}

void FormatFileTime(char* buffer, FILETIME time) {
    char date[41] = {};
    char clock[41] = {};
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, date, sizeof date);
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, clock, sizeof clock);
    FormatFileTimeWithPictures(buffer, time, date, clock);
}
