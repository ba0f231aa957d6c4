// The registry, kept in <root>/registry.reg in the registry export text format.
#pragma once

#include "platform/Types.h"

struct RegistryKey;
using HKEY = RegistryKey*;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_CURRENT_USER;

using LSTATUS = LONG;
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

LSTATUS RegOpenKeyExW(HKEY parent, const WCHAR* subKey, DWORD options, DWORD access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY parent, const WCHAR* subKey, DWORD reserved, WCHAR* className,
                        DWORD options, DWORD access, void* security, HKEY* result, DWORD* disposition);
LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize);
LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegCloseKey(HKEY key);
// Removes one value of an open key; ERROR_FILE_NOT_FOUND when it has no such value.
LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name);
// Removes a key with its values and every key below it; ERROR_FILE_NOT_FOUND when there is no
// such key. A root key itself cannot be removed.
LSTATUS RegDeleteKeyW(HKEY parent, const WCHAR* subKey);
