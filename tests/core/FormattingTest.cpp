// Byte counts and file times as the lists show them.
#include "core/Formatting.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinTime.h"
#include "tests/support/ZoneGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {
namespace formatting_test {

class FormattingTest : public ::testing::Test {
protected:
    // The strings of the size texts need a resource module, so it is loaded once for the suite. A
    // module already set in this process is kept, and without one the suite stops here.
    static void SetUpTestSuite() {
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
    }
};

TEST_F(FormattingTest, ByteSizes) {
    struct Case {
        uint64_t count;
        const char* text;
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and 1023.999 prints as 1,024.00KB. GB is the largest unit, so 5 << 40 bytes give
    // 5,120.00GB.
    const Case cases[] = {
        {0, "0 byte"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048064, "1,023.50KB"},
        {1048575, "1,024.00KB"},
        {1048576, "1.00MB"},
        {1073741824, "1.00GB"},
        {5ull << 40, "5,120.00GB"},
        {UINT64_MAX, "17,179,869,184.00GB"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        FormatByteSize(buffer, c.count);
        EXPECT_STREQ(buffer, c.text) << c.count;
    }
}

FILETIME Christmas() {
    // The third field is the day of the week; it is left 0 and the date is taken from the other
    // fields.
    SYSTEMTIME time = {2012, 12, 0, 25, 13, 5, 9, 0};
    FILETIME file;
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
    return file;
}

TEST_F(FormattingTest, FileTimesFollowThePictures) {
    struct Case {
        const char* date;
        const char* time;
        const char* text;
    };
    // The date picture supplies only the order of day, month and year; dashes and a four-digit
    // year are fixed. The time is always 24-hour, and seconds appear only if the picture has them.
    const Case cases[] = {
        {"dd.MM.yyyy", "HH:mm:ss", "25-12-2012 13:05:09"},
        {"M/d/yy", "h:mm:ss tt", "12-25-2012 13:05:09"},
        {"dddd, MMMM dd, yyyy", "HH:mm", "12-25-2012 13:05"},
        {"yyyy-MM-dd", "H.mm.ss", "2012-12-25 13:05:09"},
        {"", "HH:mm:ss", "13:05:09"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        FormatFileTimeWithPictures(buffer, Christmas(), c.date, c.time);
        EXPECT_STREQ(buffer, c.text) << c.date << " " << c.time;
    }
    // The locale here (C) writes month, day and year with a 24-hour clock.
    char buffer[64];
    FormatFileTime(buffer, Christmas());
    EXPECT_STREQ(buffer, "12-25-2012 13:05:09");
    // The top bit makes the 64-bit time negative when read as signed; the result is an empty text.
    FILETIME invalid = {0, 0x80000000u};
    FormatFileTime(buffer, invalid);
    EXPECT_STREQ(buffer, "");
}

TEST_F(FormattingTest, FileTimesAreShownInLocalTime) {
    ZoneGuard zone("UTC-2"); // two hours east of UTC
    char buffer[64];
    // Christmas() is in UTC, so 13:05:09 becomes 15:05:09 in this zone.
    FormatFileTimeWithPictures(buffer, Christmas(), "dd.MM.yyyy", "HH:mm:ss");
    EXPECT_STREQ(buffer, "25-12-2012 15:05:09");
}

} // namespace formatting_test
} // namespace
