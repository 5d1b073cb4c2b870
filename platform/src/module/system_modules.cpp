// The device's system modules. Their functions are the platform's own, so a system module
// is no file: LoadLibraryW of its name gives a handle whose exports come from a table of
// platform functions. Ordinal n is entry n of the module's table, counted from 1.
#include <iterator>
#include <vector>

#include "files/paths.h"
#include "module/loader.h"
#include "wce/windows.h"

namespace wce {
namespace {

// The platform function of that name, taken as the plain function it is exported as.
#define EXPORT(name) SystemExport{#name, reinterpret_cast<FARPROC>(static_cast<decltype(&name)>(&name))}

// Lists platform functions by name and address so that a module without a file can be loaded and
// searched like another. FindSystemModule looks through the fixed list and then the added one, and
// the loader keeps the pointer it returns in the module's record. The export search walks the
// record's table by name or indexes it by ordinal. Position therefore matters: GetLastError is
// ordinal 1 and CloseHandle ordinal 3.
const SystemExport kCoredll[] = {
    EXPORT(GetLastError),
    EXPORT(SetLastError),
    EXPORT(CloseHandle),
    EXPORT(GetCurrentThread),
    EXPORT(GetCurrentProcess),
    EXPORT(GetCurrentThreadId),
    EXPORT(GetCurrentProcessId),
    EXPORT(GetTickCount),
    EXPORT(GetIdleTime),
    EXPORT(Sleep),
    EXPORT(QueryPerformanceCounter),
    EXPORT(QueryPerformanceFrequency),
    EXPORT(CreateThread),
    EXPORT(ResumeThread),
    EXPORT(GetExitCodeThread),
    EXPORT(CeSetThreadPriority),
    EXPORT(CeGetThreadPriority),
    EXPORT(SetThreadPriority),
    EXPORT(GetThreadPriority),
    EXPORT(WaitForSingleObject),
    EXPORT(WaitForMultipleObjects),
    EXPORT(CreateEventW),
    EXPORT(SetEvent),
    EXPORT(ResetEvent),
    EXPORT(PulseEvent),
    EXPORT(CreateMutexW),
    EXPORT(ReleaseMutex),
    EXPORT(InitializeCriticalSection),
    EXPORT(DeleteCriticalSection),
    EXPORT(EnterCriticalSection),
    EXPORT(LeaveCriticalSection),
    EXPORT(TryEnterCriticalSection),
    EXPORT(LocalAlloc),
    EXPORT(LocalReAlloc),
    EXPORT(LocalFree),
    EXPORT(LocalSize),
    EXPORT(GlobalMemoryStatus),
    EXPORT(GetSystemInfo),
    EXPORT(OutputDebugStringW),
    EXPORT(NKDbgPrintfW),
    EXPORT(GetSystemDefaultLangID),
    EXPORT(GetUserDefaultLangID),
    EXPORT(GetSystemTime),
    EXPORT(GetLocalTime),
    EXPORT(SystemTimeToFileTime),
    EXPORT(FileTimeToSystemTime),
    EXPORT(GetTempPathW),
    EXPORT(FormatMessageW),
    EXPORT(LoadLibraryW),
    EXPORT(FreeLibrary),
    EXPORT(GetProcAddressW),
    EXPORT(GetModuleHandleW),
    EXPORT(GetModuleFileNameW),
    EXPORT(SetPowerRequirement),
    EXPORT(ReleasePowerRequirement),
    EXPORT(GetSystemPowerStatusEx2),
    EXPORT(GetDiskFreeSpaceExW),
};

// A new entry belongs at the end. One put before CreateWindowExW would move it from ordinal 4 to
// 5, and callers that ask by number would get another function.
const SystemExport kUser32[] = {
    EXPORT(RegisterClassW),
    EXPORT(UnregisterClassW),
    EXPORT(GetClassNameW),
    EXPORT(CreateWindowExW),
    EXPORT(DestroyWindow),
    EXPORT(DefWindowProcW),
    EXPORT(IsWindow),
    EXPORT(ShowWindow),
    EXPORT(IsWindowVisible),
    EXPORT(MoveWindow),
    EXPORT(SetWindowPos),
    EXPORT(GetWindowRect),
    EXPORT(GetClientRect),
    EXPORT(FindWindowW),
    EXPORT(GetParent),
    EXPORT(GetWindow),
    EXPORT(GetWindowTextW),
    EXPORT(SetWindowTextW),
    EXPORT(GetWindowLongW),
    EXPORT(SetWindowLongW),
    EXPORT(SetLayeredWindowAttributes),
    EXPORT(GetLayeredWindowAttributes),
    EXPORT(EnableWindow),
    EXPORT(GetSystemMetrics),
    EXPORT(SetFocus),
    EXPORT(GetFocus),
    EXPORT(GetForegroundWindow),
    EXPORT(SetForegroundWindow),
    EXPORT(InvalidateRect),
    EXPORT(UpdateWindow),
    EXPORT(RegisterWindowMessageW),
    EXPORT(PostMessageW),
    EXPORT(SendMessageW),
    EXPORT(GetMessageW),
    EXPORT(PeekMessageW),
    EXPORT(TranslateMessage),
    EXPORT(DispatchMessageW),
    EXPORT(PostQuitMessage),
    EXPORT(SetTimer),
    EXPORT(KillTimer),
    EXPORT(GetAsyncKeyState),
    EXPORT(GetKeyState),
};

#undef EXPORT

// std::size ties each count to its table, so the loader's ordinal check follows when entries are
// added. The loader recognises a module by the address of its entry here, so the entries must stay
// in place while the program runs.
const SystemModule kModules[] = {
    {u"coredll.dll", kCoredll, std::size(kCoredll)},
    {u"user32.dll", kUser32, std::size(kUser32)},
};

// Modules added by other parts of the platform; all are added before main() runs.
std::vector<const SystemModule*>& AddedModules() {
    // Built on first use, so a static initialiser in another source file can add a module whatever
    // order the initialisers run in. The vector is never deleted and stays usable while the
    // process exits.
    static auto* added = new std::vector<const SystemModule*>;
    return *added;
}

} // namespace

// Both names are folded before they are compared, so "COREDLL.DLL" finds coredll.dll. Null makes
// LoadLibraryW go on to search for a file.
const SystemModule* FindSystemModule(std::u16string_view fileName) {
    const std::u16string folded = FoldName(fileName);
    for (const SystemModule& m : kModules)
        if (FoldName(m.fileName) == folded) return &m;
    // Reached only when the fixed list has no match, so an added module cannot replace a built-in
    // one. Of two added under one name, the first is found.
    for (const SystemModule* m : AddedModules())
        if (FoldName(m->fileName) == folded) return m;
    return nullptr;
}

// Keeps the pointer only and takes no lock, so all additions must be finished before other threads
// search.
void AddSystemModule(const SystemModule* module) {
    AddedModules().push_back(module);
}

} // namespace wce
