/*
 * Checks the conversions between local and UTC file times and the reading of the system clock.
 * Each case sets a time zone through ZoneGuard, and the two helpers turn calendar fields into a
 * FILETIME and back, so that expectations can be written as hours and minutes.
 */
#include "platform/win32/WinTime.h"
#include "tests/support/ZoneGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {
namespace time_test {

// The third field is the day of the week, which the conversion ignores, so 0 will do for every
// date.
FILETIME FileTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                    WORD milliseconds) {
    const SYSTEMTIME time{year, month, 0, day, hour, minute, second, milliseconds};
    FILETIME out{};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &out));
    return out;
}

SYSTEMTIME SystemTimeOf(const FILETIME& time) {
    SYSTEMTIME out{};
    EXPECT_TRUE(FileTimeToSystemTime(&time, &out));
    return out;
}

TEST(LocalFileTime, GoesBackToUtcWithTheRulesOfTheDateItself) {
    // In these zone strings the offset counts westward, so XXX-1 is one hour ahead of UTC and
    // 14:05 local is 13:05 UTC. New York style rules in July are four hours behind: 12:05 becomes
    // 16:05.
    struct Case {
        const char* zone;
        WORD month, hour;
        WORD utcHour;
    } const cases[] = {
        {"XXX-1", 3, 14, 13},                      // an hour east, no daylight saving
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 12, 11}, // winter
        {"CET-1CEST,M3.5.0,M10.5.0/3", 7, 12, 10}, // summer
        {"EST5EDT,M3.2.0,M11.1.0", 7, 12, 16},     // west of Greenwich
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneGuard zone(c.zone);
        // The middle of the month keeps clear of the changeover days, and none of the offsets
        // moves the time into another day.
        const FILETIME local = FileTimeOf(2011, c.month, 15, c.hour, 5, 0, 250);
        FILETIME utc{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        const SYSTEMTIME universal = SystemTimeOf(utc);
        EXPECT_EQ(universal.wDay, 15);
        EXPECT_EQ(universal.wHour, c.utcHour);
        EXPECT_EQ(universal.wMinute, 5);
        EXPECT_EQ(universal.wMilliseconds, 250); // the fraction of the second survives
        // The way back must restore the exact tick count, not just the same calendar fields.
        FILETIME back{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &back));
        EXPECT_EQ(back.dwLowDateTime, local.dwLowDateTime);
        EXPECT_EQ(back.dwHighDateTime, local.dwHighDateTime);
    }
}

TEST(LocalFileTime, RefusesMissingArguments) {
    FILETIME time{};
    EXPECT_FALSE(LocalFileTimeToFileTime(nullptr, &time));
    EXPECT_FALSE(LocalFileTimeToFileTime(&time, nullptr));
}

TEST(SystemTimeNow, IsUtcAndAgreesWithTheClock) {
    // Five hours from UTC, a local time returned by mistake would be 18000 seconds off, far beyond
    // the tolerance below.
    ZoneGuard zone("XXX-5");
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME asFile{};
    ASSERT_TRUE(SystemTimeToFileTime(&now, &asFile));
    // A FILETIME counts steps of 100 nanoseconds from 1601. Dividing by 10000000 gives seconds,
    // and the subtraction moves the start to 1970, where std::time counts from.
    const int64_t ticks = static_cast<int64_t>(
        (static_cast<uint64_t>(asFile.dwHighDateTime) << 32) | asFile.dwLowDateTime);
    const int64_t seconds = ticks / 10000000 - 11644473600LL;
    // The two clocks are read one after the other and cut to whole seconds, so a small difference
    // is allowed.
    EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(std::time(nullptr))), 2);
}

} // namespace time_test
} // namespace
