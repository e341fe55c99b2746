/*
 * Implements the filter dialogs: custom convolution, the radius filters, noise and the effects
 * with a single value. Each constructor copies the values last confirmed from file-level
 * variables, the controls change the dialog's own copy, and Confirm stores that copy for the next
 * time, so an unconfirmed dialog leaves the remembered values alone. GetParams packs the current
 * values into the parameter struct of the filter. The convolution and effect dialogs also choose
 * the filter function themselves, and that choice has to agree with what GetParams writes. Ranges
 * that depend on the image are set in InitControls rather than in the constructor.
 */
#include "editing/ui/FilterDialogs.h"

#include "core/RasterImage.h"
#include "core/ui/DialogHelpers.h"
#include "editing/FileBytes.h"
#include "editing/ui/DialogLists.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The custom filter

const ConvolutionRecord kConvolutionPresets[CONVOLUTION_PRESET_COUNT] = {
    {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 9, 0},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 25, 0},
    {{0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 8, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 2, 2, 2, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{0, 0, 0, 0, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0}, 1, 128},
    {{0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 9, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{0, -1, -1, -1, 0, -1, 2, -4, 2, -1, -1, -4, 13, -4, -1, -1, 2, -4, 2, -1, 0, -1, -1, -1, 0},
     1,
     0},
    {{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 4, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 24,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     1,
     0},
    {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, -7, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 1, 0},
    {{1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, -15, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 1, 0},
    {{1, 1, 1, 1, 1, 1, -3, -3, -3, 1, 1, -3, 10, -3, 1, 1, -3, -3, -3, 1, 1, 1, 1, 1, 1}, 2, 0},
    {{0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0}, 16, 0},
};

namespace {

constexpr int32_t kWeightLimit = 999;
constexpr int32_t kDivisorLimit = 9999;
constexpr int32_t kOffsetLimit = 9999;

// The remembered custom filter: the identity at first.
ConvolutionRecord g_convolution = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 0};

// Brings a record into the ranges the edits accept: a weight of 1500 becomes 999. The divisor has
// a lower limit of 1, so it cannot be zero.
void ClampRecord(ConvolutionRecord* record) {
    for (int32_t& weight : record->weights)
        weight = std::clamp(weight, -kWeightLimit, kWeightLimit);
    record->divisor = std::clamp(record->divisor, 1, kDivisorLimit);
    record->offset = std::clamp(record->offset, -kOffsetLimit, kOffsetLimit);
}

// Tests the 16 border cells of the 5 x 5 grid. When they are all zero, the inner 3 x 3 weights
// describe the whole filter.
bool OuterRingEmpty(const ConvolutionRecord& record) {
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            if ((row == 0 || row == 4 || column == 0 || column == 4) &&
                record.weights[row * 5 + column] != 0)
                return false;
    return true;
}

} // namespace

// The file is 27 little-endian 32-bit integers, 108 bytes: 25 weights row by row, then divisor and
// offset. The record is written only after a successful read, so a failure leaves the caller's
// values as they were.
int LoadConvolutionPattern(const char* path, ConvolutionRecord* record) {
    if (path == nullptr || record == nullptr)
        return 0;
    uint8_t bytes[sizeof(ConvolutionRecord)];
    if (ReadFileBytes(path, bytes, sizeof bytes) == 0)
        return 0;
    int32_t values[27];
    for (int i = 0; i < 27; ++i) {
        const uint8_t* p = bytes + 4 * i;
        // Bytes are widened to unsigned before shifting, so the top byte cannot overflow a signed
        // int. FE FF FF FF gives 0xFFFFFFFE, which is -2.
        values[i] = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                         uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    }
    std::memcpy(record->weights, values, sizeof record->weights);
    record->divisor = values[25];
    record->offset = values[26];
    // A file may hold any numbers, so they are limited before the dialog shows or uses them.
    ClampRecord(record);
    return 1;
}

// Writes the layout LoadConvolutionPattern reads, byte by byte, so the file does not depend on the
// machine's byte order. A weight of -4 becomes FC FF FF FF.
int SaveConvolutionPattern(const char* path, const ConvolutionRecord* record) {
    if (path == nullptr || record == nullptr || *path == '\0')
        return 0;
    uint8_t bytes[sizeof(ConvolutionRecord)];
    int32_t values[27];
    std::memcpy(values, record->weights, sizeof record->weights);
    values[25] = record->divisor;
    values[26] = record->offset;
    for (int i = 0; i < 27; ++i) {
        const auto v = static_cast<uint32_t>(values[i]);
        bytes[4 * i] = static_cast<uint8_t>(v);
        bytes[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
    return WriteFileBytes(path, bytes, sizeof bytes);
}

BEGIN_MESSAGE_MAP(CConvolutionDlg, CFilterDlg)
ON_CONTROL_RANGE(EN_CHANGE, IDC_KERNEL_FIRST_WEIGHT, IDC_KERNEL_OFFSET, OnValueChange)
ON_CBN_SELCHANGE(IDC_KERNEL_PRESETS, OnPresetChange)
ON_BN_CLICKED(IDC_KERNEL_LOAD, OnLoad)
ON_BN_CLICKED(IDC_KERNEL_SAVE, OnSave)
END_MESSAGE_MAP()

CConvolutionDlg::CConvolutionDlg(CWnd* parent)
    : CFilterDlg(IDD_CONVOLUTION, parent), m_record(g_convolution) {}

void CConvolutionDlg::DoDataExchange(CDataExchange* dx) {
    CFilterDlg::DoDataExchange(dx);
    // The 25 weight edits, the divisor and the offset must have consecutive control ids: the
    // offset of an id from the first one is its index in m_edits.
    for (int i = 0; i < 27; ++i)
        DDX_Control(dx, static_cast<int>(IDC_KERNEL_FIRST_WEIGHT + i), m_edits[i]);
}

// Maps an edit's id to the record member behind it. Callers use the result unchecked, so they may
// pass only the ids of the 27 edits.
int32_t* CConvolutionDlg::ValueOf(UINT id) {
    if (id >= IDC_KERNEL_FIRST_WEIGHT && id < IDC_KERNEL_FIRST_WEIGHT + 25)
        return &m_record.weights[id - IDC_KERNEL_FIRST_WEIGHT];
    if (id == IDC_KERNEL_DIVISOR)
        return &m_record.divisor;
    if (id == IDC_KERNEL_OFFSET)
        return &m_record.offset;
    return nullptr;
}

void CConvolutionDlg::InitControls() {
    for (int i = 0; i < 27; ++i) {
        const UINT id = IDC_KERNEL_FIRST_WEIGHT + static_cast<UINT>(i);
        int32_t low = -kWeightLimit, high = kWeightLimit;
        if (id == IDC_KERNEL_DIVISOR) {
            low = 1;
            high = kDivisorLimit;
        } else if (id == IDC_KERNEL_OFFSET) {
            low = -kOffsetLimit;
            high = kOffsetLimit;
        }
        // The 16-bit type has room for the widest limits here, -9999 to 9999.
        m_edits[i].SetValueType(NUMERIC_INT16, 1);
        m_edits[i].SetRange(&low, &high);
    }
    std::vector<UINT> names;
    // The preset names have consecutive string ids, and the last name belongs to the custom entry.
    // List positions therefore equal indexes into kConvolutionPresets.
    for (UINT i = 0; i <= CONVOLUTION_CUSTOM_ITEM; ++i)
        names.push_back(IDS_KERNEL_PRESET_FIRST + i);
    HWND list = ::GetDlgItem(m_hWnd, IDC_KERNEL_PRESETS);
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    for (UINT id : names) {
        std::string text;
        AfxLoadString(id, text);
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SendMessage(list, CB_SETCURSEL, CONVOLUTION_CUSTOM_ITEM, 0);
    // The remembered record is shown under the custom entry, even if its weights equal a preset.
    ShowRecord();
}

void CConvolutionDlg::ShowRecord() {
    // Setting an edit's text raises its change notification. The guard makes OnValueChange return
    // at once; otherwise filling the grid would switch the list to custom and redraw the preview
    // for each edit.
    CUpdateGuard guard(m_fields.updating);
    for (int i = 0; i < 27; ++i) {
        int32_t value = *ValueOf(IDC_KERNEL_FIRST_WEIGHT + static_cast<UINT>(i));
        m_edits[i].SetValue(&value);
    }
}

void CConvolutionDlg::OnValueChange(UINT id) {
    // Edits can notify before data exchange has attached them, and such messages must not reach
    // the record.
    if (m_fields.updating != 0 || m_edits[0].m_hWnd == nullptr)
        return;
    const int index = static_cast<int>(id - IDC_KERNEL_FIRST_WEIGHT);
    CNumericEditCtrl& edit = m_edits[index];
    int32_t raw = 0;
    // Text that gives no number counts as 0. An emptied weight thus stays empty on screen with 0
    // behind it, while an emptied divisor is raised to 1 and shown as such.
    if (edit.GetRawValue(&raw) == 0)
        raw = 0;
    const int32_t clamped =
        std::clamp(raw, static_cast<int32_t>(edit.m_minimum), static_cast<int32_t>(edit.m_maximum));
    // The edit is rewritten only if the limit changed the number, as when 1500 becomes 999, so
    // ordinary typing is not disturbed. The guard stops the rewrite from calling back in here.
    if (clamped != raw) {
        CUpdateGuard guard(m_fields.updating);
        int32_t shown = clamped;
        edit.SetValue(&shown);
    }
    *ValueOf(id) = clamped;
    HWND list = ::GetDlgItem(m_hWnd, IDC_KERNEL_PRESETS);
    // Hand-edited weights may no longer be the preset's. Setting the selection by message raises
    // no CBN_SELCHANGE, so OnPresetChange does not run.
    if (::SendMessage(list, CB_GETCURSEL, 0, 0) != CONVOLUTION_CUSTOM_ITEM)
        ::SendMessage(list, CB_SETCURSEL, CONVOLUTION_CUSTOM_ITEM, 0);
    UpdatePreview();
}

void CConvolutionDlg::OnPresetChange() {
    const int item =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_KERNEL_PRESETS, CB_GETCURSEL, 0, 0));
    // The custom entry has no stored weights: choosing it keeps the current ones. A missing
    // selection, -1, is dropped too.
    if (item < 0 || item >= CONVOLUTION_PRESET_COUNT)
        return;
    m_record = kConvolutionPresets[item];
    ShowRecord();
    UpdatePreview();
}

void CConvolutionDlg::OnLoad() {
    char path[260] = "";
    if (PromptOpenFileName(path, sizeof path, IDS_KERNEL_FILTER, IDS_KERNEL_PATTERN, IDS_OPEN_TITLE,
                           this) == 0)
        return;
    if (LoadConvolutionPattern(path, &m_record) == 0)
        return;
    ShowRecord();
    UpdatePreview();
}

void CConvolutionDlg::OnSave() {
    char path[260] = "";
    if (PromptSaveFileName(path, sizeof path, IDS_KERNEL_FILTER, IDS_KERNEL_PATTERN,
                           IDS_KERNEL_SAVE_TITLE, this) == 0)
        return;
    if (SaveConvolutionPattern(path, &m_record) == 0) {
        // The user chose a name and must not take the weights for saved.
        std::string text;
        (void)AfxLoadString(IDS_KERNEL_SAVE_FAILED, text);
        text += '\n';
        text += path;
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
    }
}

void CConvolutionDlg::Confirm() {
    // The constructor of the next dialog starts from this copy.
    g_convolution = m_record;
}

void CConvolutionDlg::GetParams(void* out) {
    ConvolutionParams params = {};
    // With an empty border the middle of the grid is packed as nine consecutive weights: grid
    // cells 6, 7 and 8 become 0, 1 and 2, and cell 18 becomes 8. GetFilterFunction makes the same
    // test, so the packing and the chosen filter stay in step; change both together.
    if (OuterRingEmpty(m_record)) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                params.weights[row * 3 + column] = m_record.weights[(row + 1) * 5 + column + 1];
    } else {
        std::memcpy(params.weights, m_record.weights, sizeof params.weights);
    }
    params.divisor = m_record.divisor != 0 ? m_record.divisor : 1;
    params.offset = m_record.offset;
    // The caller's buffer must have room for a whole ConvolutionParams, even for a 3 x 3 filter.
    std::memcpy(out, &params, sizeof params);
}

ImageFilterFn CConvolutionDlg::GetFilterFunction() {
    return OuterRingEmpty(m_record) ? ApplyConvolution3x3 : ApplyConvolution5x5;
}

// ---------------------------------------------------------------------------------------------
// The radius filters

namespace {

float g_blurRadius = 5.0f;
float g_unsharpRadius = 5.0f;
// Held in 65536ths, so this start value is 100 percent.
int32_t g_unsharpAmount = 65536;
int32_t g_unsharpThreshold = 0;
int32_t g_medianRadius = 1;
int32_t g_medianLevel = 0;
AddNoiseParams g_noise = {10, 0, 0, nullptr};

// A radius edit (1.0 to 250.0) and its slider, which counts hundredths.
void AddRadiusField(CValueFieldSet& fields, float* radius) {
    // The lambdas keep the radius pointer, so it must live as long as the field set; the dialogs
    // pass one of their own members.
    CValueField& field = fields.Add(
        IDC_RADIUS_EDIT, IDC_RADIUS_SLIDER, NUMERIC_FLOAT, 0, 1.0, 250.0,
        [radius] { return double(*radius); },
        [radius](double v) { *radius = static_cast<float>(v); });
    // A radius of 2.5 puts the slider at 250, and position 250 reads back as 2.5. Rounding avoids
    // losing a step when the product falls just below a whole number.
    field.toSlider = [](double r) { return static_cast<int>(std::lround(r * 100.0)); };
    field.fromSlider = [](int p) { return double(static_cast<float>(p) * 0.01f); };
}

// A level edit of 8 bits, or 16 for deep images, bound to its slider.
void SetLevelRange(CValueFieldSet& fields, int32_t largest, int32_t* value) {
    // The level field must already have been added by the constructor, as the result is used
    // without a check.
    CValueField* field = fields.ByEdit(IDC_LEVEL_EDIT);
    field->type = largest > 255 ? NUMERIC_INT16 : NUMERIC_INT8;
    // The remembered value may come from a deeper image: a level of 40000 is cut to 255 when the
    // current image has 8 bits. The field and the value must change together.
    field->maximum = largest;
    *value = std::clamp(*value, 0, largest);
}

} // namespace

CGaussianBlurDlg::CGaussianBlurDlg(CWnd* parent)
    : CFilterDlg(IDD_GAUSSIAN_BLUR, parent), m_radius(g_blurRadius) {
    AddRadiusField(m_fields, &m_radius);
}

void CGaussianBlurDlg::GetParams(void* out) {
    const GaussianBlurParams params = {m_radius};
    std::memcpy(out, &params, sizeof params);
}

void CGaussianBlurDlg::Confirm() {
    g_blurRadius = m_radius;
}

CUnsharpMaskDlg::CUnsharpMaskDlg(CWnd* parent)
    : CFilterDlg(IDD_UNSHARP_MASK, parent), m_radius(g_unsharpRadius), m_amount(g_unsharpAmount),
      m_threshold(g_unsharpThreshold) {
    AddRadiusField(m_fields, &m_radius);
    // The edit shows percent, while m_amount holds 65536ths: entering 150 stores 98304.
    m_fields.Add(
        IDC_AMOUNT_EDIT, IDC_AMOUNT_SLIDER, NUMERIC_INT16, 0, 0, 500,
        [this] { return double((int64_t{m_amount} * 100) >> 16); },
        [this](double v) {
            m_amount = static_cast<int32_t>(int64_t{std::lround(v)} * 65536 / 100);
        });
    m_fields.AddInt(IDC_LEVEL_EDIT, IDC_LEVEL_SLIDER, NUMERIC_INT8, 0, 0, 255, &m_threshold);
}

void CUnsharpMaskDlg::InitControls() {
    // The constructor assumed 255 levels; here the image is consulted for its largest level.
    SetLevelRange(m_fields, LargestLevel(m_image), &m_threshold);
}

void CUnsharpMaskDlg::GetParams(void* out) {
    const UnsharpMaskParams params = {m_radius, m_amount, m_threshold, nullptr};
    std::memcpy(out, &params, sizeof params);
}

void CUnsharpMaskDlg::Confirm() {
    g_unsharpRadius = m_radius;
    g_unsharpAmount = m_amount;
    g_unsharpThreshold = m_threshold;
}

CMedianFilterDlg::CMedianFilterDlg(CWnd* parent)
    : CFilterDlg(IDD_MEDIAN, parent), m_radius(g_medianRadius), m_level(g_medianLevel) {
    m_fields.AddInt(IDC_RADIUS_EDIT, IDC_RADIUS_SLIDER, NUMERIC_INT8, 0, 1, 16, &m_radius);
    m_fields.AddInt(IDC_LEVEL_EDIT, IDC_LEVEL_SLIDER, NUMERIC_INT8, 0, 0, 255, &m_level);
}

void CMedianFilterDlg::InitControls() {
    SetLevelRange(m_fields, LargestLevel(m_image), &m_level);
}

void CMedianFilterDlg::GetParams(void* out) {
    // One radius fills the first two members. The level is passed inverted, as its distance from
    // the largest: on an 8-bit image 0 becomes 255 and 55 becomes 200.
    const MedianFilterParams params = {m_radius, m_radius, 0, LargestLevel(m_image) - m_level,
                                       nullptr};
    std::memcpy(out, &params, sizeof params);
}

void CMedianFilterDlg::Confirm() {
    g_medianRadius = m_radius;
    g_medianLevel = m_level;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddNoiseDlg, CFilterDlg)
ON_BN_CLICKED(IDC_NOISE_MONOCHROME, OnMonochromeClicked)
END_MESSAGE_MAP()

CAddNoiseDlg::CAddNoiseDlg(CWnd* parent) : CFilterDlg(IDD_ADD_NOISE, parent), m_params(g_noise) {
    m_fields.AddInt(IDC_NOISE_EDIT, IDC_NOISE_SLIDER, NUMERIC_INT32, 0, 0, 100, &m_params.amount);
}

void CAddNoiseDlg::DoDataExchange(CDataExchange* dx) {
    CFilterDlg::DoDataExchange(dx);
    // Data exchange runs in both directions, so the local starts with the current flag: it either
    // sets the check box or is overwritten from it. The flag ends up as exactly 0 or 1.
    int monochrome = m_params.monochrome != 0 ? 1 : 0;
    DDX_Check(dx, IDC_NOISE_MONOCHROME, monochrome);
    m_params.monochrome = monochrome;
}

void CAddNoiseDlg::OnMonochromeClicked() {
    m_params.monochrome = ::IsDlgButtonChecked(m_hWnd, IDC_NOISE_MONOCHROME) == BST_CHECKED ? 1 : 0;
    UpdatePreview();
}

void CAddNoiseDlg::GetParams(void* out) {
    AddNoiseParams params = m_params;
    // The sequence pointer is always handed over as null, and Confirm clears it too, so no pointer
    // is remembered between dialogs.
    params.sequence = nullptr;
    std::memcpy(out, &params, sizeof params);
}

void CAddNoiseDlg::Confirm() {
    g_noise = m_params;
    g_noise.sequence = nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {

// What tells one effect from another in the shared dialog: its texts, value range and filter
// function.
struct EffectVariant {
    UINT command;
    UINT caption;
    UINT label;
    UINT unit;
    int32_t minimum;
    int32_t maximum;
    ImageFilterFn kernel;
};

// The row number is the variant, which also indexes g_effectValues. A new effect needs a row here,
// a start value within its range there, and the count of 5 raised in both arrays and in VariantOf.
const EffectVariant kVariants[5] = {
    {ID_FILTER_RANDOM_DISPLACEMENT, IDS_SCATTER_CAPTION, IDS_RADIUS_LABEL, IDS_RADIUS_UNIT, 1, 16,
     ApplyRandomEffect},
    {ID_FILTER_MAXIMUM, IDS_MAXIMUM_CAPTION, IDS_RADIUS_LABEL, IDS_RADIUS_UNIT, 1, 16,
     MaximumFilter},
    {ID_FILTER_MINIMUM, IDS_MINIMUM_CAPTION, IDS_RADIUS_LABEL, IDS_RADIUS_UNIT, 1, 16,
     MinimumFilter},
    {ID_FILTER_MOSAIC, IDS_MOSAIC_CAPTION, IDS_MOSAIC_LABEL, IDS_MOSAIC_UNIT, 2, 64, ApplyMosaic},
    {ID_FILTER_SOLARIZE, IDS_SOLARIZE_CAPTION, IDS_SOLARIZE_LABEL, IDS_SOLARIZE_UNIT, 1, 255,
     Solarize},
};

// Each variant's value as last confirmed.
int32_t g_effectValues[5] = {1, 1, 1, 2, 1};

// A command without a row falls back to variant 0, so the result is always a valid index.
int32_t VariantOf(UINT command) {
    for (int32_t i = 0; i < 5; ++i)
        if (kVariants[i].command == command)
            return i;
    return 0;
}

void SetTextFromString(HWND window, UINT stringId) {
    std::string text;
    AfxLoadString(stringId, text);
    ::SetWindowText(window, text.c_str());
}

} // namespace

CRandomEffectDlg::CRandomEffectDlg(UINT command, CWnd* parent)
    : CFilterDlg(IDD_RANDOM_EFFECT, parent), m_variant(VariantOf(command)),
      m_value(g_effectValues[m_variant]) {
    // The initialiser of m_value reads m_variant, so the class must declare m_variant first. The
    // field then edits m_value within the variant's limits, such as 2 to 64 for the mosaic.
    const EffectVariant& variant = kVariants[m_variant];
    m_fields.AddInt(IDC_RADIUS_EDIT, IDC_RADIUS_SLIDER, NUMERIC_INT32, 0, variant.minimum,
                    variant.maximum, &m_value);
}

void CRandomEffectDlg::InitControls() {
    // The template is shared, so title, label and unit are filled in once the window exists.
    const EffectVariant& variant = kVariants[m_variant];
    SetTextFromString(m_hWnd, variant.caption);
    SetTextFromString(::GetDlgItem(m_hWnd, IDC_EFFECT_LABEL), variant.label);
    SetTextFromString(::GetDlgItem(m_hWnd, IDC_EFFECT_UNIT), variant.unit);
}

void CRandomEffectDlg::GetParams(void* out) {
    // The parameter block of these filters is this single value, whichever variant runs.
    std::memcpy(out, &m_value, sizeof m_value);
}

ImageFilterFn CRandomEffectDlg::GetFilterFunction() {
    return kVariants[m_variant].kernel;
}

void CRandomEffectDlg::Confirm() {
    // Each variant has its own slot, so confirming a mosaic size does not alter the remembered
    // solarize value.
    g_effectValues[m_variant] = m_value;
}
