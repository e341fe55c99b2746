/*
 * Builds the adjustment dialogs on a common base. Apart from the equalise dialog, which works with
 * radio buttons, a constructor fills the parameter record with starting values and ties edits and
 * sliders to it through m_fields, by pointer or by getter and setter. When a dialog opens,
 * InitControls fits limits, lists and the selected row to the image before the base sets up the
 * fields. Where one set of fields serves several rows, the selection changes first and the fields
 * are then shown again. Three dialogs also swap the record into display units on opening and back
 * on OK.
 */
#include "editing/ui/AdjustDialogs.h"

#include "core/RasterImage.h"
#include "editing/ui/DialogLists.h"
#include "platform/framework/DataExchange.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// value x 65536 / 100, rounded half away from zero, in 64 bits.
int32_t PercentToFixed(int32_t percent) {
    // Widened before the multiplication, since a 32-bit product would overflow from 32768 percent
    // on. The added 50 is half the divisor: 17 gives 1114112, and (1114112 + 50) / 100 is 11141.
    const int64_t scaled = int64_t{percent} * 65536;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100));
}

// Inverse of PercentToFixed with the same rounding; negative values are negated first because
// integer division cuts towards zero. Whole percentages survive the round trip: 11141 gives
// (1114100 + 32768) / 65536 = 17 again.
int32_t FixedToPercent(int32_t fixed) {
    const int64_t scaled = int64_t{fixed} * 100;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + 32768) / 65536
                                            : -((-scaled + 32768) / 65536));
}

// No image counts as neither format, so callers then take their grey or disabled path.
bool PaletteOrRgb(const CRasterImage* image) {
    return image != nullptr &&
           (image->pixelFormat == PIXEL_PALETTE || image->pixelFormat == PIXEL_RGB);
}

// An edit and its slider that stay disabled while no row is chosen.
void EnableField(HWND dialog, const CValueField* field, bool enable) {
    if (field == nullptr)
        return;
    ::EnableWindow(::GetDlgItem(dialog, static_cast<int>(field->editId)), enable);
    // A sliderId of 0 marks a field that has an edit alone.
    if (field->sliderId != 0)
        ::EnableWindow(::GetDlgItem(dialog, static_cast<int>(field->sliderId)), enable);
}

} // namespace

// ---------------------------------------------------------------------------------------------

CThresholdDlg::CThresholdDlg(CWnd* parent)
    : CRecordAdjustDlg(IDD_THRESHOLD, ApplyThreshold, parent) {
    m_params.threshold = 128;
    m_fields.AddInt(IDC_LEVEL_EDIT, 0, NUMERIC_INT8, 0, 0, 255, &m_params.threshold);
}

void CThresholdDlg::InitControls() {
    // The base calls SetUp on the fields after InitControls, so the type and limit chosen here are
    // in place by then. No null check is needed because the constructor registered this edit.
    CValueField* level = m_fields.ByEdit(IDC_LEVEL_EDIT);
    const bool deep = m_image != nullptr && m_image->bitsPerChannel != 8;
    level->type = deep ? NUMERIC_INT16 : NUMERIC_INT8;
    level->maximum = deep ? 65535 : 255;
}

CPosterizeDlg::CPosterizeDlg(CWnd* parent) : CRecordAdjustDlg(IDD_POSTERIZE, Posterize, parent) {
    m_params.levels = 256;
    // The limit of 256 does not fit in 8 bits, so the field is 16 bits wide from the start and
    // InitControls changes the maximum alone.
    m_fields.AddInt(IDC_POSTERIZE_LEVELS, 0, NUMERIC_INT16, 0, 2, 256, &m_params.levels);
}

void CPosterizeDlg::InitControls() {
    const bool deep = m_image != nullptr && m_image->bitsPerChannel > 8;
    m_fields.ByEdit(IDC_POSTERIZE_LEVELS)->maximum = deep ? 65535 : 256;
}

CBrightnessContrastDlg::CBrightnessContrastDlg(CWnd* parent)
    : CRecordAdjustDlg(IDD_BRIGHTNESS_CONTRAST, AdjustBrightnessContrast, parent) {
    // No field is bound to middle, so the controls leave it as it is; SetParams can replace it
    // along with the rest of the record.
    m_params.middle = 128;
    m_fields.AddInt(IDC_BRIGHTNESS_EDIT, IDC_BRIGHTNESS_SLIDER, NUMERIC_INT8, 1, -100, 100,
                    &m_params.brightness);
    m_fields.AddInt(IDC_CONTRAST_EDIT, IDC_CONTRAST_SLIDER, NUMERIC_INT8, 1, -100, 100,
                    &m_params.contrast);
}

// ---------------------------------------------------------------------------------------------

namespace {
// Preserve luminosity as last confirmed since the program started.
int32_t g_preserveLuminosity = 0;
} // namespace

BEGIN_MESSAGE_MAP(CColorBalanceDlg, CAdjustImageDlg)
ON_CONTROL_RANGE(BN_CLICKED, IDC_BALANCE_SHADOWS, IDC_BALANCE_HIGHLIGHTS, OnRangeClicked)
ON_BN_CLICKED(IDC_BALANCE_PRESERVE, OnPreserveClicked)
END_MESSAGE_MAP()

CColorBalanceDlg::CColorBalanceDlg(CWnd* parent)
    : CRecordAdjustDlg(IDD_COLOR_BALANCE, AdjustColorBalance, parent) {
    // Starts from the last confirmed choice; a later SetParams overrides it, as it copies the
    // whole record.
    m_params.preserveLuminosity = g_preserveLuminosity;
    const UINT edits[3] = {IDC_BALANCE_AXIS0_EDIT, IDC_BALANCE_AXIS1_EDIT, IDC_BALANCE_AXIS2_EDIT};
    const UINT sliders[3] = {IDC_MIX_RED_SLIDER, IDC_MIX_GREEN_SLIDER, IDC_MIX_BLUE_SLIDER};
    // Three fields serve nine amounts: the lambdas look up m_range at the moment of the call, so
    // changing it redirects all three. With m_range 2, the second field reads and writes
    // amount[1][2]. They capture this, so the dialog must stay where it was constructed.
    for (int axis = 0; axis < 3; ++axis)
        m_fields.Add(
            edits[axis], sliders[axis], NUMERIC_INT8, 1, -100, 100,
            [this, axis] { return double(m_params.amount[axis][m_range]); },
            [this, axis](double v) {
                m_params.amount[axis][m_range] = static_cast<int32_t>(std::lround(v));
            });
}

void CColorBalanceDlg::DoDataExchange(CDataExchange* dx) {
    CAdjustImageDlg::DoDataExchange(dx);
    // DDX_Check works on an int of 0 or 1. The result is written back in both directions: loading
    // turns any nonzero setting into 1, saving takes the state of the box.
    int preserve = m_params.preserveLuminosity != 0 ? 1 : 0;
    DDX_Check(dx, IDC_BALANCE_PRESERVE, preserve);
    m_params.preserveLuminosity = preserve;
}

void CColorBalanceDlg::InitControls() {
    // m_range is public and may be set before opening; the clamp keeps it a valid index into the
    // amounts and a valid offset from the first button id.
    m_range = std::clamp(m_range, 0, 2);
    ::CheckRadioButton(m_hWnd, IDC_BALANCE_SHADOWS, IDC_BALANCE_HIGHLIGHTS,
                       static_cast<int>(IDC_BALANCE_SHADOWS + m_range));
}

void CColorBalanceDlg::OnRangeClicked(UINT id) {
    // Relies on the button ids being consecutive and in the order of m_range: the first gives 0,
    // the last 2.
    const int32_t range = static_cast<int32_t>(id - IDC_BALANCE_SHADOWS);
    if (range == m_range)
        return;
    // Set before ShowAll, whose getters read through m_range. The record holds the amounts of all
    // three ranges at once, so nothing has to be saved on a switch.
    m_range = range;
    m_fields.ShowAll();
}

void CColorBalanceDlg::OnPreserveClicked() {
    // Stored at once instead of waiting for the exchange on OK, so that the preview uses the new
    // setting.
    m_params.preserveLuminosity =
        ::IsDlgButtonChecked(m_hWnd, IDC_BALANCE_PRESERVE) == BST_CHECKED ? 1 : 0;
    UpdatePreview();
}

// Reached from OnOK after UpdateData(TRUE) has stored the box; a cancelled dialog leaves the
// remembered choice alone.
void CColorBalanceDlg::Confirm() {
    g_preserveLuminosity = m_params.preserveLuminosity;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChannelMixerDlg, CAdjustImageDlg)
ON_CBN_SELCHANGE(IDC_CHANNEL_LIST, OnRowChange)
END_MESSAGE_MAP()

CChannelMixerDlg::CChannelMixerDlg(CWnd* parent)
    : CConvertingAdjustDlg(IDD_CHANNEL_MIXER, MixChannels, parent) {
    // Each output starts as its own input at full weight: 65536 is 1.0 in 16.16, which the dialog
    // shows as 100. Other weights and the offsets stay 0.
    for (int row = 0; row < 4; ++row)
        m_params.rows[row][row] = 65536;
    const UINT edits[4] = {IDC_MIX_RED_EDIT, IDC_MIX_GREEN_EDIT, IDC_MIX_BLUE_EDIT,
                           IDC_MIX_OFFSET_EDIT};
    const UINT sliders[4] = {IDC_MIX_RED_SLIDER, IDC_MIX_GREEN_SLIDER, IDC_MIX_BLUE_SLIDER,
                             IDC_MIX_OFFSET_SLIDER};
    // The fourth input's weight is not offered; the offset is the row's fifth value.
    const int columns[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        // Captured by value, so each field keeps its own column while the row is looked up through
        // m_row on each call. A row of -1 reads as 0 and swallows writes, which protects the array
        // index.
        const int column = columns[i];
        m_fields.Add(
            edits[i], sliders[i], NUMERIC_INT16, 1, -200, 200,
            [this, column] { return m_row >= 0 ? double(m_params.rows[m_row][column]) : 0.0; },
            [this, column](double v) {
                if (m_row >= 0)
                    m_params.rows[m_row][column] = static_cast<int32_t>(std::lround(v));
            });
    }
}

void CChannelMixerDlg::InitControls() {
    // Comes before the fields are set up, so their getters meet percentages; otherwise a full
    // weight would appear as 65536.
    EnterDialogUnits();
    // Stays -1 without an image or for one that is neither palette nor RGB; the four edits and
    // their sliders are then disabled.
    m_row = -1;
    if (PaletteOrRgb(m_image)) {
        FillDialogList(m_hWnd, IDC_CHANNEL_LIST,
                       {IDS_CHANNEL_RED, IDS_CHANNEL_GREEN, IDS_CHANNEL_BLUE});
        m_row = 0;
        ::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_SETCURSEL, 0, 0);
    }
    for (UINT id : {IDC_MIX_RED_EDIT, IDC_MIX_GREEN_EDIT, IDC_MIX_BLUE_EDIT, IDC_MIX_OFFSET_EDIT})
        EnableField(m_hWnd, m_fields.ByEdit(id), m_row >= 0);
}

void CChannelMixerDlg::OnRowChange() {
    const int row =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 without a selection. The limit of 2 matches the three listed outputs;
    // the record's fourth row cannot be chosen here.
    if (row < 0 || row > 2 || row == m_row)
        return;
    m_row = row;
    m_fields.ShowAll();
}

// Converts the offset along with the weights. Anything finer than a whole percentage is lost:
// 21845 becomes 33, which ToKernelForm turns into 21627. Cancel is unaffected, since Revert
// restores the saved record.
void CChannelMixerDlg::ToDialogUnits(ChannelMixerParams& record) const {
    for (auto& row : record.rows)
        for (int32_t& value : row)
            value = FixedToPercent(value);
}

void CChannelMixerDlg::ToKernelForm(ChannelMixerParams& record) const {
    for (auto& row : record.rows)
        for (int32_t& value : row)
            value = PercentToFixed(value);
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHueSaturationDlg, CAdjustImageDlg)
ON_CBN_SELCHANGE(IDC_CHANNEL_LIST, OnRowChange)
END_MESSAGE_MAP()

CHueSaturationDlg::CHueSaturationDlg(CWnd* parent)
    : CConvertingAdjustDlg(IDD_HUE_SATURATION, AdjustHueSaturation, parent) {
    // No change anywhere, in the kernel's form: amounts 0 towards full targets.
    for (HueSaturationRange& range : m_params.ranges) {
        // Amount 0 with target 255 is also what ToKernelForm yields for 0 percent.
        range.saturationTarget = 255;
        range.lightnessTarget = 255;
    }
    // hueShift has the same unit in both forms and passes the conversions untouched; the two
    // factors below are percentages while the dialog is open.
    m_fields.Add(
        IDC_HUE_EDIT, IDC_HUE_SLIDER, NUMERIC_INT16, 1, -180, 180,
        [this] { return double(m_params.ranges[m_row].hueShift); },
        [this](double v) { m_params.ranges[m_row].hueShift = static_cast<int32_t>(v); });
    m_fields.Add(
        IDC_SATURATION_EDIT, IDC_SATURATION_SLIDER, NUMERIC_INT8, 1, -100, 100,
        [this] { return double(m_params.ranges[m_row].saturationFactor); },
        [this](double v) { m_params.ranges[m_row].saturationFactor = static_cast<int32_t>(v); });
    m_fields.Add(
        IDC_LIGHTNESS_EDIT, IDC_LIGHTNESS_SLIDER, NUMERIC_INT8, 1, -100, 100,
        [this] { return double(m_params.ranges[m_row].lightnessFactor); },
        [this](double v) { m_params.ranges[m_row].lightnessFactor = static_cast<int32_t>(v); });
}

void CHueSaturationDlg::InitControls() {
    EnterDialogUnits();
    FillDialogList(m_hWnd, IDC_CHANNEL_LIST,
                   {IDS_HUE_RANGE_FIRST, IDS_HUE_RANGE_FIRST + 1, IDS_HUE_RANGE_FIRST + 2,
                    IDS_HUE_RANGE_FIRST + 3, IDS_HUE_RANGE_FIRST + 4, IDS_HUE_RANGE_FIRST + 5,
                    IDS_HUE_RANGE_FIRST + 6});
    // Reset before the fields are set up, as their getters index ranges with m_row unchecked.
    m_row = 0;
    ::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_SETCURSEL, 0, 0);
}

void CHueSaturationDlg::OnRowChange() {
    const int row =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_GETCURSEL, 0, 0));
    // The list has seven entries, so 0 to 6 are valid; -1 means that nothing is selected.
    if (row < 0 || row > 6 || row == m_row)
        return;
    m_row = row;
    m_fields.ShowAll();
}

// In the dialog a range holds signed percentages and targets of 0; the kernel moves towards a
// full target for a raise and towards 0 for a cut, by the amount in 16.16.
void CHueSaturationDlg::ToDialogUnits(HueSaturationParams& record) const {
    for (HueSaturationRange& range : record.ranges) {
        // The kernel's form keeps the sign in the target, so the magnitude is converted first and
        // the sign added after: 19661 with target 0 becomes -30. Any target but 255 counts as a
        // cut.
        const int32_t saturation = FixedToPercent(std::abs(range.saturationFactor));
        const int32_t lightness = FixedToPercent(std::abs(range.lightnessFactor));
        range.saturationFactor = range.saturationTarget == 255 ? saturation : -saturation;
        range.lightnessFactor = range.lightnessTarget == 255 ? lightness : -lightness;
        // ToKernelForm relies on these zeros.
        range.saturationTarget = 0;
        range.lightnessTarget = 0;
    }
}

void CHueSaturationDlg::ToKernelForm(HueSaturationParams& record) const {
    // The target must be 0 on entry: it is raised to 255 for zero or more and left alone for a
    // cut. So -30 gives amount 19661 with target 0, and 30 gives 19661 with target 255.
    auto convert = [](int32_t& amount, int32_t& target) {
        // Copied because amount is a reference and the sign is still needed after it is
        // overwritten.
        const int32_t percent = amount;
        amount = (std::abs(percent) * 65536 + 50) / 100;
        if (percent >= 0)
            target = 255;
    };
    for (HueSaturationRange& range : record.ranges) {
        convert(range.saturationFactor, range.saturationTarget);
        convert(range.lightnessFactor, range.lightnessTarget);
    }
}

// ---------------------------------------------------------------------------------------------

CColorizeDlg::CColorizeDlg(CWnd* parent) : CConvertingAdjustDlg(IDD_COLORIZE, Colorize, parent) {
    m_params.hue = 180;
    // The kernel's form of 50 percent on a scale of 0 to 255: 12800 / 100 = 128.
    m_params.saturation = (50 * 255 + 50) / 100;
    m_fields.AddInt(IDC_HUE_EDIT, IDC_HUE_SLIDER, NUMERIC_INT16, 0, 0, 360, &m_params.hue);
    m_fields.AddInt(IDC_SATURATION_EDIT, IDC_SATURATION_SLIDER, NUMERIC_INT8, 0, 0, 100,
                    &m_params.saturation);
}

void CColorizeDlg::InitControls() {
    EnterDialogUnits();
}

void CColorizeDlg::ToDialogUnits(ColorizeParams& record) const {
    // 128 becomes 12927 / 255 = 50. Adding 127 rounds to the nearest percentage, and the 64-bit
    // product keeps a large value from SetParams from overflowing.
    record.saturation = static_cast<int32_t>((int64_t{record.saturation} * 100 + 127) / 255);
}

// Hue needs no conversion. Each whole percentage from 0 to 100 survives the round trip, as one
// percent spans more than two kernel steps.
void CColorizeDlg::ToKernelForm(ColorizeParams& record) const {
    record.saturation = (record.saturation * 255 + 50) / 100;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLevelsDlg, CAdjustImageDlg)
ON_CBN_SELCHANGE(IDC_CHANNEL_LIST, OnRowChange)
END_MESSAGE_MAP()

float CLevelsDlg::GammaOfPosition(int position) {
    // Two straight lines meet at position 50, so the neutral gamma sits in the middle: 0 gives
    // 0.1, 50 gives 1.0 and 100 gives 9.99, the limits of the gamma field.
    const float g = position < 50 ? 0.1f + 0.018f * static_cast<float>(position)
                                  : 1.0f + 0.1798f * static_cast<float>(position - 50);
    // Rounded to hundredths: position 51 gives 1.1798 and so 1.18.
    return static_cast<float>(std::lround(g * 100.0f)) * 0.01f;
}

// Inverse of the two lines in GammaOfPosition, with the factors 1 / 0.1798 and 1 / 0.018. A gamma
// of 1.18 gives 50 + 1 = 51, so the rounding to hundredths does not move the slider.
int CLevelsDlg::PositionOfGamma(float gamma) {
    if (gamma >= 1.0f)
        return 50 + static_cast<int>(std::lround((gamma - 1.0f) * 5.5617356f));
    return static_cast<int>(std::lround((gamma - 0.1f) * 55.555557f));
}

CLevelsDlg::CLevelsDlg(const int32_t* histogram, CWnd* parent)
    : CRecordAdjustDlg(IDD_LEVELS, AdjustLevels, parent), m_histogram(histogram) {
    for (LevelsCurve& curve : m_params.curves)
        curve = {0, 255, 1.0f, 0, 255};
    // Looks up the row on each call, so the five fields follow m_row. The lambdas below hold
    // copies, because this local is gone when they run.
    auto curve = [this]() -> LevelsCurve& { return m_params.curves[m_row]; };
    m_fields.Add(
        IDC_INPUT_LOW, 0, NUMERIC_INT8, 0, 0, 253, [curve] { return double(curve().inputLow); },
        [this, curve](double v) {
            // Entering 100 raises the minimum of the high end to 102. LargestLevel is asked at
            // this moment because the image arrives after construction, through SetDocument.
            curve().inputLow = static_cast<int32_t>(v);
            // The high end keeps a gap of at least 2 above the low end.
            m_fields.SetRange(IDC_INPUT_HIGH, curve().inputLow + 2, LargestLevel(m_image));
        });
    m_fields.Add(
        IDC_INPUT_HIGH, 0, NUMERIC_INT8, 0, 2, 255, [curve] { return double(curve().inputHigh); },
        [this, curve](double v) {
            curve().inputHigh = static_cast<int32_t>(v);
            // Mirror of the rule for the low end: a high end of 200 limits the low end to 198,
            // which keeps the two from meeting or crossing.
            m_fields.SetRange(IDC_INPUT_LOW, 0, curve().inputHigh - 2);
        });
    CValueField& gamma = m_fields.Add(
        IDC_GAMMA_EDIT, IDC_GAMMA_SLIDER, NUMERIC_FLOAT, 0, 0.1, 9.99,
        [curve] { return double(curve().gamma); },
        [curve](double v) { curve().gamma = static_cast<float>(v); });
    // The slider is not linear in gamma, so it gets its own mapping in each direction.
    gamma.toSlider = [](double g) { return PositionOfGamma(static_cast<float>(g)); };
    gamma.fromSlider = [](int p) { return double(GammaOfPosition(p)); };
    m_fields.Add(
        IDC_OUTPUT_LOW, 0, NUMERIC_INT8, 0, 0, 255, [curve] { return double(curve().outputLow); },
        [curve](double v) { curve().outputLow = static_cast<int32_t>(v); });
    m_fields.Add(
        IDC_OUTPUT_HIGH, 0, NUMERIC_INT8, 0, 0, 255, [curve] { return double(curve().outputHigh); },
        [curve](double v) { curve().outputHigh = static_cast<int32_t>(v); });
}

void CLevelsDlg::InitControls() {
    // The depth is known here, so neutral curves for this image replace those of the constructor,
    // and also any given to SetParams before opening.
    const int32_t largest = LargestLevel(m_image);
    for (LevelsCurve& curve : m_params.curves)
        curve = {0, largest, 1.0f, 0, largest};
    for (UINT id : {IDC_INPUT_LOW, IDC_INPUT_HIGH, IDC_OUTPUT_LOW, IDC_OUTPUT_HIGH}) {
        CValueField* field = m_fields.ByEdit(id);
        // Done before the base sets up the fields. The low input's maximum is 2 too high until
        // ShowRow narrows it.
        field->type = largest > 255 ? NUMERIC_INT16 : NUMERIC_INT8;
        field->maximum = largest;
    }
    if (PaletteOrRgb(m_image))
        FillDialogList(m_hWnd, IDC_CHANNEL_LIST,
                       {IDS_CHANNEL_ALL, IDS_CHANNEL_RED, IDS_CHANNEL_GREEN, IDS_CHANNEL_BLUE});
    else
        FillDialogList(m_hWnd, IDC_CHANNEL_LIST, {IDS_CHANNEL_GREY});
    // Row 0 exists in both lists, and ShowRow needs a valid row to index the curves.
    m_row = 0;
    ::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_SETCURSEL, 0, 0);
    ShowRow();
}

void CLevelsDlg::ShowRow() {
    const LevelsCurve& curve = m_params.curves[m_row];
    const int32_t largest = LargestLevel(m_image);
    CValueField* low = m_fields.ByEdit(IDC_INPUT_LOW);
    CValueField* high = m_fields.ByEdit(IDC_INPUT_HIGH);
    // The limits come from the new row and are set before its values are shown, so the previous
    // row's limits no longer apply. With ends of 100 and 200, the low end may run from 0 to 198
    // and the high end from 102 to the largest level.
    low->maximum = curve.inputHigh - 2;
    high->minimum = curve.inputLow + 2;
    high->maximum = largest;
    m_fields.SetRange(IDC_INPUT_LOW, low->minimum, low->maximum);
    m_fields.SetRange(IDC_INPUT_HIGH, high->minimum, high->maximum);
    m_fields.ShowAll();
    ShowHistogram();
}

void CLevelsDlg::DoDataExchange(CDataExchange* dx) {
    CAdjustImageDlg::DoDataExchange(dx);
    // The first exchange, inside CDialog::OnInitDialog, attaches m_graph to its window, so it is
    // ready when InitControls reaches ShowHistogram.
    DDX_Control(dx, IDC_HISTOGRAM_GRAPH, m_graph);
}

void CLevelsDlg::ShowHistogram() {
    if (m_histogram == nullptr || m_graph.m_hWnd == nullptr)
        return;
    // Row 0 of a colour image shows the luminance block; rows 1, 2, 3 red, green and blue,
    // whose blocks come in the order blue, green, red.
    const int block = PaletteOrRgb(m_image) ? 3 - m_row : 0;
    // A block is 256 counts long: row 1, red, gives block 2 and starts at count 512; row 0 gives
    // block 3, luminance, at 768.
    const auto* counts = reinterpret_cast<const uint32_t*>(m_histogram) + 256 * block;
    // Passed on as a signed 32-bit number, hence the cap at INT32_MAX.
    const uint32_t largest = *std::max_element(counts, counts + 256);
    // Without memory for its bars the graph stays empty; the dialog works without it.
    (void)m_graph.SetHistogram(counts, static_cast<int32_t>(std::min<uint32_t>(largest, INT32_MAX)),
                               TRUE);
}

void CLevelsDlg::OnRowChange() {
    const int row =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_GETCURSEL, 0, 0));
    // The upper bound also keeps 3 - m_row in ShowHistogram from going negative.
    if (row < 0 || row > 3 || row == m_row)
        return;
    m_row = row;
    ShowRow();
}

// ---------------------------------------------------------------------------------------------

namespace {
// The button last confirmed since the program started: each channel at first.
int g_equalizeChoice = 1;
} // namespace

// Button and mode are numbered the opposite way round: choice 0 is mode 1, choice 1 is mode 0.
// Both start from the remembered choice, so they agree.
CEqualizeDlg::CEqualizeDlg(CWnd* parent)
    : CAdjustImageDlg(IDD_EQUALIZE, EqualizeHistogram, parent), m_choice(g_equalizeChoice),
      m_mode(g_equalizeChoice == 0 ? 1 : 0) {}

void CEqualizeDlg::SetParams(const void* record, int32_t size) {
    CAdjustImageDlg::SetParams(record, size);
    // The base has copied the record into m_mode through GetParams. The button must follow, or
    // Confirm would write the old choice back over it.
    m_choice = m_mode != 0 ? 0 : 1;
}

void CEqualizeDlg::UpdatePreview() {
    // Replaces the base's drawing, so neither opening the dialog nor ticking the preview box
    // starts a preview.
    EndLivePreview();
}

void CEqualizeDlg::DoDataExchange(CDataExchange* dx) {
    CAdjustImageDlg::DoDataExchange(dx);
    // m_choice is the position within the radio group; with no button checked it becomes -1.
    DDX_Radio(dx, IDC_EQUALIZE_LUMINANCE, m_choice);
}

void CEqualizeDlg::Confirm() {
    // Turns the -1 of an unchecked group into 0. The mode is derived here, on OK, so after Cancel
    // the record is still what it was.
    m_choice = std::clamp(m_choice, 0, 1);
    m_mode = m_choice == 0 ? 1 : 0;
    g_equalizeChoice = m_choice;
}
