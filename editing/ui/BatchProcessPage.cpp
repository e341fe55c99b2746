/*
 * Runs the property page that decides how a batch conversion changes its pictures. OnInitDialog
 * fills the controls from m_settings and the handlers write each change back there, so
 * BuildBatchSteps can make the step table without reading a control. The adjustment and overlay
 * dialogs live on as members between showings, while the border and colour depth dialogs are made
 * for one use and leave only their results. m_updating marks the page's own writes to the numeric
 * fields, and a new colour depth is also sent to the sheet.
 */
#include "editing/ui/BatchProcessPage.h"

#include "core/ImagePtr.h"
#include "core/ui/PageMessages.h"
#include "editing/ui/AdjustDialogs.h"
#include "editing/ui/BorderDlg.h"
#include "editing/ui/DialogMakers.h"
#include "editing/ui/PaletteDialogs.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "processing/ColorValue.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The limits are unsigned 32-bit objects because the numeric fields take their range by pointer.
constexpr uint32_t kMaxPixels = MAX_IMAGE_SIDE;
constexpr uint32_t kMaxPercent = 100;
constexpr uint32_t kMaxAngle = 360;
// The stand-in picture the overlay dialogs show their overlays on.
constexpr int32_t kOverlayCanvasSide = 300;

// The adjustment commands in the order of the kinds; 0 for the kinds without a dialog.
constexpr UINT kAdjustCommands[ADJUST_KIND_COUNT] = {
    ID_ADJUST_LEVELS,
    ID_ADJUST_COLOR_BALANCE,
    ID_ADJUST_BRIGHTNESS_CONTRAST,
    ID_ADJUST_HUE_SATURATION,
    0,
    ID_ADJUST_COLORIZE,
    ID_ADJUST_CHANNEL_MIXER,
    0,
    ID_ADJUST_THRESHOLD,
    ID_ADJUST_EQUALIZE,
    ID_ADJUST_POSTERIZE,
};

// Entry i here belongs to entry i of kDepthFormats: OnInitDialog goes from format to button,
// OnDepth from button to format. CheckRadioButton and the message map also treat these IDs as one
// consecutive run, so a new depth has to fit in all of these places.
constexpr UINT kDepthIds[] = {IDC_BATCH_DEPTH_BILEVEL, IDC_BATCH_DEPTH_GREY,
                              IDC_BATCH_DEPTH_PALETTE, IDC_BATCH_DEPTH_RGB};
constexpr int32_t kDepthFormats[] = {PIXEL_BILEVEL, PIXEL_GREY, PIXEL_PALETTE, PIXEL_RGB};

// Handlers read the lists by entry index, so the order of the calls carries meaning: pixels goes
// in first as entry 0, percent second as entry 1.
void AddStringEntry(CWnd* page, int comboId, UINT stringId) {
    std::string text;
    AfxLoadString(stringId, text);
    page->SendDlgItemMessage(comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Takes the settings the border dialog starts from, as a freshly made one holds them.
void CopyBorderDefaults(BatchProcessSettings& settings) {
    // The dialog is only constructed, never shown. A border switched on without opening its
    // settings therefore has the dialog's own starting values.
    CBorderDlg border;
    settings.border = border.GetBorderSettings();
    settings.shadow = border.GetBorderEdgeSettings();
}

// These are the targets OnDepthOptions has a dialog for; a target added in one place must be added
// in the other, or its button opens nothing.
bool DepthHasOptions(int32_t target) {
    return target == PIXEL_BILEVEL || target == PIXEL_PALETTE;
}

// A white 300 by 300 picture for the overlay dialogs; null without memory.
ImagePtr MakeOverlayCanvas() {
    ImagePtr canvas(CreateRasterImage(0));
    if (canvas == nullptr)
        return canvas;
    canvas->pixelFormat = PIXEL_RGB;
    canvas->bitsPerChannel = 8;
    // The two calls report failure in opposite ways: Create with 0, FillImageWithColor with
    // anything but 0. Either way the half-made picture is released and the caller gets null.
    if (canvas->Create(kOverlayCanvasSide, kOverlayCanvasSide) == 0 ||
        FillImageWithColor(canvas.get(), 0xFFFFFF, nullptr) != 0)
        canvas.reset();
    return canvas;
}

} // namespace

IMPLEMENT_DYNAMIC(CBatchProcessPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CBatchProcessPage, CPropertyPage)
ON_BN_CLICKED(IDC_BATCH_RESIZE, OnResizeCheck)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_BATCH_WIDTH_UNIT, IDC_BATCH_WIDTH_UNIT, OnUnitChange)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_BATCH_HEIGHT_UNIT, IDC_BATCH_HEIGHT_UNIT, OnUnitChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_BATCH_WIDTH, IDC_BATCH_WIDTH, OnSizeChange)
ON_CONTROL_RANGE(EN_CHANGE, IDC_BATCH_HEIGHT, IDC_BATCH_HEIGHT, OnSizeChange)
ON_BN_CLICKED(IDC_BATCH_KEEP_PROPORTIONS, OnKeepProportions)
ON_BN_CLICKED(IDC_BATCH_ROTATE, OnRotateCheck)
ON_CONTROL_RANGE(BN_CLICKED, IDC_ROTATE_FIRST_DIRECTION, IDC_ROTATE_SECOND_DIRECTION, OnDirection)
ON_EN_CHANGE(IDC_ROTATE_ANGLE, OnAngleChange)
ON_CBN_SELCHANGE(IDC_BATCH_ADJUSTMENT, OnAdjustmentChange)
ON_BN_CLICKED(IDC_BATCH_ADJUSTMENT_SETTINGS, OnAdjustmentSettings)
ON_BN_CLICKED(IDC_BATCH_BORDER, OnBorderCheck)
ON_BN_CLICKED(IDC_BATCH_BORDER_SETTINGS, OnBorderSettings)
ON_BN_CLICKED(IDC_BATCH_OVERLAYS, OnOverlaysCheck)
ON_BN_CLICKED(IDC_BATCH_OVERLAYS_FIRST, OnOverlaysFirst)
ON_BN_CLICKED(IDC_BATCH_TEXT_OVERLAYS, OnTextOverlays)
ON_BN_CLICKED(IDC_BATCH_IMAGE_OVERLAYS, OnImageOverlays)
ON_CONTROL_RANGE(BN_CLICKED, IDC_BATCH_DEPTH_BILEVEL, IDC_BATCH_DEPTH_RGB, OnDepth)
ON_BN_CLICKED(IDC_BATCH_DEPTH_OPTIONS, OnDepthOptions)
ON_MESSAGE(UM_QUERY_PAGE_VALID, OnQueryPageValid)
END_MESSAGE_MAP()

CBatchProcessPage::CBatchProcessPage() : CPropertyPage(IDD_BATCH_PROCESS) {
    CopyBorderDefaults(m_settings);
}

CBatchProcessPage::~CBatchProcessPage() {
    // The settings hold the item lists as raw pointers owned by the page, so they have to be
    // released by hand, unlike m_adjustDialog.
    FreeOverlayLists();
}

void CBatchProcessPage::FreeOverlayLists() {
    FreeOverlayItems(m_settings.textItems, m_settings.textItemCount);
    // Pointer and count are cleared together, so the settings never describe a list that has been
    // freed.
    m_settings.textItems = nullptr;
    m_settings.textItemCount = 0;
    FreeOverlayItems(m_settings.imageItems, m_settings.imageItemCount);
    m_settings.imageItems = nullptr;
    m_settings.imageItemCount = 0;
}

int CBatchProcessPage::BuildBatchSteps(BatchStep** steps, int32_t* stepCount) {
    // The record is fetched again because the settings dialog may have run since SelectAdjustment
    // stored it; without a dialog it is null.
    m_settings.adjustmentRecord = m_adjustDialog != nullptr ? m_adjustDialog->GetParams() : nullptr;
    return ::BuildBatchSteps(&m_settings, steps, stepCount);
}

void CBatchProcessPage::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_BATCH_WIDTH, m_widthEdit);
    DDX_Control(dx, IDC_BATCH_HEIGHT, m_heightEdit);
    DDX_Control(dx, IDC_ROTATE_ANGLE, m_angleEdit);
}

// Sets a size field up for its unit and pulls the value into the new range. The number is not
// converted: 800 pixels turns into 100 when percent is chosen, and going back to pixels leaves it
// at 100.
void CBatchProcessPage::SetSizeRange(CNumericEditCtrl& edit, int32_t inPercent, int32_t* value) {
    const uint32_t lowest = 1;
    const uint32_t highest = inPercent != 0 ? kMaxPercent : kMaxPixels;
    edit.SetValueType(inPercent != 0 ? NUMERIC_INT8 : NUMERIC_INT16, 0);
    edit.SetRange(&lowest, &highest);
    *value = std::clamp<int32_t>(*value, 1, static_cast<int32_t>(highest));
    const auto shown = static_cast<uint32_t>(*value);
    // The earlier flag is put back rather than cleared, since OnInitDialog calls this with the
    // flag already set and must stay marked until its last control is filled.
    const int32_t updating = m_updating;
    m_updating = 1;
    edit.SetValue(&shown);
    m_updating = updating;
}

BOOL CBatchProcessPage::OnInitDialog() {
    // The base class runs DoDataExchange, which attaches the numeric edit members to their
    // controls; the range and value calls below depend on it.
    CPropertyPage::OnInitDialog();
    m_updating = 1;
    BatchProcessSettings& s = m_settings;
    for (int id : {IDC_BATCH_WIDTH_UNIT, IDC_BATCH_HEIGHT_UNIT}) {
        AddStringEntry(this, id, IDS_UNIT_PIXELS);
        AddStringEntry(this, id, IDS_UNIT_PERCENT);
    }
    SendDlgItemMessage(IDC_BATCH_WIDTH_UNIT, CB_SETCURSEL, s.widthInPercent != 0 ? 1 : 0);
    SendDlgItemMessage(IDC_BATCH_HEIGHT_UNIT, CB_SETCURSEL, s.heightInPercent != 0 ? 1 : 0);
    SetSizeRange(m_widthEdit, s.widthInPercent, &s.width);
    SetSizeRange(m_heightEdit, s.heightInPercent, &s.height);
    const uint32_t noAngle = 0;
    m_angleEdit.SetValueType(NUMERIC_INT16, 0);
    m_angleEdit.SetRange(&noAngle, &kMaxAngle);
    const auto angle = static_cast<uint32_t>(s.angle);
    m_angleEdit.SetValue(&angle);

    CheckDlgButton(IDC_BATCH_RESIZE, s.resizeOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BATCH_KEEP_PROPORTIONS,
                   s.keepProportions != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BATCH_ROTATE, s.rotateOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    ::CheckRadioButton(m_hWnd, IDC_ROTATE_FIRST_DIRECTION, IDC_ROTATE_SECOND_DIRECTION,
                       s.direction == 1 ? IDC_ROTATE_SECOND_DIRECTION : IDC_ROTATE_FIRST_DIRECTION);
    CheckDlgButton(IDC_BATCH_BORDER, s.borderOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BATCH_OVERLAYS, s.overlaysOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BATCH_OVERLAYS_FIRST,
                   s.overlaysBeforeBorder != 0 ? BST_CHECKED : BST_UNCHECKED);
    // A colorTarget that is not in kDepthFormats leaves the buttons without a selection.
    for (size_t i = 0; i < std::size(kDepthFormats); ++i)
        if (kDepthFormats[i] == s.colorTarget)
            ::CheckRadioButton(m_hWnd, IDC_BATCH_DEPTH_BILEVEL, IDC_BATCH_DEPTH_RGB,
                               static_cast<int>(kDepthIds[i]));

    // There is one entry more than there are kinds: entry 0 stands for no adjustment and each kind
    // sits one further down, so kind 2 is entry 3. The string IDs must be consecutive and follow
    // the order of kAdjustCommands.
    for (UINT i = 0; i <= ADJUST_KIND_COUNT; ++i)
        AddStringEntry(this, IDC_BATCH_ADJUSTMENT, IDS_BATCH_ADJUST_FIRST + i);
    SendDlgItemMessage(IDC_BATCH_ADJUSTMENT, CB_SETCURSEL,
                       static_cast<WPARAM>(s.adjustmentKind + 1));
    // Setting the selection by message raises no change notice, so the dialog for the stored kind
    // is asked for here. When the page is shown again, the existing dialog is kept with its
    // values.
    SelectAdjustment(s.adjustmentKind);
    EnableGroups();
    m_updating = 0;
    return TRUE;
}

// Each check box enables its group's controls; the adjustment's button needs a dialog and the
// colour depth's button a target with options.
void CBatchProcessPage::EnableGroups() {
    const BatchProcessSettings& s = m_settings;
    auto enable = [this](int id, bool on) { ::EnableWindow(::GetDlgItem(m_hWnd, id), on); };
    for (int id : {IDC_BATCH_WIDTH, IDC_BATCH_WIDTH_UNIT, IDC_BATCH_HEIGHT, IDC_BATCH_HEIGHT_UNIT,
                   IDC_BATCH_KEEP_PROPORTIONS})
        enable(id, s.resizeOn != 0);
    for (int id : {IDC_ROTATE_FIRST_DIRECTION, IDC_ROTATE_SECOND_DIRECTION, IDC_ROTATE_ANGLE})
        enable(id, s.rotateOn != 0);
    // The button follows the dialog and not the chosen entry, so m_adjustDialog must be settled
    // before this runs.
    enable(IDC_BATCH_ADJUSTMENT_SETTINGS, m_adjustDialog != nullptr);
    enable(IDC_BATCH_BORDER_SETTINGS, s.borderOn != 0);
    for (int id : {IDC_BATCH_TEXT_OVERLAYS, IDC_BATCH_IMAGE_OVERLAYS, IDC_BATCH_OVERLAYS_FIRST})
        enable(id, s.overlaysOn != 0);
    enable(IDC_BATCH_DEPTH_OPTIONS, DepthHasOptions(s.colorTarget));
}

BOOL CBatchProcessPage::OnKillActive() {
    // A page that was never shown has no edit windows, and those are skipped. Otherwise a field is
    // checked even while its group is switched off.
    for (CNumericEditCtrl* edit : {&m_widthEdit, &m_heightEdit, &m_angleEdit})
        if (edit->m_hWnd != nullptr && !edit->Validate())
            return FALSE;
    return TRUE;
}

LRESULT CBatchProcessPage::OnQueryPageValid(WPARAM, LPARAM) {
    // The page always reports itself valid; wrong numbers are held back by OnKillActive instead.
    return 1;
}

void CBatchProcessPage::OnResizeCheck() {
    m_settings.resizeOn = IsDlgButtonChecked(IDC_BATCH_RESIZE) != 0 ? 1 : 0;
    EnableGroups();
}

// Both unit lists share this handler through range entries of a single ID, because those pass the
// control's ID along. The stored size may change here too, as SetSizeRange clamps it.
void CBatchProcessPage::OnUnitChange(UINT id) {
    const int32_t percent = SendDlgItemMessage(static_cast<int>(id), CB_GETCURSEL) == 1 ? 1 : 0;
    if (id == IDC_BATCH_WIDTH_UNIT) {
        m_settings.widthInPercent = percent;
        SetSizeRange(m_widthEdit, percent, &m_settings.width);
    } else {
        m_settings.heightInPercent = percent;
        SetSizeRange(m_heightEdit, percent, &m_settings.height);
    }
}

void CBatchProcessPage::OnSizeChange(UINT id) {
    CNumericEditCtrl& edit = id == IDC_BATCH_WIDTH ? m_widthEdit : m_heightEdit;
    // The window test covers notices that arrive while the dialog is being built, before
    // DoDataExchange has attached the field.
    if (m_updating != 0 || edit.m_hWnd == nullptr)
        return;
    // No range check is made while the user is typing; OnKillActive does that when the page is
    // left.
    uint32_t value = 0;
    edit.GetValue(&value);
    (id == IDC_BATCH_WIDTH ? m_settings.width : m_settings.height) = static_cast<int32_t>(value);
}

void CBatchProcessPage::OnKeepProportions() {
    m_settings.keepProportions = IsDlgButtonChecked(IDC_BATCH_KEEP_PROPORTIONS) != 0 ? 1 : 0;
}

void CBatchProcessPage::OnRotateCheck() {
    m_settings.rotateOn = IsDlgButtonChecked(IDC_BATCH_ROTATE) != 0 ? 1 : 0;
    EnableGroups();
}

void CBatchProcessPage::OnDirection(UINT id) {
    m_settings.direction = id == IDC_ROTATE_SECOND_DIRECTION ? 1 : 0;
}

void CBatchProcessPage::OnAngleChange() {
    if (m_updating != 0 || m_angleEdit.m_hWnd == nullptr)
        return;
    uint32_t value = 0;
    m_angleEdit.GetValue(&value);
    m_settings.angle = static_cast<int32_t>(value);
}

void CBatchProcessPage::SelectAdjustment(int32_t kind) {
    // The list hands over its entry minus one: entry 0 gives -1, and a list without a selection
    // (CB_ERR, -1) gives -2. Both become ADJUST_NONE, as does a number past the last kind.
    if (kind < 0 || kind >= ADJUST_KIND_COUNT)
        kind = ADJUST_NONE;
    const UINT command = kind >= 0 ? kAdjustCommands[kind] : 0;
    // Kinds 4 and 7 have command 0 in the table, so they are valid choices that have no dialog and
    // no record.
    if (command == 0) {
        m_adjustDialog.reset();
    } else if (kind != m_settings.adjustmentKind || m_adjustDialog == nullptr) {
        // The test above compares with the kind still stored in m_settings, so that field may only
        // be updated after this block. Picking the same entry again keeps the dialog and its
        // values; another kind starts with a new dialog and the old values are gone.
        m_adjustDialog.reset();
        if (AdjustDialogMaker make = GetAdjustDialogMaker(command))
            m_adjustDialog.reset(make(nullptr, this));
    }
    m_settings.adjustmentKind = kind;
    m_settings.adjustmentRecord = m_adjustDialog != nullptr ? m_adjustDialog->GetParams() : nullptr;
    // A kind can be selected before the page has a window; OnInitDialog then sets the controls
    // later.
    if (m_hWnd != nullptr)
        EnableGroups();
}

void CBatchProcessPage::OnAdjustmentChange() {
    const auto entry = static_cast<int32_t>(SendDlgItemMessage(IDC_BATCH_ADJUSTMENT, CB_GETCURSEL));
    SelectAdjustment(entry - 1);
}

void CBatchProcessPage::OnAdjustmentSettings() {
    if (m_adjustDialog == nullptr)
        return;
    // The dialog's parameters may change while it is open, so a copy is kept to undo a run that
    // does not end with OK. A size of zero or less gives an empty copy and nothing is restored.
    const int32_t size = m_adjustDialog->GetParamsSize();
    std::vector<uint8_t> saved(static_cast<size_t>(std::max(size, 0)));
    if (size > 0)
        std::memcpy(saved.data(), m_adjustDialog->GetParams(), saved.size());
    // The dialog works without a document: an empty picture of the kind the batch hands it
    // tells it the ranges, and there is nothing to preview.
    ImagePtr empty(CreateRasterImage(0));
    if (empty == nullptr)
        return;
    empty->pixelFormat = PIXEL_RGB;
    empty->bitsPerChannel = 8;
    m_adjustDialog->SetImage(empty.get());
    m_adjustDialog->SetPreviewAvailable(0);
    m_adjustDialog->m_pParentWnd = this;
    if (m_adjustDialog->DoModal() != IDOK && size > 0)
        m_adjustDialog->SetParams(saved.data(), size);
    // The picture is destroyed on return while the dialog lives on, so the dialog has to let go of
    // it first.
    m_adjustDialog->SetImage(nullptr);
}

void CBatchProcessPage::OnBorderCheck() {
    m_settings.borderOn = IsDlgButtonChecked(IDC_BATCH_BORDER) != 0 ? 1 : 0;
    EnableGroups();
}

void CBatchProcessPage::OnBorderSettings() {
    CBorderDlg dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    // Both records are replaced together and only after OK, so a cancelled dialog leaves the
    // earlier pair in force.
    m_settings.border = dialog.GetBorderSettings();
    m_settings.shadow = dialog.GetBorderEdgeSettings();
}

void CBatchProcessPage::OnOverlaysCheck() {
    m_settings.overlaysOn = IsDlgButtonChecked(IDC_BATCH_OVERLAYS) != 0 ? 1 : 0;
    EnableGroups();
}

void CBatchProcessPage::OnOverlaysFirst() {
    m_settings.overlaysBeforeBorder = IsDlgButtonChecked(IDC_BATCH_OVERLAYS_FIRST) != 0 ? 1 : 0;
}

void CBatchProcessPage::OnTextOverlays() {
    ImagePtr canvas = MakeOverlayCanvas();
    if (canvas == nullptr)
        return;
    // The dialog object outlives the canvas, which is why this pointer is cleared at the end
    // whether or not the user pressed OK.
    m_textOverlays.m_targetImage = canvas.get();
    m_textOverlays.m_pParentWnd = this;
    m_textOverlays.m_keepValues = 1;
    m_textOverlays.m_limit = 0;
    if (m_textOverlays.DoModal() == IDOK) {
        CWaitCursor wait;
        // The old items are freed and the pointer and count reset before rendering starts, so a
        // rendering that yields nothing does not leave the settings pointing at freed items.
        FreeOverlayItems(m_settings.textItems, m_settings.textItemCount);
        m_settings.textItems = nullptr;
        m_settings.textItemCount = 0;
        // No text gives no items (87), which is what the list holds.
        (void)m_textOverlays.RenderTextOverlays(&m_settings.textItems, &m_settings.textItemCount,
                                                canvas.get());
    }
    m_textOverlays.m_targetImage = nullptr;
}

void CBatchProcessPage::OnImageOverlays() {
    ImagePtr canvas = MakeOverlayCanvas();
    if (canvas == nullptr)
        return;
    // The canvas is borrowed as in OnTextOverlays: it must last until the dialog is done and the
    // pointer is cleared.
    m_imageOverlays.m_targetImage = canvas.get();
    m_imageOverlays.m_pParentWnd = this;
    m_imageOverlays.m_keepValues = 1;
    m_imageOverlays.m_limit = 0;
    if (m_imageOverlays.DoModal() == IDOK) {
        CWaitCursor wait;
        // Only OK gets here, so a cancelled dialog keeps the items loaded after the last OK.
        FreeOverlayItems(m_settings.imageItems, m_settings.imageItemCount);
        m_settings.imageItems = nullptr;
        m_settings.imageItemCount = 0;
        // An empty list gives no items (87), which is what the list holds.
        (void)m_imageOverlays.LoadOverlayImages(&m_settings.imageItems, &m_settings.imageItemCount,
                                                1);
    }
    m_imageOverlays.m_targetImage = nullptr;
}

void CBatchProcessPage::OnDepth(UINT id) {
    for (size_t i = 0; i < std::size(kDepthIds); ++i)
        if (kDepthIds[i] == id)
            m_settings.colorTarget = kDepthFormats[i];
    EnableGroups();
    // The message is sent rather than posted, so the sheet has refilled its output formats before
    // this returns. The high word holds the bits per channel: 0x10000 means 1 bit for bilevel,
    // 0x80000 means 8 for the other targets, both with an alpha flag of 0. Before the sheet has a
    // window there is nothing to tell.
    if (CPropertySheet* sheet = GetSheet(); sheet != nullptr && sheet->m_hWnd != nullptr)
        sheet->SendMessage(UM_SHEET_VALUES, static_cast<WPARAM>(m_settings.colorTarget),
                           m_settings.colorTarget == PIXEL_BILEVEL ? 0x10000 : 0x80000);
}

void CBatchProcessPage::OnDepthOptions() {
    BatchProcessSettings& s = m_settings;
    if (s.colorTarget == PIXEL_PALETTE) {
        // The dialog is handed the settings' own palette buffer, so a palette chosen there needs
        // no copying back.
        CIndexedColorDlg dialog(s.palette, 256, this);
        dialog.m_dither = s.dither;
        dialog.m_choice = PALETTE_CHOICE_OPTIMISED;
        if (dialog.DoModal() != IDOK)
            return;
        // From here on the choice is confirmed: paletteSource becomes 1 for the optimised choice
        // and 0 when the colours in the buffer are to be used.
        s.dither = dialog.m_dither;
        s.colorCount = dialog.m_colorCount;
        // Another choice left its palette (built in or from a file) in the buffer.
        s.paletteSource = dialog.m_choice == PALETTE_CHOICE_OPTIMISED ? 1 : 0;
    } else if (s.colorTarget == PIXEL_BILEVEL) {
        CPaletteTypeDlg dialog(this);
        dialog.SetPaletteType(s.bilevelOption);
        if (dialog.DoModal() != IDOK)
            return;
        s.bilevelOption = dialog.GetPaletteType();
    }
}
