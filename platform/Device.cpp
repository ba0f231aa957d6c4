// Placeholder: stream drivers.
#include "platform/Device.h"

HANDLE CreateFileW(const WCHAR*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) { return INVALID_HANDLE_VALUE; }
BOOL DeviceIoControl(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD*, void*) { return FALSE; }
BOOL KernelIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) { return FALSE; }
void SetStreamDriver(const StreamDriver*) {}
