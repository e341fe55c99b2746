/*
 * Converts text between UTF-8 and UTF-16 in the shape of the Windows calls; both accepted code
 * pages are treated as UTF-8. Each direction checks its arguments, settles the source length, then
 * decodes one code point at a time and passes the encoded units to a local put, which counts them
 * all but stores only those that fit. The same loop therefore measures and converts, and the count
 * decides at the end between success and an error left in SetLastError.
 */
#include "platform/win32/WinText.h"

#include "platform/win32/WinError.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// Decodes one UTF-8 sequence at text[0..length); returns its byte count, or 0 when it is
// invalid (overlong, a surrogate, beyond U+10FFFF, or cut short).
int DecodeUtf8(const unsigned char* text, int length, char32_t& out) {
    unsigned char lead = text[0];
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    int count;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        count = 2;
        out = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        out = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        out = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of the text.
    if (count > length)
        return 0;
    for (int i = 1; i < count; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        out = (out << 6) | (text[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte
    // sequence must reach.
    if (out < minimum || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF))
        return 0;
    return count;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        WCHAR* destination, int destinationLength) {
    // An empty source is an error, and any other yields at least one unit, so a result of 0 always
    // means failure.
    if (!KnownCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        destinationLength < 0 || (destinationLength > 0 && destination == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (sourceLength == -1) {
        // The NUL counts as source, so it is converted and included in the result; with an
        // explicit length no terminator is added.
        size_t n = std::strlen(source) + 1;
        if (n > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        sourceLength = static_cast<int>(n);
    }
    const auto* text = reinterpret_cast<const unsigned char*>(source);
    int64_t written = 0;
    auto put = [&](char32_t unit) {
        if (destinationLength > 0 && written < destinationLength)
            destination[written] = static_cast<WCHAR>(unit);
        ++written;
    };
    for (int i = 0; i < sourceLength;) {
        char32_t code;
        int used = DecodeUtf8(text + i, sourceLength - i, code);
        if (used == 0) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            code = kReplacement;
            // Skips just one byte, so that a valid character right behind a broken sequence
            // survives: E2 82 41 gives two replacements and then 'A'.
            used = 1;
        }
        i += used;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    // A buffer that was too small has already received the units that fit.
    if (written > 0x7FFFFFFF || (destinationLength > 0 && written > destinationLength)) {
        SetLastError(destinationLength > 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR /*defaultChar*/,
                        BOOL* usedDefaultChar) {
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = FALSE;
    if (!KnownCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        destinationLength < 0 || (destinationLength > 0 && destination == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (sourceLength == -1) {
        int64_t n = 0;
        while (source[n] != 0)
            ++n;
        if (n + 1 > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        sourceLength = static_cast<int>(n + 1);
    }
    // One source unit can become three bytes, so the total can exceed an int; hence 64 bits.
    int64_t written = 0;
    auto put = [&](unsigned char byte) {
        if (destinationLength > 0 && written < destinationLength)
            destination[written] = static_cast<char>(byte);
        ++written;
    };
    for (int i = 0; i < sourceLength; ++i) {
        char32_t code = source[i];
        // The bound is tested before the next unit is read; a high surrogate at the very end falls
        // to the branch for unpaired ones.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < sourceLength && source[i + 1] >= 0xDC00 &&
            source[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            // The pair used two units; the loop itself steps over only one.
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            code = kReplacement;
        }
        // The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2
        // 82 AC.
        if (code < 0x80) {
            put(static_cast<unsigned char>(code));
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    if (written > 0x7FFFFFFF || (destinationLength > 0 && written > destinationLength)) {
        SetLastError(destinationLength > 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(written);
}
