/*
 * Checks the clock functions of the platform: conversion between calendar fields and 64-bit tick
 * counts, comparison, local time, setting the clock, the millisecond counter and the performance
 * counter. Two small helpers join and split the halves of a FILETIME so that expected values can
 * be written as single numbers. The clock and the tick offset are shared by the whole process, so
 * a test that moves one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include "kernel/hooks.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace {

uint64_t Ticks(const FILETIME& f) {
    return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

FILETIME FileTime(uint64_t ticks) {
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

// A tick is 100 ns counted from 1 January 1601, so 999 ms adds 9990000 ticks, the tail of the year
// 2000 case. The memcmp covers all eight fields, including the weekday that the conversion back
// has to work out.
TEST(Time, SystemTimeAndFileTimeRoundTrip) {
    struct Case {
        SYSTEMTIME time; // wDayOfWeek as FileTimeToSystemTime gives it
        uint64_t ticks;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
        {{2008, 12, 3, 31, 12, 0, 0, 0}, 128751984000000000ull},
        {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.wYear);
        FILETIME f;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &f));
        EXPECT_EQ(Ticks(f), c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
        EXPECT_EQ(std::memcmp(&back, &c.time, sizeof back), 0)
            << back.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek;
    }
}

// Covers a year before 1601, 29 February in a common year and in 1900, and fields one past their
// range.
TEST(Time, OutOfRangeFieldsFail) {
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0},
        {2024, 13, 0, 1, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME f{1, 2};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &f)) << st.wYear << "-" << st.wMonth;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // The weekday given is 0, though this date was a Thursday: the field is ignored on input.
    const SYSTEMTIME leap = {2024, 2, 0, 29, 0, 0, 0, 0};
    FILETIME f;
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &f));
    FILETIME tooLate = FileTime(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST(Time, CompareAndLocalConversions) {
    // b has high half 1 and low half 0, so comparing the low halves first would wrongly put a
    // after it.
    FILETIME a = FileTime(5), b = FileTime(0x100000000ull), c = FileTime(5);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &c), 0);

    FILETIME utc = FileTime(133000000000000000ull), local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));
}

TEST(Time, SetSystemTimeShiftsTheClockUntilReset) {
    const SYSTEMTIME target = {2009, 6, 0, 15, 8, 30, 0, 0};
    ASSERT_TRUE(SetSystemTime(&target));
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear, 2009);
    EXPECT_EQ(now.wMonth, 6);
    EXPECT_EQ(now.wDay, 15);
    EXPECT_EQ(now.wDayOfWeek, 1); // a Monday
    EXPECT_EQ(now.wHour, 8);

    // Local time is UTC moved by the time zone's bias, in both directions.
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME localFile, utcFile, expected;
    SystemTimeToFileTime(&local, &localFile);
    LocalFileTimeToFileTime(&localFile, &utcFile);
    SystemTimeToFileTime(&target, &expected);
    // The difference is unsigned: a clock behind the target would wrap to a huge number and fail
    // too. 50000000 ticks of 100 ns are five seconds.
    EXPECT_LT(Ticks(utcFile) - Ticks(expected), 50000000u) << "within five seconds";

    ASSERT_TRUE(SetLocalTime(&target));
    GetLocalTime(&local);
    EXPECT_EQ(local.wYear, 2009);
    EXPECT_EQ(local.wHour, 8);

    const SYSTEMTIME bad = {2009, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_FALSE(SetSystemTime(&bad));

    WceResetDevice();
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);
}

TEST(Time, TickCountWrapsAndDifferencesStayRight) {
    DWORD start = GetTickCount();
    // With start at 1000, before reads 0xFFFFFFEB. Sixty milliseconds later the counter has
    // wrapped to 39, and 39 - 0xFFFFFFEB in 32 bits is 60 again.
    wce::SetTickCountOffset(0xFFFFFFFFu - start - 20); // about 20 ms before the wrap
    DWORD before = GetTickCount();
    Sleep(60);
    DWORD after = GetTickCount();
    wce::SetTickCountOffset(0);
    EXPECT_GT(before, 0xFFFFFF00u);
    EXPECT_LT(after, 0x1000u) << "the counter wrapped";
    DWORD elapsed = after - before;
    EXPECT_GE(elapsed, 59u); // both ends are whole milliseconds
    EXPECT_LT(elapsed, 10000u);
}

TEST(Time, PerformanceCounterAdvances) {
    LARGE_INTEGER frequency, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(5);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // At one million counts a second, 5 ms is 5000 counts.
    EXPECT_GE(b.QuadPart - a.QuadPart, 5000);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

} // namespace
