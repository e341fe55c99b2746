/*
 * Keeps numeric edits, their optional sliders and the values behind them in step. Fields are added
 * first, then Bind attaches the windows and SetUp gives them types, ranges and values. User input
 * travels from a control through EditValue or fromSlider into the field's write function, and then
 * to the partner control. Values travel the other way through read and Show. Writes to the
 * controls made by SetRange, Show and the two handlers run under the shared updating flag, which
 * makes OnEditChange ignore the notifications they cause.
 */
#include "editing/ui/ValueFields.h"

#include "platform/framework/DataExchange.h"

#include <algorithm>
#include <cmath>

CValueField& CValueFieldSet::Add(UINT editId, UINT sliderId, int32_t type, int32_t isSigned,
                                 double minimum, double maximum, std::function<double()> read,
                                 std::function<void(double)> write) {
    auto field = std::make_unique<CValueField>();
    field->editId = editId;
    field->sliderId = sliderId;
    field->type = type;
    field->isSigned = isSigned;
    field->minimum = minimum;
    field->maximum = maximum;
    field->read = std::move(read);
    field->write = std::move(write);
    // Each field has its own heap block, so the returned reference stays valid when later
    // additions make the vector grow. Callers can use it to set toSlider and fromSlider.
    m_fields.push_back(std::move(field));
    return *m_fields.back();
}

// Both lambdas keep the raw pointer, so the int32 must outlive the set. Writing rounds halves away
// from zero: 2.5 is stored as 3.
CValueField& CValueFieldSet::AddInt(UINT editId, UINT sliderId, int32_t type, int32_t isSigned,
                                    int32_t minimum, int32_t maximum, int32_t* value) {
    return Add(
        editId, sliderId, type, isSigned, minimum, maximum, [value] { return double(*value); },
        [value](double v) { *value = static_cast<int32_t>(std::lround(v)); });
}

void CValueFieldSet::Bind(CDataExchange* dx) {
    for (auto& field : m_fields) {
        DDX_Control(dx, static_cast<int>(field->editId), field->edit);
        if (field->sliderId != 0)
            DDX_Control(dx, static_cast<int>(field->sliderId), field->slider);
    }
}

namespace {

int SliderPosition(const CValueField& field, double value) {
    if (field.toSlider)
        return field.toSlider(value);
    return static_cast<int>(std::lround(value));
}

} // namespace

// GetValue fills a buffer through a pointer, so the local's type must agree with the type and sign
// that SetUp gave the edit. A double holds all three kinds exactly.
double CValueFieldSet::EditValue(const CValueField& field) {
    if (field.type == NUMERIC_FLOAT) {
        float value = 0;
        field.edit.GetValue(&value);
        return value;
    }
    if (field.isSigned) {
        int32_t value = 0;
        field.edit.GetValue(&value);
        return value;
    }
    uint32_t value = 0;
    field.edit.GetValue(&value);
    return value;
}

void CValueFieldSet::SetEditValue(CValueField& field, double value) {
    if (field.type == NUMERIC_FLOAT) {
        float typed = static_cast<float>(value);
        field.edit.SetValue(&typed);
    } else if (field.isSigned) {
        int32_t typed = static_cast<int32_t>(std::lround(value));
        field.edit.SetValue(&typed);
    } else {
        // Negative values become 0 before the unsigned cast, so -3 is shown as 0. The 64-bit
        // rounding is needed because long has 32 bits on Windows and could not hold the upper half
        // of the uint32 range.
        uint32_t typed = static_cast<uint32_t>(std::max<int64_t>(0, std::llround(value)));
        field.edit.SetValue(&typed);
    }
}

void CValueFieldSet::SetRange(UINT editId, double minimum, double maximum) {
    CValueField* field = ByEdit(editId);
    if (field == nullptr)
        return;
    field->minimum = minimum;
    field->maximum = maximum;
    // The limits are already stored, so a range set before the window exists is not lost: SetUp
    // applies it later.
    if (field->edit.m_hWnd == nullptr)
        return;
    CUpdateGuard guard(updating);
    if (field->type == NUMERIC_FLOAT) {
        float low = static_cast<float>(minimum);
        float high = static_cast<float>(maximum);
        field->edit.SetRange(&low, &high);
    } else if (field->isSigned) {
        int32_t low = static_cast<int32_t>(minimum);
        int32_t high = static_cast<int32_t>(maximum);
        field->edit.SetRange(&low, &high);
    } else {
        uint32_t low = static_cast<uint32_t>(minimum);
        uint32_t high = static_cast<uint32_t>(maximum);
        field->edit.SetRange(&low, &high);
    }
    // The limits go through the same mapping as the positions, so a field with a toSlider function
    // gets its range in slider units.
    if (field->sliderId != 0 && field->slider.m_hWnd != nullptr)
        field->slider.SetRange(SliderPosition(*field, minimum), SliderPosition(*field, maximum),
                               TRUE);
}

void CValueFieldSet::SetUp() {
    CUpdateGuard guard(updating);
    for (auto& field : m_fields) {
        // The type comes first because SetRange and Show then pass pointers to values of that
        // type.
        field->edit.SetValueType(field->type, field->isSigned);
        // SetRange and Show raise the guard again. Each inner guard restores the 1 it found rather
        // than 0, so updating stays set until the loop is over.
        SetRange(field->editId, field->minimum, field->maximum);
        Show(*field);
    }
}

void CValueFieldSet::ShowAll() {
    for (auto& field : m_fields)
        Show(*field);
}

void CValueFieldSet::Show(CValueField& field) {
    CUpdateGuard guard(updating);
    // Called even when neither window exists, so every field needs a read function before it is
    // shown.
    const double value = field.read();
    if (field.edit.m_hWnd != nullptr)
        SetEditValue(field, value);
    if (field.sliderId != 0 && field.slider.m_hWnd != nullptr)
        field.slider.SetPos(SliderPosition(field, value), TRUE);
}

CValueField* CValueFieldSet::ByEdit(UINT id) {
    for (auto& field : m_fields)
        if (field->editId == id)
            return field.get();
    return nullptr;
}

CValueField* CValueFieldSet::BySlider(HWND slider) {
    if (slider == nullptr || !::IsWindow(slider))
        return nullptr;
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(slider));
    // Id 0 marks a field without a slider and is also what GetDlgCtrlID returns on failure, so it
    // must never match.
    for (auto& field : m_fields)
        if (field->sliderId != 0 && field->sliderId == id)
            return field.get();
    return nullptr;
}

bool CValueFieldSet::OnEditChange(UINT id) {
    // A nonzero flag means the set itself is changing a control; going on would write the
    // displayed, possibly rounded, value back into the record.
    if (updating != 0)
        return false;
    CValueField* field = ByEdit(id);
    if (field == nullptr || field->edit.m_hWnd == nullptr)
        return false;
    const double value = EditValue(*field);
    field->write(value);
    if (field->sliderId != 0 && field->slider.m_hWnd != nullptr) {
        CUpdateGuard guard(updating);
        field->slider.SetPos(SliderPosition(*field, value), TRUE);
    }
    return true;
}

bool CValueFieldSet::OnSliderMoved(HWND slider, int position) {
    CValueField* field = BySlider(slider);
    if (field == nullptr)
        return false;
    const double value = field->fromSlider ? field->fromSlider(position) : double(position);
    field->write(value);
    // Raised before the edit is touched and held until return, so notifications sent while its
    // text is set or the focus moves do not write the value a second time.
    CUpdateGuard guard(updating);
    if (field->edit.m_hWnd != nullptr) {
        SetEditValue(*field, value);
        if (::GetFocus() != field->edit.m_hWnd)
            field->edit.SetFocus();
    }
    return true;
}

bool CValueFieldSet::Validate() {
    // Unbound and disabled edits are passed over, so a bad value in a disabled edit does not block
    // the dialog. The first failure ends the loop and later edits are not checked.
    for (auto& field : m_fields)
        if (field->edit.m_hWnd != nullptr && ::IsWindowEnabled(field->edit.m_hWnd) &&
            !field->edit.Validate())
            return false;
    return true;
}
