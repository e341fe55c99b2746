// Conversions between the system code page and UTF-16. Here the system code page is UTF-8, so
// CP_ACP and CP_UTF8 name the same conversion and no other code page is known.
#pragma once

#include "platform/win32/WinTypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Converts sourceLength bytes (-1: up to and including the NUL) into UTF-16 and returns the
// number of code units written, or needed when destinationLength is 0. 0 on failure:
// ERROR_INVALID_PARAMETER for a bad argument or code page, ERROR_INSUFFICIENT_BUFFER when the
// destination is too small, ERROR_NO_UNICODE_TRANSLATION for an invalid sequence under
// MB_ERR_INVALID_CHARS (without it, each invalid byte becomes U+FFFD).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        WCHAR* destination, int destinationLength);

// The reverse. Every UTF-16 text has a UTF-8 form, so the default character is never used and
// *usedDefaultChar is set to FALSE; a lone surrogate is ERROR_NO_UNICODE_TRANSLATION under
// WC_ERR_INVALID_CHARS and U+FFFD without it.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
