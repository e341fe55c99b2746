// Edit controls that the dialogs subclass onto their edit boxes: one that accepts only a number
// of a chosen type within a range, and one that refuses a set of characters.
#pragma once

#include "platform/framework/StdControls.h"

#include <cstdint>
#include <string>

constexpr int32_t NUMERIC_INT8 = 0;
constexpr int32_t NUMERIC_INT16 = 1;
constexpr int32_t NUMERIC_INT32 = 2;
constexpr int32_t NUMERIC_FLOAT = 3;

class CNumericEditCtrl : public CEdit {
    DECLARE_MESSAGE_MAP()
public:
    CNumericEditCtrl() = default;

    // Sets the type, the signedness and the digit limit; the range is left as it is.
    void SetValueType(int32_t type, int32_t isSigned);
    // Both values are of the control's type (int32_t, uint32_t or float by type and sign).
    void SetRange(const void* a, const void* b);
    // 0 for an empty text, else 1 with the parsed value, not clamped.
    int GetRawValue(void* value) const;
    // The parsed text, or for an empty text the default (when set) or else the minimum; then
    // clamped into the range.
    void GetValue(void* value) const;
    // Clamps the value into the range and writes it (floats with two decimals).
    void SetValue(const void* value);
    // TRUE when the text holds a value within the range; otherwise corrects it, shows the
    // out-of-range message, focuses the control with its text selected and returns FALSE.
    BOOL Validate();

    int32_t m_valueType = NUMERIC_INT16;
    int32_t m_signed = 1;
    uint32_t m_minimum = static_cast<uint32_t>(-32768);
    uint32_t m_maximum = 32767;
    int32_t m_hasDefault = 0;
    uint32_t m_default = 0;
    int32_t m_digitLimit = 5;

protected:
    void PreSubclassWindow() override;
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnPaste(WPARAM, LPARAM);

private:
    std::string Text() const;
    std::string FormatValue(uint32_t bits, int decimals) const;
    bool InRange(uint32_t bits) const;
    uint32_t Clamp(uint32_t bits) const;
};

class CCharFilterEditCtrl : public CEdit {
    DECLARE_MESSAGE_MAP()
public:
    // The characters stay the caller's.
    void SetForbiddenChars(const char* characters, int32_t count);

protected:
    void OnChar(UINT character, UINT repeat, UINT flags);
    LRESULT OnPaste(WPARAM, LPARAM);

private:
    bool IsForbidden(unsigned char c) const;
    const char* m_characters = nullptr;
    int32_t m_count = 0;
};
