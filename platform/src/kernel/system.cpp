// Debug output, the device profile's language and code pages, the temporary folder and the
// message texts of error codes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/utf.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace {

// Splits debug text into lines and hands each one to a single process-wide sink and, on request,
// to stderr; NKDbgPrintfW formats its text first and then takes the same path through
// OutputDebugStringW and EmitLine. The sink and its context share one lock, so they are set and
// read as a pair. The language and code page functions read the device profile at each call and
// keep nothing themselves. FormatMessageW draws on a fixed table of texts, found by error code.
struct DebugChannel {
    std::mutex lock;
    WceDebugSink sink = nullptr;
    void* context = nullptr;
};

DebugChannel& Channel() {
    // Allocated once and never deleted, so threads still running while the program's static
    // objects are destroyed can go on using the lock.
    static DebugChannel* channel = new DebugChannel;
    return *channel;
}

// A sink belongs to the device it was set for: a reset drops it.
const bool resetHookAdded = [] {
    wce::AddResetHook([] { WceSetDebugSink(nullptr, nullptr); });
    return true;
}();

void EmitLine(std::u16string_view line) {
    WceDebugSink sink;
    void* context;
    {
        // The pair is copied under the lock but the sink is called after it is released. The mutex
        // is not recursive, so a sink that itself writes debug output or sets another sink would
        // otherwise deadlock.
        std::lock_guard<std::mutex> guard(Channel().lock);
        sink = Channel().sink;
        context = Channel().context;
    }
    if (sink) {
        // A string_view has no terminator, so the sink gets a terminated copy. The pointer is
        // valid only during the call; a sink that wants the text later must copy it.
        std::u16string terminated(line);
        sink(terminated.c_str(), context);
    }
    // Looked up for each line; the variable only has to exist, its value plays no part. The
    // newline is joined to the text first so that the line goes out in one fwrite.
    if (std::getenv("WCE_DEBUG")) {
        std::string text = wce::ToUtf8(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

struct Message {
    DWORD code;
    const WCHAR* text;
};

// The texts of the error codes the platform returns, and of the common HRESULTs.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command."},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough storage is available to complete this operation."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, u"The process cannot access the file because another process has "
                           u"locked a portion of the file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, u"An attempt was made to move the file pointer before the beginning "
                          u"of the file."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_BUSY, u"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_MORE_DATA, u"More data is available."},
    {WAIT_TIMEOUT, u"The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller."},
    {ERROR_MR_MID_NOT_FOUND, u"The system cannot find message text for the message number."},
    {ERROR_INVALID_FLAGS, u"Invalid flags."},
    {ERROR_BADDB, u"The configuration registry database is corrupt."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked "
                        u"for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_INVALID_MENU_HANDLE, u"Invalid menu handle."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, u"Class still has open windows."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource "
                                    u"section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the "
                                    u"image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the "
                                    u"image file."},
    {DWORD(E_NOTIMPL), u"Not implemented."},
    {DWORD(E_NOINTERFACE), u"No such interface supported."},
    {DWORD(E_POINTER), u"Invalid pointer."},
    {DWORD(E_ABORT), u"Operation aborted."},
    {DWORD(E_FAIL), u"Unspecified error."},
    {DWORD(E_UNEXPECTED), u"Catastrophic failure."},
    {DWORD(CLASS_E_NOAGGREGATION), u"Class does not support aggregation (or class object is "
                                   u"remote)."},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), u"ClassFactory cannot supply requested class."},
    {DWORD(REGDB_E_CLASSNOTREG), u"Class not registered."},
};

// Returns a pointer to a string literal, which nobody frees, or null for an unknown code. For
// example, 0x80070005 is reduced to 5 and finds "Access is denied.", while E_FAIL (0x80004005) has
// another facility and is matched whole.
const WCHAR* FindMessage(DWORD code) {
    // An HRESULT of the Win32 facility carries its error code in the low word.
    if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
    for (const Message& m : kMessages) {
        if (m.code == code) return m.text;
    }
    return nullptr;
}

} // namespace

// A null sink turns delivery off. A line already being delivered still uses the pair that EmitLine
// copied earlier.
void WceSetDebugSink(WceDebugSink sink, void* context) {
    std::lock_guard<std::mutex> guard(Channel().lock);
    Channel().sink = sink;
    Channel().context = context;
}

// "a\r\n\nb" yields the lines "a", "" and "b". A final newline adds no empty line, and an empty
// string emits nothing. Text is not joined across calls, so "ab" followed by "c\n" makes two
// lines.
void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    std::u16string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        EmitLine(line);
        // Without the npos test, end + 1 would wrap to 0 after the last line and the loop would
        // emit the same text forever.
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    }
}

void NKDbgPrintfW(LPCWSTR format, ...) {
    if (!format) return;
    // The buffer starts at 512 characters and doubles, reaching this limit after eleven steps.
    constexpr size_t kLongest = size_t(1) << 20; // longer messages are cut
    std::vector<WCHAR> text(512);
    for (;;) {
        va_list args;
        // Formatting uses up the argument list, so each attempt has to start it afresh.
        va_start(args, format);
        int n = _vsnwprintf(text.data(), text.size(), format, args);
        va_end(args);
        // A negative result and a count that leaves no room for the terminator both mean another
        // try with a larger buffer.
        if (n >= 0 && size_t(n) < text.size()) break;
        if (text.size() >= kLongest) {
            // A cut text may come back without a terminator, so one is forced in. This exit also
            // ends the loop for a format that fails at every size.
            text.back() = 0;
            break;
        }
        text.resize(text.size() * 2);
    }
    OutputDebugStringW(text.data());
}

LANGID GetSystemDefaultLangID(void) {
    return wce::DeviceProfile().langId;
}
LANGID GetUserDefaultLangID(void) {
    return wce::DeviceProfile().langId;
}
// A locale id holds the language id in its low word and the sort order above it. Widening the
// language id leaves the default sort order, 0: 0x0409 becomes 0x00000409.
LCID GetSystemDefaultLCID(void) {
    return wce::DeviceProfile().langId;
}
LCID GetUserDefaultLCID(void) {
    return wce::DeviceProfile().langId;
}
UINT GetACP(void) {
    return wce::DeviceProfile().ansiCodePage;
}

UINT GetOEMCP(void) {
    UINT acp = GetACP();
    return acp == 1252 ? 437 : acp; // the Chinese code pages serve as OEM code pages too
}

// The result has two meanings: on success the length without the terminator, 6, and otherwise the
// size needed with it, 7. A buffer of 6 characters is therefore left untouched and 7 is returned.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    static const WCHAR kTemp[] = u"\\Temp\\";
    constexpr DWORD kLength = sizeof kTemp / sizeof kTemp[0] - 1;
    std::error_code ignored;
    // The folder is made on the host at every call, even one that only asks for the size, so that
    // a caller can create files in it at once. A failure here does not change the result.
    std::filesystem::create_directories(wce::DeviceRoot() + "/Temp", ignored);
    if (!buffer || bufferLength <= kLength) return kLength + 1;
    wcscpy(buffer, kTemp);
    return kLength;
}

// Serves system messages only; the source, language and argument parameters are ignored. Returns
// the length without the terminator, or 0 with nothing written to the caller's buffer.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     va_list*) {
    // The system flag is required, and asking for a string or module source as well is refused
    // rather than falling back to the table.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WCHAR* text = FindMessage(messageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // "Incorrect function." has 19 characters and becomes 21 with the line end, so the caller's
    // buffer needs at least 22.
    std::u16string message = std::u16string(text) + u"\r\n";
    DWORD length = DWORD(message.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // In this mode buffer is really the address of a pointer that receives the block, and size
        // is a minimum: a length of 21 with size 0 allocates 22 characters, with size 100 it
        // allocates 100. The caller owns the block and releases it with LocalFree.
        DWORD chars = std::max(length + 1, size);
        auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
        if (!block) return 0;
        wcscpy(block, message.c_str());
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return length;
    }
    // Equality fails too, because the terminator needs one more place.
    if (size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    wcscpy(buffer, message.c_str());
    return length;
}
