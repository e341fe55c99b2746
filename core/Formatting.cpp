/*
 * Turns byte counts and file times into short display text in a buffer the caller owns. Sizes
 * below 1024 become a grouped number and a word from the resources; larger ones are scaled by a
 * shift, rounded to hundredths and given a unit. A time is first made local, then its date and
 * time pictures are walked to decide which fields appear and in what order. The pictures' own
 * separators are dropped: dates are joined with "-" and clocks with ":".
 */
#include "core/Formatting.h"

#include "platform/win32/WinResource.h"
#include "platform/win32/WinTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTextLimit = 63;
constexpr unsigned kByteWordId = 34871;
constexpr unsigned kBytesWordId = 34872;

// The whole number with a comma between groups of three digits (not the locale's separator),
// into out (27 bytes hold the largest).
void GroupedDecimal(uint64_t value, char (&out)[27]) {
    char digits[21];
    const int count =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    size_t o = 0;
    for (int i = 0; i < count; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 has 7
        // digits, so commas fall before index 1 and index 4, giving 1,234,567.
        if (i > 0 && (count - i) % 3 == 0)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = '\0';
}

// Both words start as empty strings, so a load that writes nothing still leaves something
// printable.
struct UnitWords {
    char singular[32] = {};
    char plural[32] = {};
    UnitWords() {
        LoadString(GetResourceModule(), kByteWordId, singular, sizeof singular);
        LoadString(GetResourceModule(), kBytesWordId, plural, sizeof plural);
    }
};

// Texts are cut to kTextLimit characters, so that a buffer of 64 bytes always holds them.
void CopyOut(char* buffer, const char* first, const char* second) {
    std::snprintf(buffer, kTextLimit + 1, "%s%s", first, second);
}

// Appends text to a field list in out (of size bytes, always NUL-terminated).
void Append(char* out, size_t size, const char* text) {
    const size_t used = std::strlen(out);
    std::snprintf(out + used, size - used, "%s", text);
}

// Walks a picture in runs of one letter; calls field(letter, run length) for each run.
template <typename F> void WalkPicture(const char* picture, F field) {
    // A null picture yields no calls. The inner scan stops at the NUL because letter is never NUL,
    // and run is at least 1, so p always advances.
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
        char grouped[27];
        GroupedDecimal(count, grouped);
        // Zero takes the singular word as well as one.
        std::snprintf(buffer, kTextLimit + 1, "%s %s", grouped,
                      count <= 1 ? words.singular : words.plural);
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
    // Adding half of the divisor before the shift rounds to the nearest hundredth. The remainder
    // is below 2^30, so multiplying by 100 cannot overflow.
    uint64_t hundredths = ((count - (whole << shift)) * 100 + (1ull << (shift - 1))) >> shift;
    // Rounding can reach a full unit: 1048575 gives 1023 and 100 hundredths, which carries to
    // "1,024.00KB". The unit stays as chosen from the unrounded count.
    if (hundredths >= 100) {
        ++whole;
        hundredths = 0;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%02u%cB", static_cast<unsigned>(hundredths), unit);
    char grouped[27];
    GroupedDecimal(whole, grouped);
    CopyOut(buffer, grouped, tail);
}

void FormatFileTimeWithPictures(char* buffer, FILETIME time, const char* datePicture,
                                const char* timePicture) {
    if (buffer == nullptr)
        return;
    // Emptied first, so a failed conversion returns an empty string.
    buffer[0] = '\0';
    FILETIME local;
    SYSTEMTIME fields;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &fields))
        return;
    // At most three fields of up to five digits and a separator each.
    char text[24] = {};
    int written = 0;
    WalkPicture(datePicture, [&](char letter, int run) {
        if (written >= 3)
            return;
        char field[8] = {};
        // A run of three or more is a day name, so "dddd" is skipped and does not use up one of
        // the three fields.
        if ((letter == 'd' || letter == 'D') && run <= 2)
            std::snprintf(field, sizeof field, "%02u", fields.wDay);
        else if (letter == 'M' || letter == 'm')
            std::snprintf(field, sizeof field, "%02u", fields.wMonth);
        else if (letter == 'y' || letter == 'Y')
            std::snprintf(field, sizeof field, "%04u", fields.wYear);
        else
            return; // day names and separators write nothing
        Append(text, sizeof text, field);
        Append(text, sizeof text, "-");
        ++written;
    });
    // The last "-" becomes the space between date and clock.
    if (text[0] != '\0')
        text[std::strlen(text) - 1] = ' ';
    char clock[16] = {};
    written = 0;
    WalkPicture(timePicture, [&](char letter, int) {
        if (written >= 3)
            return;
        char field[8] = {};
        // Both cases print the 24-hour value, so a 12-hour picture still shows 13 for one in the
        // afternoon.
        if (letter == 'h' || letter == 'H')
            std::snprintf(field, sizeof field, "%02u", fields.wHour);
        else if (letter == 'm' || letter == 'M')
            std::snprintf(field, sizeof field, "%02u", fields.wMinute);
        else if (letter == 's' || letter == 'S')
            std::snprintf(field, sizeof field, "%02u", fields.wSecond);
        else
            return;
        Append(clock, sizeof clock, field);
        Append(clock, sizeof clock, ":");
        ++written;
    });
    // Drops the ":" left after the last field.
    if (clock[0] != '\0')
        clock[std::strlen(clock) - 1] = '\0';
    CopyOut(buffer, text, clock);
}

void FormatFileTime(char* buffer, FILETIME time) {
    char date[41] = {};
    char clock[41] = {};
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, date, sizeof date);
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, clock, sizeof clock);
    FormatFileTimeWithPictures(buffer, time, date, clock);
}
