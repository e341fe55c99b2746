/*
 * Converts text in two calls each way, one to measure and one to fill a malloc block, and compares
 * texts byte by byte after ASCII folding.
 */
#include "core/AnsiText.h"

#include "platform/win32/WinText.h"

#include <cstdlib>

WCHAR* AnsiToWide(const char* text) {
    if (text == nullptr)
        return nullptr;
    // The length -1 includes the terminating NUL in the count, so empty text gives 1 and 0 can
    // only mean failure.
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0)
        return nullptr;
    auto* wide = static_cast<WCHAR*>(std::malloc(static_cast<size_t>(units) * sizeof(WCHAR)));
    if (wide == nullptr)
        return nullptr;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide, units) != units) {
        std::free(wide);
        return nullptr;
    }
    return wide;
}

char* WideToAnsi(const WCHAR* text) {
    if (text == nullptr)
        return nullptr;
    int bytes =
        WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return nullptr;
    auto* ansi = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (ansi == nullptr)
        return nullptr;
    // A count that differs from the measured one discards the block.
    if (WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, text, -1, ansi, bytes, nullptr,
                            nullptr) != bytes) {
        std::free(ansi);
        return nullptr;
    }
    return ansi;
}

int CompareAnsiNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(AnsiToLower(*a));
        auto cb = static_cast<unsigned char>(AnsiToLower(*b));
        // Unsigned bytes place multi-byte characters after ASCII; "Ab" against "aC" gives 'b' -
        // 'c' = -1.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}
