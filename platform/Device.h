// Stream drivers reached by device name ("LCM1:") through CreateFileW and DeviceIoControl.
#pragma once

#include "platform/Types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD OPEN_EXISTING = 3;

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped);
BOOL KernelIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

// A stream driver: one open handle at a time. Requests arrive on the caller's thread.
struct StreamDriver {
  const char* name;            // "LCM1:"
  bool (*open)();              // false: the device is missing or busy
  BOOL (*ioControl)(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize);
  void (*close)();
};
void SetStreamDriver(const StreamDriver* driver);

// Test hook: sees the code of every KernelIoControl call, in order; nullptr removes it.
void SetKernelIoControlHook(void (*hook)(DWORD code));
