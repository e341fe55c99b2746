// The numeric edits of the adjustment and filter dialogs, each bound to one value of the
// dialog's record and most to a slider that shows the same value: typing moves the slider,
// dragging the slider writes the edit, and the dialog's own writes never echo back.
#pragma once

#include "ui/controls/CustomStaticCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDataExchange;

struct CValueField {
    UINT editId = 0;
    UINT sliderId = 0; // 0: the edit has no slider
    int32_t type = NUMERIC_INT16;
    int32_t isSigned = 1;
    double minimum = 0;
    double maximum = 0;
    // The record's value as the edit shows it, and back.
    std::function<double()> read;
    std::function<void(double)> write;
    // The slider's position for a value and the value of a position (identity when empty).
    std::function<int(double)> toSlider;
    std::function<double(int)> fromSlider;
    CNumericEditCtrl edit;
    CSliderBarCtrl slider;
};

class CValueFieldSet {
public:
    CValueField& Add(UINT editId, UINT sliderId, int32_t type, int32_t isSigned, double minimum,
                     double maximum, std::function<double()> read,
                     std::function<void(double)> write);
    // A field over one int32 of the record, shown as it is.
    CValueField& AddInt(UINT editId, UINT sliderId, int32_t type, int32_t isSigned, int32_t minimum,
                        int32_t maximum, int32_t* value);

    void Bind(CDataExchange* dx);
    // Types, ranges and values into every edit and slider.
    void SetUp();
    // The record's values into every edit and slider.
    void ShowAll();
    void Show(CValueField& field);
    // A new range for the edit and its slider; the value is clamped into it.
    void SetRange(UINT editId, double minimum, double maximum);

    CValueField* ByEdit(UINT id);
    CValueField* BySlider(HWND slider);
    // The edit's value (clamped to its range) into the record and the slider; false when the
    // id is no field's or the change is the dialog's own.
    bool OnEditChange(UINT id);
    // A slider's value into the record and its edit, which takes the focus; false when the
    // window is no field's slider.
    bool OnSliderMoved(HWND slider, int position);
    // Every edit holds a value within its range; the first that does not keeps the focus.
    bool Validate();

    // Set while the dialog writes into its own edits and sliders.
    int32_t updating = 0;

    // The value of an edit, typed by the field.
    static double EditValue(const CValueField& field);
    static void SetEditValue(CValueField& field, double value);

private:
    std::vector<std::unique_ptr<CValueField>> m_fields;
};

// Raises the update guard for a scope.
class CUpdateGuard {
public:
    explicit CUpdateGuard(int32_t& flag) : m_flag(flag), m_previous(flag) { m_flag = 1; }
    ~CUpdateGuard() { m_flag = m_previous; }
    CUpdateGuard(const CUpdateGuard&) = delete;
    CUpdateGuard& operator=(const CUpdateGuard&) = delete;

private:
    int32_t& m_flag;
    int32_t m_previous;
};
