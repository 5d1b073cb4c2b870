// Kernel services: errors, handles, threads, synchronisation, memory, time, debug output.
#pragma once

#include <cstdarg>

#include "wce/types.h"

WINBASEAPI DWORD GetLastError(void);
WINBASEAPI void SetLastError(DWORD error);

// Errors of this family that the basic set lacks.
#define ERROR_NOT_OWNER 288L
#define ERROR_MR_MID_NOT_FOUND 317L

// Handles. CloseHandle closes any kernel handle (thread, event, mutex, file, find handle,
// ...); closing a thread handle does not end the thread. The pseudo handles of the current
// thread and process need no closing.
WINBASEAPI BOOL CloseHandle(HANDLE object);
WINBASEAPI HANDLE GetCurrentThread(void);
WINBASEAPI HANDLE GetCurrentProcess(void);
WINBASEAPI DWORD GetCurrentThreadId(void);
WINBASEAPI DWORD GetCurrentProcessId(void);

// Time counters. GetTickCount is a 32-bit millisecond count from a monotonic clock; it
// wraps after about 49.7 days, so compare ticks by unsigned subtraction.
WINBASEAPI DWORD GetTickCount(void);
// The milliseconds the device has spent idle, on the same clock as GetTickCount: the time in
// which every device thread was waiting (the device has one processor, which idles exactly
// then). Wraps like GetTickCount.
WINBASEAPI DWORD GetIdleTime(void);
WINBASEAPI void Sleep(DWORD milliseconds);
WINBASEAPI BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
WINBASEAPI BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Threads. They are real threads; there is no forced termination: a thread that must stop
// is told so (an event) and its owner waits on its handle.
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u
WINBASEAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                               LPDWORD threadId);
// Returns the previous suspend count, 0xFFFFFFFF for a bad handle.
WINBASEAPI DWORD ResumeThread(HANDLE thread);
WINBASEAPI BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Priorities are kept per thread; the host schedules all threads alike. The device's
// levels run from 0 (highest) to 255; new threads get 251. SetThreadPriority takes the
// eight classic levels, which are 248 to 255.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
WINBASEAPI BOOL CeSetThreadPriority(HANDLE thread, int priority);
// The priority, or THREAD_PRIORITY_ERROR_RETURN for a bad handle.
WINBASEAPI int CeGetThreadPriority(HANDLE thread);
WINBASEAPI BOOL SetThreadPriority(HANDLE thread, int priority);
// Levels below 248 (more urgent than the classic ones) read as THREAD_PRIORITY_TIME_CRITICAL.
WINBASEAPI int GetThreadPriority(HANDLE thread);

// Waiting. Threads, events and mutexes can be waited on.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
WINBASEAPI DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Wait-any returns WAIT_OBJECT_0 + the index of the lowest signalled object and takes
// only that one; wait-all takes all of them at once. A bad handle gives WAIT_FAILED.
WINBASEAPI DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                        DWORD milliseconds);

// Events. A named event is shared by every CreateEventW of that name in the process (the
// later calls set ERROR_ALREADY_EXISTS and keep the first call's settings). A name already
// taken by a mutex fails with ERROR_INVALID_HANDLE.
WINBASEAPI HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                               LPCWSTR name);
WINBASEAPI BOOL SetEvent(HANDLE event);
WINBASEAPI BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at this moment (one of them for an auto-reset event) and
// leaves the event reset.
WINBASEAPI BOOL PulseEvent(HANDLE event);

// Mutexes: owned by a thread, re-entrant. ReleaseMutex by another thread fails with
// ERROR_NOT_OWNER.
WINBASEAPI HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
WINBASEAPI BOOL ReleaseMutex(HANDLE mutex);

// Critical sections: re-entrant locks held by value. The lock itself is made by
// InitializeCriticalSection and freed by DeleteCriticalSection.
typedef struct _CRITICAL_SECTION {
    void* Lock;        // the implementation
    DWORD OwnerThread; // id of the owning thread, 0 when free
    DWORD LockCount;   // how often the owner has entered
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
WINBASEAPI void InitializeCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void DeleteCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void EnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the calling thread does not own does nothing.
WINBASEAPI void LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);

// Atomic operations. Increment, Decrement return the new value; the others the old one.
WINBASEAPI LONG InterlockedIncrement(LONG volatile* target);
WINBASEAPI LONG InterlockedDecrement(LONG volatile* target);
WINBASEAPI LONG InterlockedExchange(LONG volatile* target, LONG value);
WINBASEAPI LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
WINBASEAPI LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
WINBASEAPI PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
WINBASEAPI PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange,
                                                   PVOID comparand);

// Local and global memory (the same allocator, as on the device). A fixed block's handle is
// its address; a movable block's handle is locked to reach its address. Unknown handles
// fail with ERROR_INVALID_HANDLE.
#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
WINBASEAPI HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// A fixed block moves only with LMEM_MOVEABLE; a locked movable block does not move.
WINBASEAPI HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
// Null on success, the handle itself on failure.
WINBASEAPI HLOCAL LocalFree(HLOCAL memory);
// 0 for an unknown handle.
WINBASEAPI SIZE_T LocalSize(HLOCAL memory);
WINBASEAPI LPVOID LocalLock(HLOCAL memory);
// TRUE while the block stays locked; FALSE with NO_ERROR when it is now unlocked.
WINBASEAPI BOOL LocalUnlock(HLOCAL memory);
WINBASEAPI HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
WINBASEAPI HGLOBAL GlobalFree(HGLOBAL memory);
WINBASEAPI SIZE_T GlobalSize(HGLOBAL memory);
WINBASEAPI LPVOID GlobalLock(HGLOBAL memory);
WINBASEAPI BOOL GlobalUnlock(HGLOBAL memory);

// Heaps. Destroying a heap frees every block it still holds. The process heap cannot be
// destroyed. A block unknown to the heap fails (FALSE, or (SIZE_T)-1 for HeapSize).
#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u
WINBASEAPI HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
WINBASEAPI BOOL HeapDestroy(HANDLE heap);
WINBASEAPI HANDLE GetProcessHeap(void);
WINBASEAPI LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
WINBASEAPI LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
WINBASEAPI BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
WINBASEAPI SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// Memory and processor figures. MEMORYSTATUS has the device's 32-bit fields: the host's
// physical memory (from /proc/meminfo) clamped to 2 GiB - 1, so that the figures stay
// positive as the device's int; the virtual figures are one device process slot (32 MiB).
typedef struct _MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
WINBASEAPI void GlobalMemoryStatus(LPMEMORYSTATUS status);

#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_STRONGARM 2577
typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
WINBASEAPI void GetSystemInfo(LPSYSTEM_INFO info);

// Debug output: the device's kernel debug channel (see WceSetDebugSink in host.h). Each
// call's text is split at its line breaks ("\r\n" or "\n"); text after the last break is a
// line of its own.
WINBASEAPI void OutputDebugStringW(LPCWSTR text);
WINBASEAPI void NKDbgPrintfW(LPCWSTR format, ...);

// The device profile's language and code pages.
WINBASEAPI LANGID GetSystemDefaultLangID(void);
WINBASEAPI LANGID GetUserDefaultLangID(void);
WINBASEAPI LCID GetSystemDefaultLCID(void);
WINBASEAPI LCID GetUserDefaultLCID(void);
WINBASEAPI UINT GetACP(void);
WINBASEAPI UINT GetOEMCP(void);

// Time. The device's clock is the host's, shifted by what SetSystemTime/SetLocalTime set
// (kept in the process until the device is reset); local time uses the host's time zone.
// A file time counts 100 ns intervals since 1601-01-01 UTC.
WINBASEAPI void GetSystemTime(LPSYSTEMTIME time);
WINBASEAPI void GetLocalTime(LPSYSTEMTIME time);
WINBASEAPI BOOL SetSystemTime(const SYSTEMTIME* time);
WINBASEAPI BOOL SetLocalTime(const SYSTEMTIME* time);
// Fails with ERROR_INVALID_PARAMETER for a field out of range; wDayOfWeek is ignored.
WINBASEAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime);
// Fills wDayOfWeek (0 = Sunday); fails for file times of 2^63 and above.
WINBASEAPI BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time);
WINBASEAPI BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
WINBASEAPI BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
WINBASEAPI LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// The temporary folder "\Temp\" (created when missing). Returns its length without the
// terminator, or the size needed with the terminator when the buffer is too small.
WINBASEAPI DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// Message texts of the platform's error codes (and of the common HRESULTs), in English,
// ending with "\r\n". Only FORMAT_MESSAGE_FROM_SYSTEM is supported; the texts have no
// inserts. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really an LPWSTR* that receives
// a LocalAlloc block (free it with LocalFree) of at least size characters. Returns the
// length without the terminator, or 0 with ERROR_MR_MID_NOT_FOUND for an unknown code,
// ERROR_INSUFFICIENT_BUFFER for a buffer too small.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
WINBASEAPI DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                LPWSTR buffer, DWORD size, va_list* arguments);
