// The registry of the current user: keys holding typed values. Linux form: the whole hive is one
// file, "registry" in $XDG_CONFIG_HOME/Tessaro/Orvalix (else ~/.config/...), read afresh by every
// call and rewritten atomically (a temporary file, then a rename) by every change, under an
// advisory lock, so that two processes never lose each other's changes or see half a file.
#pragma once

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

#include <string>

struct RegistryKeyObject;
typedef RegistryKeyObject* HKEY;

// The one root the program uses.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The largest value the store keeps; larger ones are refused with 87.
constexpr DWORD REGISTRY_VALUE_LIMIT = 1u << 20;

// Key paths are separated by backslashes and, as on Windows, compared without regard to ASCII
// case. Every function returns ERROR_SUCCESS or a Win32 code (it does not set the last error).
[[nodiscard]] LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                  DWORD options, DWORD desiredAccess,
                                  SECURITY_ATTRIBUTES* securityAttributes, HKEY* result,
                                  LPDWORD disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist.
[[nodiscard]] LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, DWORD desiredAccess,
                                HKEY* result);
LONG RegCloseKey(HKEY key);
// With null data only the type and size are given; a buffer too small gives ERROR_MORE_DATA and the
// size needed. ERROR_FILE_NOT_FOUND when the value does not exist.
[[nodiscard]] LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                   BYTE* data, LPDWORD dataSize);
[[nodiscard]] LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD dataSize);
[[nodiscard]] LONG RegDeleteValue(HKEY key, LPCSTR valueName);

// The path of the file that holds the hive (it need not exist); empty when no home is known.
std::string GetRegistryFilePath();
