// ANSI text: conversions to and from UTF-16, and the program's case folding. The ANSI code page
// is UTF-8 here, and folding changes the ASCII letters only, so that bytes of multi-byte
// characters are never altered.
#pragma once

#include "platform/win32/WinTypes.h"

// A new heap (malloc) UTF-16 copy of text, or null for a null text, text that is not valid in
// the code page, or without memory. The caller frees it.
WCHAR* AnsiToWide(const char* text);
// A new heap (malloc) ANSI copy of text, or null for a null text, a lone surrogate, or without
// memory. The caller frees it.
char* WideToAnsi(const WCHAR* text);

inline char AnsiToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
inline char AnsiToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Compares two NUL-terminated texts with their ASCII letters folded to lower case, in the
// manner of the C library's case-insensitive comparison: below, equal to or above zero.
int CompareAnsiNoCase(const char* a, const char* b);
