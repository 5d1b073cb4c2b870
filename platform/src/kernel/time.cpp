// The device's clock and the conversions between SYSTEMTIME and FILETIME.
#include <atomic>
#include <ctime>

#include "core/device.h"
#include "wce/kernel.h"

namespace {

// Keeps the device's time as the host's clock plus a stored shift, so setting the time never
// touches the host and the device clock runs on at the host's pace. Dates are converted through
// one signed count of 100 ns ticks since 1601, with SYSTEMTIME and FILETIME only at the edges.
// Local time adds the host zone's present offset to that count. Functions that can fail check
// their input before they store anything.
constexpr int64_t kTicksPerSecond = 10000000; // FILETIME counts 100 ns
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
constexpr int64_t kUnixEpochTicks = 116444736000000000; // 1970-01-01 as a file time

// What SetSystemTime moved the device's clock by, in file time ticks.
std::atomic<int64_t> clockShift{0};

const bool resetHookAdded = [] {
    wce::AddResetHook([] { clockShift.store(0); });
    return true;
}();

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, which puts the leap day last. January and February belong to
    // the year before: 1970-01-01 is worked out in 1969.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are moved down first to get the floor.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before month n, counted from March as 0: 31 for
    // April, 61 for May, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: era 4 gives 584388 and the day within the era is 135080; together they make
    // 719468, so the result is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year. Day 135080 becomes 134991
    // and yields 369, which is 1969 in era 4; the January correction at the end makes it 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12; SystemTimeToTicks tests it earlier in the same condition.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

int64_t ToTicks(const FILETIME& f) {
    // A file time with its top bit set turns negative here, which TicksToSystemTime refuses.
    return int64_t((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
    return FILETIME{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
}

int64_t HostNowTicks() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochTicks + int64_t(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

int64_t DeviceNowTicks() {
    return HostNowTicks() + clockShift.load();
}

// The host time zone's offset from UTC now, in ticks (local = UTC + bias).
int64_t LocalBiasTicks() {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC and includes daylight saving time: one hour ahead gives
    // 36000000000 ticks.
    return int64_t(local.tm_gmtoff) * kTicksPerSecond;
}

bool TicksToSystemTime(int64_t ticks, SYSTEMTIME* st) {
    if (ticks < 0) return false;
    int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), &year, &month, &day);
    st->wYear = WORD(year);
    st->wMonth = WORD(month);
    st->wDay = WORD(day);
    // Sunday is 0, so day 0 gives 1. 1970-01-01 is day 134774 and gives 4, a Thursday.
    st->wDayOfWeek = WORD((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = WORD(rest / (3600 * kTicksPerSecond));
    st->wMinute = WORD(rest / (60 * kTicksPerSecond) % 60);
    st->wSecond = WORD(rest / kTicksPerSecond % 60);
    // Anything below a millisecond is dropped, so converting a file time there and back can lose
    // up to 9999 ticks.
    st->wMilliseconds = WORD(rest / 10000 % 1000);
    return true;
}

bool SystemTimeToTicks(const SYSTEMTIME& st, int64_t* ticks) {
    // wDayOfWeek is not checked or used. On failure ticks stays unset, so callers must test the
    // result first.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999) {
        return false;
    }
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
    *ticks = days * kTicksPerDay +
             ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * kTicksPerSecond +
             st.wMilliseconds * int64_t(10000);
    return true;
}

BOOL InvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

void GetSystemTime(LPSYSTEMTIME time) {
    if (time) TicksToSystemTime(DeviceNowTicks(), time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (time) TicksToSystemTime(DeviceNowTicks() + LocalBiasTicks(), time);
}

BOOL SetSystemTime(const SYSTEMTIME* time) {
    int64_t ticks;
    if (!time || !SystemTimeToTicks(*time, &ticks)) return InvalidParameter();
    // Only the difference is kept: setting 15:00 when the host has 12:00 on the same day stores
    // three hours, 108000000000 ticks.
    clockShift.store(ticks - HostNowTicks());
    return TRUE;
}

BOOL SetLocalTime(const SYSTEMTIME* time) {
    int64_t ticks;
    if (!time || !SystemTimeToTicks(*time, &ticks)) return InvalidParameter();
    // Takes the zone offset off first, as the shift applies to UTC: 15:00 local in a zone one hour
    // ahead is 14:00 UTC.
    clockShift.store(ticks - LocalBiasTicks() - HostNowTicks());
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime) {
    int64_t ticks;
    if (!time || !fileTime || !SystemTimeToTicks(*time, &ticks)) return InvalidParameter();
    *fileTime = FromTicks(ticks);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time) {
    if (!fileTime || !time || !TicksToSystemTime(ToTicks(*fileTime), time)) {
        return InvalidParameter();
    }
    return TRUE;
}

// Uses the offset in force now, whatever date the file time holds. The sum is unsigned, so extreme
// values wrap instead of overflowing a signed type.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (!fileTime || !localFileTime) return InvalidParameter();
    *localFileTime = FromTicks(int64_t(uint64_t(ToTicks(*fileTime)) + uint64_t(LocalBiasTicks())));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (!fileTime || !localFileTime) return InvalidParameter();
    *fileTime = FromTicks(int64_t(uint64_t(ToTicks(*localFileTime)) - uint64_t(LocalBiasTicks())));
    return TRUE;
}

// Compares as unsigned, unlike ToTicks, so values with the top bit set sort last. Both pointers
// must be valid.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = (uint64_t(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (uint64_t(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}
