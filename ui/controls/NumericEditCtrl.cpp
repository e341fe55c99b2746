/*
 * Edits a number of a chosen type, and filters characters in a second, plain text edit. The
 * numeric edit keeps its bounds and default as 32-bit patterns, and m_valueType with m_signed
 * decides whether they are read as signed, unsigned or float. Typing and pasting are checked
 * against the text that would result, but the range is not applied there: GetValue clamps what it
 * returns, SetValue clamps what it shows, and Validate corrects the text and tells the user.
 * SetValueType must come before SetRange, which reads its arguments by the current type.
 */
#include "ui/controls/NumericEditCtrl.h"

#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row per value type, picked by m_valueType. The limits bound what SetRange accepts, and
// digits caps how many digits can be typed.
struct TypeLimits {
    uint32_t unsignedMaximum;
    int32_t signedMinimum;
    int32_t signedMaximum;
    int32_t digits;
};

// The float row has zero limits because SetRange does not use them for floats; its digit count
// does apply.
constexpr TypeLimits kTypeLimits[4] = {
    {255, -128, 127, 3},
    {65535, -32768, 32767, 5},
    {4294967295u, INT32_MIN, INT32_MAX, 10},
    {0, 0, 0, 20},
};

int32_t AsSigned(uint32_t bits) {
    return static_cast<int32_t>(bits);
}
uint32_t FromSigned(int32_t value) {
    return static_cast<uint32_t>(value);
}
// Copies the bit pattern without converting the number: 1.0f is held as 0x3F800000, not as 1.
// FromFloat is the inverse.
float AsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
uint32_t FromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Puts the two texts in the places of the first two "%s" of a format that comes from the
// resource library, without handing the format to printf.
std::string FormatTwo(const std::string& format, const std::string& first,
                      const std::string& second) {
    std::string out;
    // Counts the "%s" already replaced. "%s to %s" with 0 and 255 gives "0 to 255"; a third "%s"
    // is copied as it stands, and "%%" becomes a single "%".
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's' && used < 2) {
                out += used++ == 0 ? first : second;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace

BEGIN_MESSAGE_MAP(CNumericEditCtrl, CEdit)
ON_WM_CHAR()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

void CNumericEditCtrl::SetValueType(int32_t type, int32_t isSigned) {
    // Keeps the index into kTypeLimits within the table. The stored bounds are not converted to
    // the new type, so the range has to be set again after a change of type.
    m_valueType = std::clamp(type, NUMERIC_INT8, NUMERIC_FLOAT);
    m_signed = isSigned;
    m_digitLimit = kTypeLimits[m_valueType].digits;
}

void CNumericEditCtrl::SetRange(const void* a, const void* b) {
    if (a == nullptr || b == nullptr)
        return;
    uint32_t first;
    uint32_t second;
    // Four bytes are read from each pointer whatever the type is, so an 8-bit or 16-bit bound must
    // be passed in a 32-bit variable.
    std::memcpy(&first, a, 4);
    std::memcpy(&second, b, 4);
    const TypeLimits& limits = kTypeLimits[m_valueType];
    if (m_valueType == NUMERIC_FLOAT) {
        float x = AsFloat(first);
        float y = AsFloat(second);
        m_minimum = FromFloat(std::min(x, y));
        m_maximum = FromFloat(std::max(x, y));
    } else if (m_signed) {
        // Both ends are cut to the type and then sorted, so the caller may pass them in either
        // order. For a signed 8-bit type, 300 and -200 become the range -128 to 127.
        int32_t x = std::clamp(AsSigned(first), limits.signedMinimum, limits.signedMaximum);
        int32_t y = AsSigned(second) >= limits.signedMinimum
                        ? std::min(AsSigned(second), limits.signedMaximum)
                        : limits.signedMinimum;
        m_minimum = FromSigned(std::min(x, y));
        m_maximum = FromSigned(std::max(x, y));
    } else {
        uint32_t x = std::min(first, limits.unsignedMaximum);
        uint32_t y = std::min(second, limits.unsignedMaximum);
        m_minimum = std::min(x, y);
        m_maximum = std::max(x, y);
    }
}

std::string CNumericEditCtrl::Text() const {
    std::string text;
    GetWindowText(text);
    return text;
}

int CNumericEditCtrl::GetRawValue(void* value) const {
    std::string text = Text();
    // Empty text returns 0 and leaves the target untouched, which lets callers tell "nothing
    // entered" from a zero. Text without digits, such as a lone "-", still counts as entered and
    // reads as 0.
    if (text.empty() || value == nullptr)
        return 0;
    uint32_t bits;
    if (m_valueType == NUMERIC_FLOAT) {
        bits = FromFloat(static_cast<float>(std::strtod(text.c_str(), nullptr)));
    } else if (m_signed) {
        // A 32-bit long saturates on overflow; so does this one.
        long long parsed = std::strtoll(text.c_str(), nullptr, 10);
        bits =
            FromSigned(static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX)));
    } else {
        errno = 0;
        // For a negative text strtoull negates in 64 bits: "-5" gives 2^64 - 5, whose low 32 bits
        // are 4294967291.
        unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
        bool negative = text.find('-') != std::string::npos;
        if (!negative)
            bits = static_cast<uint32_t>(std::min<unsigned long long>(parsed, UINT32_MAX));
        else // "-n" is 2^32 - n, as a 32-bit strtoul gives it
            bits = parsed >= 0xFFFFFFFF00000000ull ? static_cast<uint32_t>(parsed) : UINT32_MAX;
    }
    std::memcpy(value, &bits, 4);
    return 1;
}

bool CNumericEditCtrl::InRange(uint32_t bits) const {
    // The comparison has to follow the type, since the same bits order differently: 0xFFFFFFFF is
    // -1 when signed and 4294967295 when unsigned.
    if (m_valueType == NUMERIC_FLOAT)
        return AsFloat(bits) >= AsFloat(m_minimum) && AsFloat(bits) <= AsFloat(m_maximum);
    if (m_signed)
        return AsSigned(bits) >= AsSigned(m_minimum) && AsSigned(bits) <= AsSigned(m_maximum);
    return bits >= m_minimum && bits <= m_maximum;
}

uint32_t CNumericEditCtrl::Clamp(uint32_t bits) const {
    if (m_valueType == NUMERIC_FLOAT) {
        float v = AsFloat(bits);
        // Every comparison with NaN is false, so std::clamp would hand it back unchanged; the
        // minimum stands in for it.
        if (std::isnan(v))
            return m_minimum;
        return FromFloat(std::clamp(v, AsFloat(m_minimum), AsFloat(m_maximum)));
    }
    if (m_signed)
        return FromSigned(std::clamp(AsSigned(bits), AsSigned(m_minimum), AsSigned(m_maximum)));
    return std::clamp(bits, m_minimum, m_maximum);
}

void CNumericEditCtrl::GetValue(void* value) const {
    if (value == nullptr)
        return;
    uint32_t bits;
    // Empty text yields the default if there is one, else the minimum. The default passes through
    // Clamp as well, so the result lies in the range. The displayed text stays as it is.
    if (!GetRawValue(&bits))
        bits = m_hasDefault ? m_default : m_minimum;
    bits = Clamp(bits);
    std::memcpy(value, &bits, 4);
}

std::string CNumericEditCtrl::FormatValue(uint32_t bits, int decimals) const {
    // Large enough for the longest float the callers ask for: a sign, 39 digits, a point and 6
    // decimals.
    char text[64];
    if (m_valueType == NUMERIC_FLOAT)
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(AsFloat(bits)));
    else if (m_signed)
        std::snprintf(text, sizeof text, "%d", AsSigned(bits));
    else
        std::snprintf(text, sizeof text, "%u", bits);
    return text;
}

void CNumericEditCtrl::SetValue(const void* value) {
    if (value == nullptr)
        return;
    uint32_t bits;
    std::memcpy(&bits, value, 4);
    // Floats are shown with two decimals, so reading the text back can give a slightly different
    // value from the one passed in.
    SetWindowText(FormatValue(Clamp(bits), 2).c_str());
}

BOOL CNumericEditCtrl::Validate() {
    uint32_t bits = 0;
    bool hasText = GetRawValue(&bits) != 0;
    if (hasText && InRange(bits))
        return TRUE;
    // Empty text is replaced by the middle of the range, with a half rounded up: 0 to 255 gives
    // (255 + 0 + 1) / 2 = 128. An entry outside the range keeps its bits, and SetValue then moves
    // it to the nearer bound, so 300 becomes 255.
    if (!hasText) {
        // The middle of the range, computed in 64 bits so that a wide range does not wrap.
        if (m_valueType == NUMERIC_FLOAT)
            bits = FromFloat(static_cast<float>(
                (static_cast<double>(AsFloat(m_maximum)) + AsFloat(m_minimum)) * 0.5));
        else if (m_signed)
            bits = FromSigned(static_cast<int32_t>(
                (static_cast<int64_t>(AsSigned(m_maximum)) + AsSigned(m_minimum) + 1) / 2));
        else
            bits = static_cast<uint32_t>((static_cast<uint64_t>(m_maximum) + m_minimum + 1) >> 1);
    }
    // The corrected number is written before the message box opens, so it is already visible
    // behind the message.
    SetValue(&bits);
    char format[256];
    // If the string cannot be loaded, the message is left out, but the text is still corrected and
    // FALSE returned.
    if (LoadString(AfxGetResourceHandle(), IDS_OUT_OF_RANGE, format, sizeof format) > 0) {
        std::string text = FormatTwo(format, FormatValue(m_minimum, 6), FormatValue(m_maximum, 6));
        ::MessageBox(::GetParent(m_hWnd), text.c_str(), AfxGetAppName(),
                     MB_OK | MB_ICONEXCLAMATION);
    }
    // Comes after the message box, which takes the focus while it is open. Selecting all the text
    // lets the next typed digit replace it.
    SetFocus();
    SetSel(0, -1);
    return FALSE;
}

void CNumericEditCtrl::PreSubclassWindow() {
    SetLimitText(79);
}

void CNumericEditCtrl::OnChar(UINT character, UINT repeat, UINT) {
    std::string text = Text();
    int start = 0;
    int end = 0;
    GetSel(start, end);
    // Keeps the selection within the text and end at or after start, so the substr calls below
    // cannot throw.
    start = std::clamp(start, 0, static_cast<int>(text.size()));
    end = std::clamp(end, start, static_cast<int>(text.size()));
    // The text as it is once the selection has made room for the character.
    std::string rest =
        text.substr(0, static_cast<size_t>(start)) + text.substr(static_cast<size_t>(end));
    // The character that would follow the new one. If it is '-', a digit or point must not be
    // inserted, because the sign has to stay in front.
    char atCaret =
        static_cast<size_t>(start) < rest.size() ? rest[static_cast<size_t>(start)] : '\0';
    int length = static_cast<int>(rest.size());
    bool allowed = false;
    if (character >= '0' && character <= '9') {
        // Counts digits without the sign and the point. With a limit of 3, "-12" has two digits,
        // so one more is accepted, while a repeat count of 2 would be refused.
        int digits = length - (length > 0 && rest[0] == '-' ? 1 : 0) -
                     (rest.find('.') != std::string::npos ? 1 : 0);
        allowed = atCaret != '-' && digits + static_cast<int>(repeat) <= m_digitLimit;
    } else if (character == '-') {
        // The total length allowed is the digit limit, one place for the sign and, for a float,
        // one for the point. A '-' must also be the first character and the sole one.
        int limit = m_digitLimit + 1 + (m_valueType == NUMERIC_FLOAT ? 1 : 0);
        allowed = repeat == 1 && m_signed && rest.find('-') == std::string::npos && start == 0 &&
                  length + 1 <= limit;
    } else if (character == '.') {
        int limit = m_digitLimit + 1 + (m_signed ? 1 : 0);
        allowed = repeat == 1 && m_valueType == NUMERIC_FLOAT &&
                  rest.find('.') == std::string::npos && atCaret != '-' && length + 1 <= limit;
    }
    if (!allowed) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    // Hands the message to the edit control itself, which inserts the character.
    Default();
}

void CNumericEditCtrl::OnKeyDown(UINT key, UINT, UINT) {
    int64_t delta = key == VK_UP      ? 1
                    : key == VK_DOWN  ? -1
                    : key == VK_PRIOR ? 10
                    : key == VK_NEXT  ? -10
                                      : 0;
    uint32_t current = 0;
    // Floats, empty text and keys other than the arrows and page keys keep the edit's usual
    // behaviour.
    if (delta == 0 || m_valueType == NUMERIC_FLOAT || !GetRawValue(&current)) {
        Default();
        return;
    }
    uint32_t next;
    // The step is taken in 64 bits and cut to 32, so that an unsigned 0 minus 1 stays 0 instead of
    // wrapping to 4294967295.
    if (m_signed)
        next = FromSigned(static_cast<int32_t>(
            std::clamp<int64_t>(AsSigned(current) + delta, INT32_MIN, INT32_MAX)));
    else
        next = static_cast<uint32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(current) + delta, 0, UINT32_MAX));
    // Brings the step into the range: in 0 to 255, Page Up from 250 gives 255. Text that was
    // already outside the range is pulled in by the same step.
    next = Clamp(next);
    if (next != current)
        SetWindowText(FormatValue(next, 2).c_str());
}

LRESULT CNumericEditCtrl::OnPaste(WPARAM, LPARAM) {
    std::string clip;
    if (!GetClipboardText(&clip))
        return 0;
    std::string text = Text();
    int start = 0;
    int end = 0;
    GetSel(start, end);
    start = std::clamp(start, 0, static_cast<int>(text.size()));
    end = std::clamp(end, start, static_cast<int>(text.size()));
    // The check covers the whole text after the paste, not just the clipboard part, so a '-' that
    // would land in the middle is caught.
    std::string result =
        text.substr(0, static_cast<size_t>(start)) + clip + text.substr(static_cast<size_t>(end));
    int limit = m_digitLimit;
    bool point = false;
    for (size_t i = 0; i < result.size(); ++i) {
        char c = result[i];
        if (IsDigit(c))
            continue;
        if (c == '-' && i == 0 && m_signed) {
            // A sign or a point takes a place but is not a digit, so each raises the limit by one:
            // "-128" fits a signed type of 3 digits with a length of 4.
            ++limit;
        } else if (c == '.' && m_valueType == NUMERIC_FLOAT && !point) {
            point = true;
            ++limit;
        } else {
            MessageBeep(MB_ICONEXCLAMATION);
            return 0;
        }
    }
    // A number too long for the control is refused whole: a cut one would be another number.
    if (static_cast<int>(result.size()) > limit) {
        MessageBeep(MB_ICONEXCLAMATION);
        return 0;
    }
    SetWindowText(result.c_str());
    // Puts the caret behind the pasted part, as an ordinary paste would.
    int caret = std::min(start + static_cast<int>(clip.size()), static_cast<int>(result.size()));
    SetSel(caret, caret);
    return 0;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCharFilterEditCtrl, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

void CCharFilterEditCtrl::SetForbiddenChars(const char* characters, int32_t count) {
    // Just the pointer is stored, so the array must live as long as the control uses it. It is
    // read by count and needs no terminator; a null pointer or a negative count forbids nothing.
    m_characters = characters;
    m_count = characters != nullptr ? std::max(count, 0) : 0;
}

bool CCharFilterEditCtrl::IsForbidden(unsigned char c) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (static_cast<unsigned char>(m_characters[i]) == c)
            return true;
    return false;
}

void CCharFilterEditCtrl::OnChar(UINT character, UINT, UINT) {
    // Testing for less than 0x80 first keeps the cast from folding a larger code onto a listed
    // one, as 0x12F would become 0x2F, the '/'.
    if (character < 0x80 && IsForbidden(static_cast<unsigned char>(character))) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    Default();
}

LRESULT CCharFilterEditCtrl::OnPaste(WPARAM, LPARAM) {
    std::string clip;
    if (!GetClipboardText(&clip))
        return 0;
    std::string text;
    GetWindowText(text);
    int start = 0;
    int end = 0;
    GetSel(start, end);
    start = std::clamp(start, 0, static_cast<int>(text.size()));
    end = std::clamp(end, start, static_cast<int>(text.size()));
    std::string result =
        text.substr(0, static_cast<size_t>(start)) + clip + text.substr(static_cast<size_t>(end));
    // Tests every byte of the combined text, so a forbidden character already in the edit and
    // outside the selection blocks the paste too. The refusal leaves text and selection as they
    // were.
    for (unsigned char c : result)
        if (IsForbidden(c))
            return 0;
    // Text longer than the edit's limit is refused whole rather than written past it.
    if (result.size() > GetLimitText())
        return 0;
    SetWindowText(result.c_str());
    int caret = std::min(start + static_cast<int>(clip.size()), static_cast<int>(result.size()));
    SetSel(caret, caret);
    return 0;
}
