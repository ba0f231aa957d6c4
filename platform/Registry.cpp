// Placeholder: the registry store.
#include "platform/Registry.h"

const HKEY HKEY_LOCAL_MACHINE = nullptr;
const HKEY HKEY_CURRENT_USER = nullptr;

LSTATUS RegOpenKeyExW(HKEY, const WCHAR*, DWORD, DWORD, HKEY*) { return ERROR_FILE_NOT_FOUND; }
LSTATUS RegCreateKeyExW(HKEY, const WCHAR*, DWORD, WCHAR*, DWORD, DWORD, void*, HKEY*, DWORD*) { return ERROR_FILE_NOT_FOUND; }
LSTATUS RegQueryValueExW(HKEY, const WCHAR*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_FILE_NOT_FOUND; }
LSTATUS RegSetValueExW(HKEY, const WCHAR*, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_FILE_NOT_FOUND; }
LSTATUS RegCloseKey(HKEY) { return ERROR_SUCCESS; }
