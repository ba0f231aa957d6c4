// Threads, events, sleeping, the tick count and local time, kernel mode, local memory.
#pragma once

#include <functional>

#include "platform/Types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* threadId);
inline constexpr int THREAD_PRIORITY_NORMAL = 3;
BOOL SetThreadPriority(HANDLE thread, int priority);

// Named events live in one process-wide name table; a second CreateEventW of an existing
// name opens the same event.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const WCHAR* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// Works on events and on threads (a thread is signalled once it has ended).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

void Sleep(DWORD milliseconds);

// Milliseconds since start, wrapping at 2^32. Tests replace the clock.
DWORD GetTickCount();
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// Test hooks: a fixed clock for the tick count and the local time; nullptr restores the real one.
void SetTickCountSource(std::function<DWORD()> source);
void SetLocalTimeSource(std::function<SYSTEMTIME()> source);

// The kernel-mode switch of the device; here it only returns the previous mode.
BOOL SetKMode(BOOL kernel);

inline constexpr UINT LPTR = 0x40;  // zero-initialised fixed memory
void* LocalAlloc(UINT flags, std::size_t bytes);
void* LocalFree(void* memory);
