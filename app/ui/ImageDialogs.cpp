/*
 * Runs the dialogs for image size, colour count, rotation and cropping, turning typed values into
 * numbers the caller reads after OK. In the size dialog an edit is converted to pixels, the
 * dependent fields are rewritten, and ShowEstimate records the resulting size as current.
 * Rewriting a field can raise its change notification again, so the size, rotation and crop
 * dialogs set m_updating around their own writes and their change handlers return while it is set.
 * Fields are given a value type, then a range, then a value, and have to pass Validate before OK
 * is accepted.
 */
#include "app/ui/ImageDialogs.h"

#include "core/RasterImage.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

constexpr uint32_t kMaxAngle = 360;
constexpr int32_t kMaxSide = 30000;
// The reciprocal of 2.54, rounded to seven decimals.
constexpr double kInchesPerCm = 0.3937008;
constexpr double kCmPerInch = 2.54;
constexpr float kLowestDpi = 1.0f;
constexpr float kHighestDpi = 10000.0f;

// Takes 64 bits so that an oversized result is cut to the limit instead of wrapping first. The
// lower bound of 1 keeps an image from losing a side.
int32_t ClampSide(int64_t pixels) {
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, kMaxSide));
}

// Whole pixels, halves up; far beyond the largest side the value is only clamped.
int64_t RoundPixels(double value) {
    // Converting a double that does not fit an integer is undefined, so such values are answered
    // here. NaN fails both comparisons and gives 0, which ClampSide raises to 1; positive infinity
    // gives 30001, which it cuts to 30000.
    if (!(value > -1e12 && value < 1e12))
        return value > 0 ? kMaxSide + 1 : 0;
    return static_cast<int64_t>(std::floor(value + 0.5));
}

// SetRange reads its bounds through untyped pointers, so the field must already be NUMERIC_FLOAT
// when this is called.
void SetFloatRange(CNumericEditCtrl& field, double lowest, double highest) {
    const float a = static_cast<float>(lowest);
    const float b = static_cast<float>(highest);
    field.SetRange(&a, &b);
}

float FloatOf(const CNumericEditCtrl& field) {
    float value = 0.0f;
    field.GetValue(&value);
    return value;
}

// The control keeps its bounds as 32-bit patterns. For a float field the bits have to be copied,
// as a numeric conversion would give a different value.
float FloatBound(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes a float field with the two decimals it shows. A value whose rounding would leave the
// range is shown as the nearest two-decimal value inside it, so that a field the dialog filled
// in never fails its own check on OK (one pixel at 72 dots per inch is 0.0139 inches, which
// would show as 0.01, below the field's lowest value).
void ShowFloat(CNumericEditCtrl& field, double value) {
    const double lowest = FloatBound(field.m_minimum);
    const double highest = FloatBound(field.m_maximum);
    double shown = std::round(value * 100.0) / 100.0;
    // Rounds up to stay inside the range: a lowest value of 0.0139 becomes ceil(1.39) / 100 =
    // 0.02.
    if (shown < lowest)
        shown = std::ceil(lowest * 100.0) / 100.0;
    if (shown > highest)
        shown = std::floor(highest * 100.0) / 100.0;
    // NaN passes both range tests unchanged and is replaced here.
    if (!std::isfinite(shown))
        shown = lowest;
    const float bits = static_cast<float>(shown);
    field.SetValue(&bits);
}

// The entries are added in the order given, and handlers use the index as the setting, so the
// order of the ids must match the meaning of the unit and filter members.
void FillList(CWnd* dialog, UINT id, std::initializer_list<UINT> texts) {
    ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), CB_RESETCONTENT, 0, 0);
    for (UINT text : texts) {
        std::string item;
        AfxLoadString(text, item);
        ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(item.c_str()));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Image size

BEGIN_MESSAGE_MAP(CImageSizeDlg, CDialog)
ON_EN_CHANGE(IDC_SIZE_WIDTH, OnWidthChange)
ON_EN_CHANGE(IDC_SIZE_HEIGHT, OnHeightChange)
ON_EN_CHANGE(IDC_SIZE_PRINT_WIDTH, OnPrintWidthChange)
ON_EN_CHANGE(IDC_SIZE_PRINT_HEIGHT, OnPrintHeightChange)
ON_EN_CHANGE(IDC_SIZE_RESOLUTION, OnResolutionChange)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_SIZE_WIDTH_UNIT, IDC_SIZE_RESOLUTION_UNIT, OnUnitChange)
ON_BN_CLICKED(IDC_SIZE_KEEP_ASPECT, OnKeepAspect)
END_MESSAGE_MAP()

CImageSizeDlg::CImageSizeDlg(CWnd* parent) : CDialog(IDD_IMAGE_SIZE, parent) {}

// Only the filter is exchanged as a value. The unit and keep-aspect members are kept up to date by
// their handlers, and the sizes are read in OnOK.
void CImageSizeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SIZE_WIDTH, m_widthField);
    DDX_Control(dx, IDC_SIZE_HEIGHT, m_heightField);
    DDX_Control(dx, IDC_SIZE_PRINT_WIDTH, m_printWidthField);
    DDX_Control(dx, IDC_SIZE_PRINT_HEIGHT, m_printHeightField);
    DDX_Control(dx, IDC_SIZE_RESOLUTION, m_resolutionField);
    DDX_CBIndex(dx, IDC_SIZE_FILTER, m_filter);
}

void CImageSizeDlg::EstimateText(int64_t width, int64_t height, int32_t channels, int32_t bits,
                                 std::string* number, std::string* unit) {
    // Rows are padded to whole 4-byte units, as in a DIB. Ten pixels of 3 channels at 8 bits are
    // 240 bits: (240 + 31) >> 3 is 33, and clearing the low two bits gives 32 bytes.
    const int64_t rowBytes = ((int64_t{bits} * channels * width + 31) >> 3) & ~int64_t{3};
    const int64_t total = rowBytes * height;
    char text[64];
    if (total < 1024) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(total));
        *unit = "B";
    } else if (total < 1048576) {
        // For 800 by 600 at 24 bits the total is 1440000 bytes, which takes the last branch and
        // reads 1.37 and M.
        std::snprintf(text, sizeof text, "%.*f", 2, static_cast<double>(total) / 1024.0);
        *unit = "K";
    } else {
        std::snprintf(text, sizeof text, "%.*f", 2, static_cast<double>(total) / 1048576.0);
        *unit = "M";
    }
    *number = text;
}

void CImageSizeDlg::ShowEstimate(int32_t width, int32_t height) {
    std::string number, unit, format;
    EstimateText(width, height, m_estimateChannels, m_estimateBits, &number, &unit);
    AfxLoadString(IDS_SIZE_ESTIMATE, format);
    // The first call only measures the text, since the format comes from a resource and has no
    // known length. A negative result is treated as length 0 and leaves the text empty.
    const int length = std::snprintf(nullptr, 0, format.c_str(), number.c_str(), unit.c_str());
    // One extra character holds the terminator that snprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), number.c_str(), unit.c_str());
    text.resize(static_cast<size_t>(std::max(length, 0)));
    SetDlgItemText(IDC_SIZE_ESTIMATE, text.c_str());
    // Besides showing the text, this records the pixel size that OnUnitChange later converts, so
    // each path that alters the size has to end up here.
    m_currentWidth = width;
    m_currentHeight = height;
}

// Sets type, range and value for the chosen unit. The percent range corresponds to 1 to 30000
// pixels: for an original side of 800 it runs from 0.125 to 3750. The original must not be 0.
void CImageSizeDlg::SetUpPixelField(CNumericEditCtrl& field, int32_t unit, int32_t original,
                                    int32_t pixels) {
    if (unit == 0) {
        field.SetValueType(NUMERIC_INT16, 0);
        const uint32_t lowest = 1, highest = kMaxSide;
        field.SetRange(&lowest, &highest);
        const uint32_t value = static_cast<uint32_t>(ClampSide(pixels));
        field.SetValue(&value);
        return;
    }
    field.SetValueType(NUMERIC_FLOAT, 0);
    SetFloatRange(field, 100.0 / original, 100.0 * kMaxSide / original);
    ShowFloat(field, pixels * 100.0 / original);
}

// The range is again one pixel to the largest side, expressed as a length at this resolution. At
// 72 dots per inch, 720 pixels are 10 inches or 25.4 centimetres. dpi must be above 0.
void CImageSizeDlg::SetUpPrintField(CNumericEditCtrl& field, int32_t unit, int32_t pixels,
                                    float dpi) {
    const double factor = unit == 0 ? kCmPerInch : 1.0;
    field.SetValueType(NUMERIC_FLOAT, 0);
    SetFloatRange(field, factor / dpi, factor * kMaxSide / dpi);
    ShowFloat(field, factor * pixels / dpi);
}

void CImageSizeDlg::SetUpResolutionField(float dpi) {
    m_resolutionField.SetValueType(NUMERIC_FLOAT, 0);
    if (m_resolutionUnit == 1) {
        SetFloatRange(m_resolutionField, kLowestDpi, kHighestDpi);
        ShowFloat(m_resolutionField, dpi);
    } else {
        // The same limits as in the branch above, converted to dots per centimetre; 72 dots per
        // inch shows as 28.35.
        SetFloatRange(m_resolutionField, 0.3937008, 3937.0078);
        ShowFloat(m_resolutionField, dpi * kInchesPerCm);
    }
}

// Writes a value without touching the field's type or range, so it suits a field already set up
// for this unit. SetUpPixelField is needed when the unit itself changes.
void CImageSizeDlg::ShowPixels(CNumericEditCtrl& field, int32_t unit, int32_t original,
                               int64_t pixels) {
    if (unit == 0) {
        const uint32_t value = static_cast<uint32_t>(ClampSide(pixels));
        field.SetValue(&value);
    } else {
        ShowFloat(field, static_cast<double>(ClampSide(pixels)) * 100.0 / original);
    }
}

void CImageSizeDlg::ShowInches(CNumericEditCtrl& field, int32_t unit, double inches) {
    ShowFloat(field, unit == 0 ? inches * kCmPerInch : inches);
}

// The inverse of ShowPixels. Percent is taken of the original side, not of the current one: 50
// percent of 801 is 400.5 and rounds to 401.
int32_t CImageSizeDlg::PixelsOf(const CNumericEditCtrl& field, int32_t unit,
                                int32_t original) const {
    if (unit == 0) {
        uint32_t value = 0;
        field.GetValue(&value);
        return ClampSide(value);
    }
    return ClampSide(RoundPixels(static_cast<double>(original) * FloatOf(field) / 100.0));
}

double CImageSizeDlg::InchesOf(const CNumericEditCtrl& field, int32_t unit) const {
    // The length as typed: a change of resolution moves the field's range under it, and the
    // print size is what stays (the pixels computed from it are clamped anyway).
    float raw = 0.0f;
    // The raw text is used only when it reads as a finite number of at least 0; otherwise the
    // control's own value stands in.
    const double value = field.GetRawValue(&raw) != 0 && std::isfinite(raw) && raw >= 0.0f
                             ? static_cast<double>(raw)
                             : FloatOf(field);
    return unit == 0 ? value * kInchesPerCm : value;
}

// The rest of the dialog calculates in dots per inch, whatever unit the field shows.
float CImageSizeDlg::DotsPerInch() const {
    const float value = FloatOf(m_resolutionField);
    return m_resolutionUnit == 0 ? static_cast<float>(value * kCmPerInch) : value;
}

BOOL CImageSizeDlg::OnInitDialog() {
    // The lists are filled before the base class call because its data exchange selects the filter
    // by index, which needs the entries to exist.
    FillList(this, IDC_SIZE_WIDTH_UNIT, {IDS_UNIT_PIXELS, IDS_UNIT_PERCENT});
    FillList(this, IDC_SIZE_HEIGHT_UNIT, {IDS_UNIT_PIXELS, IDS_UNIT_PERCENT});
    FillList(this, IDC_SIZE_PRINT_WIDTH_UNIT, {IDS_UNIT_CENTIMETRES, IDS_UNIT_INCHES});
    FillList(this, IDC_SIZE_PRINT_HEIGHT_UNIT, {IDS_UNIT_CENTIMETRES, IDS_UNIT_INCHES});
    FillList(this, IDC_SIZE_RESOLUTION_UNIT, {IDS_UNIT_PIXELS_PER_CM, IDS_UNIT_PIXELS_PER_INCH});
    FillList(this, IDC_SIZE_FILTER,
             {IDS_RESAMPLE_NEAREST, IDS_RESAMPLE_LINEAR, IDS_RESAMPLE_CUBIC});
    // Set before the controls are attached and filled, so that the change notifications this
    // causes are ignored.
    m_updating = 1;
    CDialog::OnInitDialog();
    // The percent ranges and the aspect divide by these sides. m_updating stays set on this path,
    // so no handler works with the unusable size.
    if (m_width < 1 || m_height < 1) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // A resolution from a damaged file never reaches the divisions below.
    if (!(m_resolution >= kLowestDpi))
        m_resolution = 72.0f;
    // The negated comparison above also catches NaN, which a plain less-than would let through.
    // Infinity is cut to 10000 here.
    m_resolution = std::min(m_resolution, kHighestDpi);
    const std::pair<UINT, int32_t> units[] = {
        {IDC_SIZE_WIDTH_UNIT, m_widthUnit},
        {IDC_SIZE_HEIGHT_UNIT, m_heightUnit},
        {IDC_SIZE_PRINT_WIDTH_UNIT, m_printWidthUnit},
        {IDC_SIZE_PRINT_HEIGHT_UNIT, m_printHeightUnit},
        {IDC_SIZE_RESOLUTION_UNIT, m_resolutionUnit},
    };
    for (const auto& [id, unit] : units)
        SendDlgItemMessage(static_cast<int>(id), CB_SETCURSEL, static_cast<WPARAM>(unit != 0), 0);
    CheckDlgButton(IDC_SIZE_KEEP_ASPECT, m_keepAspect != 0 ? BST_CHECKED : BST_UNCHECKED);
    ResetToOriginal();
    m_updating = 0;
    // Height over width, so 800 by 600 gives 0.75. SideChanged multiplies a width by it and a
    // height by its reciprocal.
    m_aspect = static_cast<float>(m_height) / static_cast<float>(m_width);
    return TRUE;
}

// Returns every size field to the caller's image and resolution, in the units now chosen. Callers
// set m_updating around it.
void CImageSizeDlg::ResetToOriginal() {
    ShowEstimate(m_width, m_height);
    SetUpPixelField(m_widthField, m_widthUnit, m_width, m_width);
    SetUpPixelField(m_heightField, m_heightUnit, m_height, m_height);
    SetUpPrintField(m_printWidthField, m_printWidthUnit, m_width, m_resolution);
    SetUpPrintField(m_printHeightField, m_printHeightUnit, m_height, m_resolution);
    m_currentResolution = m_resolution;
    SetUpResolutionField(m_resolution);
}

// Carries an edit through to the dependent fields. The two flags leave out the field being typed
// in, because rewriting it would disturb the user's input. With an 800 by 600 image at 72 dots per
// inch and proportions kept, a width of 400 gives a print width of 5.56 inches, a height of 300
// and a print height of 4.17 inches. Callers must have set m_updating.
void CImageSizeDlg::SideChanged(bool isWidth, int32_t pixels, bool showPixels, bool showPrint) {
    CNumericEditCtrl& field = isWidth ? m_widthField : m_heightField;
    CNumericEditCtrl& print = isWidth ? m_printWidthField : m_printHeightField;
    CNumericEditCtrl& otherField = isWidth ? m_heightField : m_widthField;
    CNumericEditCtrl& otherPrint = isWidth ? m_printHeightField : m_printWidthField;
    const int32_t unit = isWidth ? m_widthUnit : m_heightUnit;
    const int32_t printUnit = isWidth ? m_printWidthUnit : m_printHeightUnit;
    const int32_t otherUnit = isWidth ? m_heightUnit : m_widthUnit;
    const int32_t otherPrintUnit = isWidth ? m_printHeightUnit : m_printWidthUnit;
    const int32_t original = isWidth ? m_width : m_height;
    const int32_t otherOriginal = isWidth ? m_height : m_width;
    // When the print field was edited, its typed length is used rather than one worked back from
    // whole pixels, so the other print side is not affected by that rounding.
    const double inches =
        showPrint ? static_cast<double>(pixels) / m_currentResolution : InchesOf(print, printUnit);
    if (showPixels)
        ShowPixels(field, unit, original, pixels);
    if (showPrint)
        ShowInches(print, printUnit, inches);
    int32_t other;
    if (m_keepAspect != 0) {
        const double ratio = isWidth ? m_aspect : 1.0 / m_aspect;
        other = ClampSide(RoundPixels(pixels * ratio));
        ShowPixels(otherField, otherUnit, otherOriginal, other);
        // Scaled from the length and not from the rounded pixels, which keeps the print
        // proportions exact up to the two decimals shown.
        ShowInches(otherPrint, otherPrintUnit, inches * ratio);
    } else {
        // Without fixed proportions the other side stays as it is and is read only for the
        // estimate.
        other = PixelsOf(otherField, otherUnit, otherOriginal);
    }
    if (isWidth)
        ShowEstimate(pixels, other);
    else
        ShowEstimate(other, pixels);
}

void CImageSizeDlg::OnWidthChange() {
    // A change notification can arrive before DDX_Control has attached the field, when its window
    // handle is still null.
    if (m_updating != 0 || m_widthField.m_hWnd == nullptr)
        return;
    m_updating = 1;
    SideChanged(true, PixelsOf(m_widthField, m_widthUnit, m_width), false, true);
    m_updating = 0;
}

void CImageSizeDlg::OnHeightChange() {
    if (m_updating != 0 || m_heightField.m_hWnd == nullptr)
        return;
    m_updating = 1;
    SideChanged(false, PixelsOf(m_heightField, m_heightUnit, m_height), false, true);
    m_updating = 0;
}

void CImageSizeDlg::OnPrintWidthChange() {
    if (m_updating != 0 || m_printWidthField.m_hWnd == nullptr)
        return;
    m_updating = 1;
    const double inches = InchesOf(m_printWidthField, m_printWidthUnit);
    // Two inches at 300 dots per inch give 600 pixels. The pixel field is then rewritten and the
    // print field left alone, the reverse of a pixel edit.
    SideChanged(true, ClampSide(RoundPixels(inches * m_currentResolution)), true, false);
    m_updating = 0;
}

void CImageSizeDlg::OnPrintHeightChange() {
    if (m_updating != 0 || m_printHeightField.m_hWnd == nullptr)
        return;
    m_updating = 1;
    const double inches = InchesOf(m_printHeightField, m_printHeightUnit);
    SideChanged(false, ClampSide(RoundPixels(inches * m_currentResolution)), true, false);
    m_updating = 0;
}

// A new resolution keeps the print size and recalculates the pixels: 10 inches going from 72 to
// 144 dots per inch turn 720 pixels into 1440. Both sides are converted separately, with no use of
// the aspect.
void CImageSizeDlg::OnResolutionChange() {
    if (m_updating != 0 || m_resolutionField.m_hWnd == nullptr)
        return;
    m_updating = 1;
    // The print sizes stay: read them in the ranges they were entered in.
    const double printWidth = InchesOf(m_printWidthField, m_printWidthUnit);
    const double printHeight = InchesOf(m_printHeightField, m_printHeightUnit);
    m_currentResolution = DotsPerInch();
    for (const auto& [field, unit] : {std::pair{&m_printWidthField, m_printWidthUnit},
                                      std::pair{&m_printHeightField, m_printHeightUnit}}) {
        const double factor = unit == 0 ? kCmPerInch : 1.0;
        // Only the range moves; the text stays as typed. That is why the lengths are read before
        // this loop and why InchesOf prefers the raw value.
        SetFloatRange(*field, factor / m_currentResolution,
                      factor * kMaxSide / m_currentResolution);
    }
    const int32_t width = ClampSide(RoundPixels(printWidth * m_currentResolution));
    const int32_t height = ClampSide(RoundPixels(printHeight * m_currentResolution));
    ShowPixels(m_widthField, m_widthUnit, m_width, width);
    ShowPixels(m_heightField, m_heightUnit, m_height, height);
    ShowEstimate(width, height);
    m_updating = 0;
}

// Changes only how a quantity is shown. The field is set up again from the recorded pixel size or
// resolution, because its text still belongs to the old unit.
void CImageSizeDlg::OnUnitChange(UINT id) {
    if (m_updating != 0 || m_widthField.m_hWnd == nullptr)
        return;
    const int selected = static_cast<int>(SendDlgItemMessage(static_cast<int>(id), CB_GETCURSEL));
    // CB_GETCURSEL gives -1 when nothing is selected, which counts as the first unit.
    const int32_t unit = selected > 0 ? 1 : 0;
    m_updating = 1;
    switch (id) {
    case IDC_SIZE_WIDTH_UNIT:
        m_widthUnit = unit;
        SetUpPixelField(m_widthField, unit, m_width, m_currentWidth);
        break;
    case IDC_SIZE_HEIGHT_UNIT:
        m_heightUnit = unit;
        SetUpPixelField(m_heightField, unit, m_height, m_currentHeight);
        break;
    case IDC_SIZE_PRINT_WIDTH_UNIT:
        m_printWidthUnit = unit;
        SetUpPrintField(m_printWidthField, unit, m_currentWidth, m_currentResolution);
        break;
    case IDC_SIZE_PRINT_HEIGHT_UNIT:
        m_printHeightUnit = unit;
        SetUpPrintField(m_printHeightField, unit, m_currentHeight, m_currentResolution);
        break;
    case IDC_SIZE_RESOLUTION_UNIT:
        m_resolutionUnit = unit;
        SetUpResolutionField(m_currentResolution);
        break;
    default:
        break;
    }
    m_updating = 0;
}

void CImageSizeDlg::OnKeepAspect() {
    if (m_updating != 0)
        return;
    // The handler sets the tick itself, so it relies on a check box that does not toggle on its
    // own; with an automatic one the state read here would already be the new one.
    if (IsDlgButtonChecked(IDC_SIZE_KEEP_ASPECT) == BST_CHECKED) {
        CheckDlgButton(IDC_SIZE_KEEP_ASPECT, BST_UNCHECKED);
        m_keepAspect = 0;
        return;
    }
    const int64_t width = PixelsOf(m_widthField, m_widthUnit, m_width);
    const int64_t height = PixelsOf(m_heightField, m_heightUnit, m_height);
    // Cross-multiplying compares the proportions without rounding: 400 by 300 matches 800 by 600,
    // as both products are 240000. The test is exact, so 400 by 300 from an 801 by 600 original
    // counts as different and resets the fields, discarding the entered size and resolution.
    if (width * m_height != height * m_width) {
        m_updating = 1;
        ResetToOriginal();
        m_updating = 0;
    }
    CheckDlgButton(IDC_SIZE_KEEP_ASPECT, BST_CHECKED);
    m_keepAspect = 1;
}

void CImageSizeDlg::OnOK() {
    for (CNumericEditCtrl* field : {&m_widthField, &m_heightField, &m_printWidthField,
                                    &m_printHeightField, &m_resolutionField})
        if (!field->Validate())
            return;
    // Both sides are read before m_width and m_height are overwritten, since until then these hold
    // the originals that percentages refer to.
    const int32_t width = PixelsOf(m_widthField, m_widthUnit, m_width);
    const int32_t height = PixelsOf(m_heightField, m_heightUnit, m_height);
    const float resolution = DotsPerInch();
    // Fetches the filter choice. The results are stored only after this succeeds, so a refused OK
    // leaves the original size in place for further edits.
    if (!UpdateData(TRUE))
        return;
    m_width = width;
    m_height = height;
    m_resolution = resolution;
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------
// Colour count

CColorCountDlg::CColorCountDlg(CWnd* parent) : CDialog(IDD_COLOR_COUNT, parent) {}

// The caller sets m_count beforehand. Sixteen characters hold any 32-bit number with its sign and
// terminator.
BOOL CColorCountDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_count);
    SetDlgItemText(IDC_COLOR_COUNT, text);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CRotateDlg, CDialog)
ON_EN_CHANGE(IDC_ROTATE_ANGLE, OnAngleChange)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CRotateDlg::CRotateDlg(CWnd* parent) : CDialog(IDD_ROTATE, parent) {}

// DDX_Radio stores the position of the checked button within its group, so the order of the
// buttons in the template defines the direction.
void CRotateDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ROTATE_ANGLE, m_angleField);
    DDX_Control(dx, IDC_ROTATE_SPIN, m_spin);
    DDX_Radio(dx, IDC_ROTATE_FIRST_DIRECTION, m_direction);
}

BOOL CRotateDlg::OnInitDialog() {
    // The base class call attaches the field and the spin button, so it has to come before they
    // are used. m_angle is expected to lie in 0 to 360 already.
    CDialog::OnInitDialog();
    m_updating = 1;
    m_angleField.SetValueType(NUMERIC_INT16, 0);
    const uint32_t lowest = 0, highest = kMaxAngle;
    m_angleField.SetRange(&lowest, &highest);
    const uint32_t angle = static_cast<uint32_t>(m_angle);
    m_angleField.SetValue(&angle);
    m_spin.SetBuddy(&m_angleField);
    m_spin.SetRange32(0, static_cast<int>(kMaxAngle));
    m_spin.SetPos32(m_angle);
    m_updating = 0;
    return TRUE;
}

// Typing updates m_angle and moves the spin button along, so that its next step starts from the
// typed angle.
void CRotateDlg::OnAngleChange() {
    if (m_updating != 0 || m_angleField.m_hWnd == nullptr)
        return;
    uint32_t angle = 0;
    m_angleField.GetValue(&angle);
    m_angle = static_cast<int32_t>(angle);
    m_updating = 1;
    m_spin.SetPos32(m_angle);
    m_updating = 0;
}

void CRotateDlg::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    // Scroll messages from any other control, or with no control at all, go to the base class.
    if (scrollBar == nullptr || scrollBar->GetDlgCtrlID() != static_cast<int>(IDC_ROTATE_SPIN)) {
        CDialog::OnVScroll(code, position, scrollBar);
        return;
    }
    if (m_updating != 0)
        return;
    const int position32 = m_spin.GetPos32();
    uint32_t shown = 0;
    // The field is rewritten only when its text is unreadable or shows another angle. The guard
    // keeps that write from running OnAngleChange.
    if (m_angleField.GetRawValue(&shown) == 0 || shown != static_cast<uint32_t>(position32)) {
        m_updating = 1;
        const uint32_t value = static_cast<uint32_t>(position32);
        m_angleField.SetValue(&value);
        m_updating = 0;
    }
    m_angle = position32;
}

void CRotateDlg::OnOK() {
    if (!m_angleField.Validate())
        return;
    CDialog::OnOK();
}

// The edges are inclusive, hence the + 1. Edges 10, 20, 5, 29 are first ordered to 5, 20, 10, 29
// and become x 5, y 20, width 6, height 10. Equal edges give a side of 1. Call it once per set of
// edges, because afterwards the last two numbers are sizes.
void CropEdgesToRect(int32_t rect[4]) {
    if (rect[2] < rect[0])
        std::swap(rect[0], rect[2]);
    if (rect[3] < rect[1])
        std::swap(rect[1], rect[3]);
    rect[2] = rect[2] - rect[0] + 1;
    rect[3] = rect[3] - rect[1] + 1;
}

// One handler serves the four fields, which relies on their ids being consecutive in the order
// left, top, right, bottom.
BEGIN_MESSAGE_MAP(CCropDlg, CDialog)
ON_CONTROL_RANGE(EN_CHANGE, IDC_CROP_LEFT, IDC_CROP_BOTTOM, OnEdgeChange)
END_MESSAGE_MAP()

CCropDlg::CCropDlg(CWnd* parent) : CDialog(IDD_CROP, parent) {
    // The preview's window class has to exist before the template is turned into windows, or
    // creating the dialog would fail.
    RegisterImagePreviewClass();
}

void CCropDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_CROP_PREVIEW, m_previewCtrl);
    for (int i = 0; i < 4; ++i)
        DDX_Control(dx, static_cast<int>(IDC_CROP_LEFT) + i, m_edges[i]);
}

BOOL CCropDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const CRasterImage* image = m_previewCtrl.GetImage();
    // Without an image there are no bounds for the edges, so the dialog ends as cancelled.
    if (image == nullptr) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_updating = 1;
    // Right and bottom start at the last column and row whatever the caller stored; left and top
    // keep the values already in m_rect.
    m_rect[2] = image->width - 1;
    m_rect[3] = image->rowCount - 1;
    for (int i = 0; i < 4; ++i) {
        const uint32_t lowest = 0;
        // Even indexes are the horizontal edges and are limited by the width, odd ones the
        // vertical edges, limited by the row count. An image 640 wide allows 0 to 639.
        const uint32_t highest =
            static_cast<uint32_t>((i % 2 == 0 ? image->width : image->rowCount) - 1);
        m_edges[i].SetValueType(NUMERIC_INT16, 0);
        m_edges[i].SetRange(&lowest, &highest);
        const uint32_t value = static_cast<uint32_t>(m_rect[i]);
        m_edges[i].SetValue(&value);
    }
    m_previewCtrl.ZoomToFit();
    const RECT shown = {m_rect[0], m_rect[1], m_rect[2], m_rect[3]};
    m_previewCtrl.SetSelection(&shown, 0);
    m_updating = 0;
    return TRUE;
}

// While the dialog is open m_rect holds edges, not sizes, and they may be crossed in the middle of
// typing. They are put in order only on OK.
void CCropDlg::OnEdgeChange(UINT id) {
    const int index = static_cast<int>(id - IDC_CROP_LEFT);
    if (m_updating != 0 || index < 0 || index > 3 || m_edges[index].m_hWnd == nullptr)
        return;
    uint32_t value = 0;
    m_edges[index].GetValue(&value);
    m_rect[index] = static_cast<int32_t>(value);
    const RECT shown = {m_rect[0], m_rect[1], m_rect[2], m_rect[3]};
    m_previewCtrl.SetSelection(&shown, 1);
}

void CCropDlg::OnOK() {
    for (CNumericEditCtrl& edge : m_edges)
        if (!edge.Validate())
            return;
    // The edges are read afresh once each field has passed its check, then converted a single time
    // just before the dialog closes.
    for (int i = 0; i < 4; ++i) {
        uint32_t value = 0;
        m_edges[i].GetValue(&value);
        m_rect[i] = static_cast<int32_t>(value);
    }
    CropEdgesToRect(m_rect);
    CDialog::OnOK();
}
