/*
 * Covers debug output, the device's language and code pages, the temp path and the system message
 * texts. Debug text goes from the print calls through a registered sink to a collector that keeps
 * the lines for comparison, or to stderr when an environment variable asks for it. The sink and
 * the environment outlive a single test, so the collector unregisters itself and the stderr test
 * puts the variable back. The message tests also compare returned lengths with what was written or
 * allocated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace {

// Registers itself as the debug sink for as long as it lives. The destructor must unregister it,
// or later output would be sent to a destroyed object.
class DebugLines {
public:
    DebugLines() { WceSetDebugSink(&DebugLines::Collect, this); }
    ~DebugLines() { WceSetDebugSink(nullptr, nullptr); }
    std::vector<std::u16string> lines;

private:
    // Static because the sink is a plain function with a context pointer, which carries the
    // object. The line is copied into a string, so its buffer need not outlive the call.
    static void Collect(const WCHAR* line, void* self) {
        static_cast<DebugLines*>(self)->lines.emplace_back(line);
    }
};

TEST(DebugOutput, EveryLineReachesTheSinkWithoutItsBreak) {
    DebugLines debug;
    NKDbgPrintfW(u"Overlay%d_Enable %s!\r\n", 1, u"Success");
    OutputDebugStringW(u"first\nsecond\r\nthird");
    OutputDebugStringW(u"\r\n");
    OutputDebugStringW(u"");
    OutputDebugStringW(nullptr);
    // The formatted result is 3002 characters long, which shows that long output is neither cut
    // nor split.
    std::u16string longText(3000, u'x');
    NKDbgPrintfW(u"%s|%d", longText.c_str(), 7);
    // Six lines: one from the first print, three from the split text, one empty line from the lone
    // break, and the long one. The empty string and the null pointer add none.
    ASSERT_EQ(debug.lines.size(), 6u);
    EXPECT_EQ(debug.lines[0], u"Overlay1_Enable Success!");
    EXPECT_EQ(debug.lines[1], u"first");
    EXPECT_EQ(debug.lines[2], u"second");
    EXPECT_EQ(debug.lines[3], u"third");
    EXPECT_EQ(debug.lines[4], u"");
    EXPECT_EQ(debug.lines[5], longText + u"|7");
}

TEST(DebugOutput, GoesToStderrWhenAsked) {
    const char* outer = std::getenv("WCE_DEBUG");
    // Copied because changing the environment may invalidate the pointer from getenv. After that,
    // outer serves just to tell whether the variable was set.
    std::string saved = outer ? outer : "";
    unsetenv("WCE_DEBUG");
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"quiet\r\n");
    setenv("WCE_DEBUG", "1", 1);
    OutputDebugStringW(u"\u6B4C loud\r\n");
    if (outer)
        setenv("WCE_DEBUG", saved.c_str(), 1);
    else
        unsetenv("WCE_DEBUG");
    // The character U+6B4C takes three bytes in UTF-8, E6 AD 8C, and the CR LF becomes a single
    // LF. The first message is absent because the variable was unset at that time, so a change
    // takes effect between calls.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE6\xAD\x8C loud\n");
}

TEST(DebugOutput, AResetDropsTheSink) {
    DebugLines debug;
    WceResetDevice();
    OutputDebugStringW(u"after reset\r\n");
    EXPECT_TRUE(debug.lines.empty());
}

TEST(DeviceProfile, LanguageAndCodePages) {
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    WceDeviceProfile profile;
    // Reading the profile first keeps its other fields as they were when it is written back.
    WceGetDeviceProfile(&profile);
    profile.langId = 0x0804;
    profile.ansiCodePage = 936;
    WceSetDeviceProfile(&profile);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0804);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0804);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0804u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0804u);
    EXPECT_EQ(GetACP(), 936u);
    // Just the ANSI code page was set to 936, yet the OEM code page follows it.
    EXPECT_EQ(GetOEMCP(), 936u);
}

TEST(TempPath, IsTempAndExists) {
    // One unit short: the path has 6 characters and needs 7 with its terminator. On success the
    // return value leaves the terminator out, hence 6 below.
    WCHAR small[6];
    EXPECT_EQ(GetTempPathW(6, small), 7u) << "the size needed with the terminator";
    WCHAR buf[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 6u);
    EXPECT_EQ(std::u16string(buf), u"\\Temp\\");
    EXPECT_TRUE(std::filesystem::is_directory(std::string(WceGetDeviceRoot()) + "/Temp"));
}

TEST(FormatMessage, SystemTextsOfErrorCodes) {
    WCHAR buf[256];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, buf, 256, nullptr);
    EXPECT_EQ(std::u16string(buf), u"The system cannot find the file specified.\r\n");
    EXPECT_EQ(n, wcslen(buf));
    // The Win32 facility of an HRESULT carries the same code.
    n = FormatMessageW(flags, nullptr, DWORD(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0, buf, 256,
                       nullptr);
    EXPECT_EQ(std::u16string(buf), u"Access is denied.\r\n");

    // Every code the platform returns has a text.
    for (long code :
         {ERROR_SUCCESS, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER,
          ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_ALREADY_EXISTS, ERROR_FILENAME_EXCED_RANGE,
          ERROR_SHARING_VIOLATION, ERROR_NO_UNICODE_TRANSLATION, ERROR_BADDB, ERROR_KEY_DELETED,
          ERROR_CLASS_HAS_WINDOWS, ERROR_RESOURCE_NAME_NOT_FOUND, long(DWORD(E_FAIL))}) {
        // More than 2 characters means that there is text besides the closing CR LF.
        EXPECT_GT(FormatMessageW(flags, nullptr, DWORD(code), 0, buf, 256, nullptr), 2u) << code;
    }

    // With the allocate flag the buffer argument is really the address of this pointer, hence the
    // cast. The block comes from the local heap, has room for the n characters plus a terminator,
    // and must be freed by the caller with LocalFree.
    WCHAR* allocated = nullptr;
    n = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_ACCESS_DENIED, 0,
                       reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::u16string(allocated), u"Access is denied.\r\n");
    EXPECT_EQ(LocalSize(allocated), (n + 1) * sizeof(WCHAR));
    EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST(FormatMessage, Failures) {
    // Too small on purpose: "Access is denied." with CR LF is 19 characters, or 20 with the
    // terminator.
    WCHAR buf[8];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    EXPECT_EQ(FormatMessageW(flags, nullptr, 0x12345, 0, buf, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(FormatMessageW(flags, nullptr, ERROR_ACCESS_DENIED, 0, buf, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buf[7], u'#') << "nothing written past the buffer";
    // The text would fit with its terminator, so the refusal is about the source flag and not the
    // size.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"text", 0, 0, buf, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
