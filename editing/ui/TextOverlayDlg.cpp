/*
 * Lets the user build a list of texts, each a snapshot of the controls, and turns the list into
 * overlay images. m_values and m_placement hold the working state: the handlers update them,
 * EntryFromValues copies them into an entry and ShowValues loads them back from a selected one. A
 * line's index in the list box is also its index in m_entries, so additions, replacements and
 * removals are made to both. m_updating silences the edit and check box handlers while code fills
 * the controls. OK keeps the working values for the next dialog, and RenderTextOverlays draws the
 * entries for the image its caller passes.
 */
#include "editing/ui/TextOverlayDlg.h"

#include "core/ImagePtr.h"
#include "editing/ui/DialogLists.h"
#include "editing/ui/OverlayPlacementDlg.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/FontDialog.h"
#include "platform/framework/MessageWait.h"
#include "platform/win32/WinError.h"
#include "processing/ColorValue.h"
#include "processing/ui/TextRender.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The values of the last OK, for the next dialog of the run; the font is read from the
// framework's user-interface font on first use.
TextOverlayValues g_lastValues;
// Set only by the main dialog's OnOK, so Cancel leaves the next dialog's starting values as they
// were.
bool g_lastValuesSet = false;

TextOverlayValues StartingValues() {
    if (g_lastValuesSet)
        return g_lastValues;
    TextOverlayValues values;
    NONCLIENTMETRICS metrics = {};
    // Windows reads cbSize to tell which layout it may fill, so it is set before the call. If the
    // call fails, hasFont stays 0.
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        values.font = metrics.lfMessageFont;
        values.hasFont = 1;
    }
    return values;
}

// The entry drawn into a new image in the model's colour model, with alpha; its font exists only
// for the drawing.
int RenderEntry(CRasterImage** image, const TextOverlayEntry& entry, const CRasterImage* model) {
    TextRenderSettings settings = {};
    // The settings only point at the text and the font, so both have to live until
    // RenderTextToImage returns.
    settings.text = entry.text.c_str();
    // The font is made from the description only while rendering.
    const GdiObjectPtr font(entry.hasFont != 0 ? CreateFontIndirect(&entry.fontDescription)
                                               : nullptr);
    settings.font = font.get();
    settings.format = static_cast<uint32_t>(entry.alignment);
    settings.soften = entry.smooth;
    settings.offsetCopy = entry.shadow;
    settings.dx = entry.shadowX;
    settings.dy = entry.shadowY;
    settings.copyStrength = entry.shadowOpacity;
    settings.textColour = entry.textColour;
    settings.backgroundColour = entry.backgroundColour;
    // A width of 0 means no frame, so CLR_INVALID is passed even though the entry still holds a
    // frame colour.
    settings.borderColour = entry.frameWidth > 0 ? entry.frameColour : CLR_INVALID;
    settings.borderWidth = entry.frameWidth;
    settings.dropShadow = entry.dropShadow;
    return RenderTextToImage(image, model, &settings);
}

void EnableItem(HWND dialog, UINT id, bool enabled) {
    ::EnableWindow(::GetDlgItem(dialog, static_cast<int>(id)), enabled ? TRUE : FALSE);
}

} // namespace

std::string TextListLine(const std::string& text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Tested when a character begins, so exactly 35 characters come back whole and only the
        // start of a 36th cuts the text. A two-byte letter counts once, so i can be well past 35
        // here.
        if (characters == TEXT_LIST_LINE_CHARACTERS)
            return text.substr(0, i) + "...";
        ++characters;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The shadow settings

CTextShadowDlg::CTextShadowDlg(CWnd* parent) : CDialog(IDD_TEXT_SHADOW, parent) {}

void CTextShadowDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PLACE_X, m_xEdit);
    DDX_Control(dx, IDC_PLACE_Y, m_yEdit);
    DDX_Control(dx, IDC_PLACE_OPACITY, m_opacityEdit);
}

BOOL CTextShadowDlg::OnInitDialog() {
    // The base call comes first because it runs DoDataExchange, which ties the edit members to
    // their windows; they cannot be set up before that.
    CDialog::OnInitDialog();
    const int32_t lowest = -16;
    const int32_t highest = 16;
    for (CNumericEditCtrl* edit : {&m_xEdit, &m_yEdit}) {
        edit->SetValueType(NUMERIC_INT8, 1);
        edit->SetRange(&lowest, &highest);
    }
    m_xEdit.SetValue(&m_shadowX);
    m_yEdit.SetValue(&m_shadowY);
    const uint32_t none = 0;
    const uint32_t full = 100;
    m_opacityEdit.SetValueType(NUMERIC_INT8, 0);
    m_opacityEdit.SetRange(&none, &full);
    // Brought into the field's range before the cast, since a negative opacity would become a huge
    // unsigned number.
    const auto opacity = static_cast<uint32_t>(std::clamp(m_opacity, 0, 100));
    m_opacityEdit.SetValue(&opacity);
    return TRUE;
}

void CTextShadowDlg::OnOK() {
    // All three fields must pass before any member changes. A failure returns without EndDialog,
    // so the dialog stays open.
    if (!m_xEdit.Validate() || !m_yEdit.Validate() || !m_opacityEdit.Validate())
        return;
    int32_t x = m_shadowX;
    int32_t y = m_shadowY;
    uint32_t opacity = static_cast<uint32_t>(m_opacity);
    (void)m_xEdit.GetRawValue(&x); // an empty field keeps the value it started from
    (void)m_yEdit.GetRawValue(&y);
    (void)m_opacityEdit.GetRawValue(&opacity);
    m_shadowX = x;
    m_shadowY = y;
    m_opacity = static_cast<int32_t>(opacity);
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------
// The text overlay dialog

BEGIN_MESSAGE_MAP(CTextOverlayDlg, CDialog)
ON_BN_CLICKED(IDC_TEXT_FRAME, OnFrameCheck)
ON_BN_CLICKED(IDC_TEXT_DROP_SHADOW, OnDropShadowCheck)
ON_BN_CLICKED(IDC_TEXT_SMOOTH, OnSmoothCheck)
ON_BN_CLICKED(IDC_TEXT_SHADOW, OnShadowCheck)
ON_BN_CLICKED(IDC_TEXT_TRANSPARENT, OnTransparentCheck)
ON_CBN_SELCHANGE(IDC_TEXT_ALIGNMENT, OnAlignment)
ON_EN_CHANGE(IDC_TEXT_FRAME_WIDTH, OnFrameWidth)
ON_EN_CHANGE(IDC_TEXT_DROP_SHADOW_SIZE, OnDropShadowSize)
ON_EN_CHANGE(IDC_TEXT_EDIT, OnTextChange)
ON_LBN_SELCHANGE(IDC_TEXT_LIST, OnListSelect)
ON_BN_CLICKED(IDC_OVERLAY_ADD, OnAdd)
ON_BN_CLICKED(IDC_TEXT_REPLACE, OnReplace)
ON_BN_CLICKED(IDC_OVERLAY_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_TEXT_FONT, OnFont)
ON_BN_CLICKED(IDC_TEXT_SHADOW_SETTINGS, OnShadowSettings)
ON_BN_CLICKED(IDC_TEXT_PLACE, OnPlace)
END_MESSAGE_MAP()

CTextOverlayDlg::CTextOverlayDlg(CWnd* parent)
    : CDialog(IDD_TEXT_OVERLAY, parent), m_values(StartingValues()),
      m_placement(OverlayDefaultPlacement) {
    // The working placement holds no image, since a pointer kept from an earlier dialog could
    // outlive what it points to.
    m_placement.image = nullptr;
}

CTextOverlayDlg::~CTextOverlayDlg() = default;

int CTextOverlayDlg::RenderTextOverlays(OverlayItem** items, int32_t* count,
                                        const CRasterImage* target) const {
    if (items == nullptr || count == nullptr || target == nullptr || m_entries.empty())
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    *items = nullptr;
    *count = 0;
    // Items collect here until Release hands them over, so a failing entry returns with the
    // outputs still null and 0.
    OverlayItemArray made(m_entries.size());
    if (!made.Allocated())
        return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    for (const auto& entry : m_entries) {
        CRasterImage* rendered = nullptr;
        const int code = RenderEntry(&rendered, *entry, target);
        if (code != 0)
            return code;
        OverlayItem& item = made.Append();
        item.image = rendered;
        item.x = entry->placement.x;
        item.xIsPercent = entry->placement.xIsPercent;
        item.y = entry->placement.y;
        item.yIsPercent = entry->placement.yIsPercent;
        item.shrinkToFit = entry->placement.shrinkToFit;
        // The placement's opacity is a percentage and the item's runs to 255: 50 becomes 50 * 255
        // / 100 = 127, the fraction dropped.
        item.opacity = entry->placement.opacity * 255 / 100;
        const int32_t angle = entry->placement.angle;
        CRasterImage* rotated = nullptr;
        // A turn that fails leaves the text unturned.
        if (angle != 0 && PrepareOverlayImage(&rotated, rendered, angle, 1, nullptr) == 0) {
            const ImagePtr unturned(rendered);
            // The offsets are computed from the unturned image, so this has to happen before the
            // end of the block frees it. The item then carries the turned image instead.
            ComputeRotationOffsets(&item, nullptr, rendered, angle);
            item.image = rotated;
        }
    }
    made.Release(items, count);
    return 0;
}

void CTextOverlayDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_TEXT_COLOR, m_textSwatch);
    DDX_Control(dx, IDC_TEXT_BACKGROUND, m_backgroundSwatch);
    DDX_Control(dx, IDC_TEXT_FRAME_COLOR, m_frameSwatch);
    DDX_Control(dx, IDC_TEXT_FRAME_WIDTH, m_frameWidthEdit);
    DDX_Control(dx, IDC_TEXT_DROP_SHADOW_SIZE, m_dropShadowEdit);
}

BOOL CTextOverlayDlg::OnInitDialog() {
    // Filling the controls can raise change messages, and their handlers would write half-filled
    // fields into m_values; the flag makes them return.
    m_updating = 1;
    CDialog::OnInitDialog();
    const uint32_t none = 0;
    const uint32_t widest = 64;
    const uint32_t deepest = 16;
    m_frameWidthEdit.SetValueType(NUMERIC_INT8, 0);
    m_frameWidthEdit.SetRange(&none, &widest);
    m_dropShadowEdit.SetValueType(NUMERIC_INT8, 0);
    m_dropShadowEdit.SetRange(&none, &deepest);
    FillDialogList(m_hWnd, IDC_TEXT_ALIGNMENT, {IDS_ALIGN_LEFT, IDS_ALIGN_CENTRE, IDS_ALIGN_RIGHT});
    // Entries left from an earlier run of the same dialog object are listed again. Adding them in
    // order keeps line n on m_entries[n], as long as the list box does not sort.
    for (const auto& entry : m_entries) {
        const int line = static_cast<int>(
            SendDlgItemMessage(IDC_TEXT_LIST, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(TextListLine(entry->text).c_str())));
        SendDlgItemMessage(IDC_TEXT_LIST, LB_SETITEMDATA, static_cast<WPARAM>(line),
                           reinterpret_cast<LPARAM>(entry.get()));
    }
    m_updating = 0;
    // With no entry the controls show m_values as they stand; true also sets OK, Replace and
    // Remove from the state of the list.
    ShowValues(nullptr, true);
    return TRUE;
}

std::string CTextOverlayDlg::CurrentText() const {
    HWND edit = ::GetDlgItem(m_hWnd, IDC_TEXT_EDIT);
    const int length = ::GetWindowTextLength(edit);
    // One byte more than the length, for the terminator. The reported length can exceed the real
    // text, so the string is then cut at its first zero byte.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    ::GetWindowText(edit, text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

int CTextOverlayDlg::SelectedLine() const {
    // LB_ERR, which is -1, when nothing is selected; callers test for a negative line.
    return static_cast<int>(SendDlgItemMessage(IDC_TEXT_LIST, LB_GETCURSEL, 0, 0));
}

// Loads an entry, if one is given, into m_values, m_placement and the text field, then sets the
// other controls from m_values. SelectionChanged passes false for updateButtons because it has
// already set Replace and Remove itself.
void CTextOverlayDlg::ShowValues(const TextOverlayEntry* entry, bool updateButtons) {
    // The old flag is put back at the end rather than cleared, so a caller that is itself updating
    // stays guarded.
    const int32_t saved = m_updating;
    m_updating = 1;
    if (entry != nullptr) {
        m_values.textColour = entry->textColour;
        // The swatch keeps the colour it shows for a transparent background.
        m_values.transparent = entry->backgroundColour == CLR_INVALID ? 1 : 0;
        if (entry->backgroundColour != CLR_INVALID)
            m_values.backgroundColour = entry->backgroundColour;
        m_values.frameColour = entry->frameColour;
        // An entry has no separate switch for its frame or drop shadow: a size of 0 means off, so
        // the check box follows the size.
        m_values.frameOn = entry->frameWidth > 0 ? 1 : 0;
        m_values.frameWidth = entry->frameWidth;
        m_values.dropShadowOn = entry->dropShadow > 0 ? 1 : 0;
        m_values.dropShadowSize = entry->dropShadow;
        m_values.smooth = entry->smooth;
        m_values.shadowOn = entry->shadow;
        m_values.shadowX = entry->shadowX;
        m_values.shadowY = entry->shadowY;
        // Entries store 0..255 and the controls a percentage: 255 gives 100, 127 gives 49.
        m_values.shadowOpacity = entry->shadowOpacity * 100 / 255;
        m_values.alignment = entry->alignment;
        m_values.font = entry->fontDescription;
        m_values.hasFont = entry->hasFont;
        m_placement = entry->placement;
        ::SetDlgItemText(m_hWnd, IDC_TEXT_EDIT, entry->text.c_str());
    }
    const auto frameWidth = static_cast<uint32_t>(m_values.frameWidth);
    m_frameWidthEdit.SetValue(&frameWidth);
    const auto dropShadow = static_cast<uint32_t>(m_values.dropShadowSize);
    m_dropShadowEdit.SetValue(&dropShadow);
    m_textSwatch.SetColor(m_values.textColour);
    m_backgroundSwatch.SetColor(m_values.backgroundColour);
    m_frameSwatch.SetColor(m_values.frameColour);
    CheckDlgButton(IDC_TEXT_FRAME, m_values.frameOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TEXT_DROP_SHADOW, m_values.dropShadowOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TEXT_SMOOTH, m_values.smooth != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TEXT_SHADOW, m_values.shadowOn != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TEXT_TRANSPARENT, m_values.transparent != 0 ? BST_CHECKED : BST_UNCHECKED);
    EnableItem(m_hWnd, IDC_TEXT_FRAME_WIDTH, m_values.frameOn != 0);
    EnableItem(m_hWnd, IDC_TEXT_DROP_SHADOW_SIZE, m_values.dropShadowOn != 0);
    EnableItem(m_hWnd, IDC_TEXT_SHADOW_SETTINGS, m_values.shadowOn != 0);
    // Positions follow the order in which OnInitDialog fills the box; an alignment that is neither
    // centre nor right shows as left.
    const int alignment = m_values.alignment == static_cast<int32_t>(DT_CENTER)  ? 1
                          : m_values.alignment == static_cast<int32_t>(DT_RIGHT) ? 2
                                                                                 : 0;
    SendDlgItemMessage(IDC_TEXT_ALIGNMENT, CB_SETCURSEL, static_cast<WPARAM>(alignment), 0);
    const bool hasText = !CurrentText().empty();
    EnableItem(m_hWnd, IDC_OVERLAY_ADD, hasText);
    if (updateButtons) {
        const bool selected = SelectedLine() >= 0;
        EnableItem(m_hWnd, IDOK, !m_entries.empty());
        EnableItem(m_hWnd, IDC_TEXT_REPLACE, selected && hasText);
        EnableItem(m_hWnd, IDC_OVERLAY_REMOVE, selected);
    }
    m_updating = saved;
}

// Shared by the five check box handlers. Switching the frame or drop shadow off leaves its size in
// m_values, so switching it on again brings the size back; EntryFromValues stores 0 while it is
// off.
void CTextOverlayDlg::OnCheck(UINT id) {
    if (m_updating != 0)
        return;
    const bool on = IsDlgButtonChecked(id) != 0;
    switch (id) {
    case IDC_TEXT_FRAME:
        m_values.frameOn = on ? 1 : 0;
        EnableItem(m_hWnd, IDC_TEXT_FRAME_WIDTH, on);
        break;
    case IDC_TEXT_DROP_SHADOW:
        m_values.dropShadowOn = on ? 1 : 0;
        EnableItem(m_hWnd, IDC_TEXT_DROP_SHADOW_SIZE, on);
        break;
    case IDC_TEXT_SMOOTH:
        m_values.smooth = on ? 1 : 0;
        break;
    case IDC_TEXT_SHADOW:
        m_values.shadowOn = on ? 1 : 0;
        EnableItem(m_hWnd, IDC_TEXT_SHADOW_SETTINGS, on);
        break;
    case IDC_TEXT_TRANSPARENT:
        m_values.transparent = on ? 1 : 0;
        break;
    default:
        break;
    }
}

void CTextOverlayDlg::OnAlignment() {
    // The reverse of the mapping in ShowValues. No m_updating test is needed, as CB_SETCURSEL
    // sends no CBN_SELCHANGE.
    const auto item = SendDlgItemMessage(IDC_TEXT_ALIGNMENT, CB_GETCURSEL, 0, 0);
    m_values.alignment = item == 0   ? static_cast<int32_t>(DT_LEFT)
                         : item == 1 ? static_cast<int32_t>(DT_CENTER)
                                     : static_cast<int32_t>(DT_RIGHT);
}

void CTextOverlayDlg::OnFrameWidth() {
    // EN_CHANGE can arrive while the dialog is being created, before OnInitDialog sets m_updating
    // and the member has a window, so the handle is tested too.
    if (m_updating != 0 || m_frameWidthEdit.m_hWnd == nullptr)
        return;
    uint32_t width = 0;
    m_frameWidthEdit.GetValue(&width);
    m_values.frameWidth = static_cast<int32_t>(width);
}

void CTextOverlayDlg::OnDropShadowSize() {
    if (m_updating != 0 || m_dropShadowEdit.m_hWnd == nullptr)
        return;
    uint32_t size = 0;
    m_dropShadowEdit.GetValue(&size);
    m_values.dropShadowSize = static_cast<int32_t>(size);
}

void CTextOverlayDlg::OnTextChange() {
    if (m_updating != 0)
        return;
    const bool hasText = !CurrentText().empty();
    EnableItem(m_hWnd, IDC_OVERLAY_ADD, hasText);
    // Replace also needs a selected line; without one it stays disabled.
    if (SelectedLine() >= 0)
        EnableItem(m_hWnd, IDC_TEXT_REPLACE, hasText);
}

// OnReplace and OnRemove force the update, because the same line number may now stand for another
// entry. Otherwise a click on the line already selected does nothing, which keeps the edits made
// in the controls. With no selection the controls keep their values.
void CTextOverlayDlg::SelectionChanged(bool force) {
    const int line = SelectedLine();
    if (!force && line == m_selected)
        return;
    m_selected = line;
    // A selected line is enough for Replace here: OnAdd and OnReplace refuse empty text, and the
    // entry's text is about to be shown.
    EnableItem(m_hWnd, IDC_TEXT_REPLACE, line >= 0);
    EnableItem(m_hWnd, IDC_OVERLAY_REMOVE, line >= 0);
    if (line >= 0 && static_cast<size_t>(line) < m_entries.size())
        ShowValues(m_entries[static_cast<size_t>(line)].get(), false);
}

void CTextOverlayDlg::OnListSelect() {
    SelectionChanged(false);
}

// Copies the text field, m_values and m_placement, so later edits do not reach the entry until
// OnReplace. It also refreshes the three colours in m_values. Null when memory is short, on which
// the callers leave the list as it is.
std::unique_ptr<TextOverlayEntry> CTextOverlayDlg::EntryFromValues() {
    // The swatches hold the colours the user picked since they were shown.
    m_values.textColour = m_textSwatch.GetColor();
    m_values.backgroundColour = m_backgroundSwatch.GetColor();
    m_values.frameColour = m_frameSwatch.GetColor();
    std::unique_ptr<TextOverlayEntry> entry(new (std::nothrow) TextOverlayEntry);
    if (entry == nullptr)
        return entry;
    entry->text = CurrentText();
    entry->alignment = m_values.alignment;
    entry->smooth = m_values.smooth;
    entry->shadow = m_values.shadowOn;
    entry->shadowX = m_values.shadowX;
    entry->shadowY = m_values.shadowY;
    entry->shadowOpacity = m_values.shadowOpacity * 255 / 100;
    entry->textColour = m_values.textColour;
    // Transparency is stored as CLR_INVALID, while the picked colour stays in m_values for when
    // the box is cleared.
    entry->backgroundColour = m_values.transparent != 0 ? CLR_INVALID : m_values.backgroundColour;
    entry->frameColour = m_values.frameColour;
    entry->frameWidth = m_values.frameOn != 0 ? m_values.frameWidth : 0;
    entry->dropShadow = m_values.dropShadowOn != 0 ? m_values.dropShadowSize : 0;
    entry->placement = m_placement;
    entry->placement.image = nullptr;
    entry->fontDescription = m_values.font;
    entry->hasFont = m_values.hasFont;
    return entry;
}

void CTextOverlayDlg::OnAdd() {
    if (CurrentText().empty())
        return;
    std::unique_ptr<TextOverlayEntry> entry = EntryFromValues();
    if (entry == nullptr)
        return;
    const int line = static_cast<int>(
        SendDlgItemMessage(IDC_TEXT_LIST, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(TextListLine(entry->text).c_str())));
    // LB_ERR and LB_ERRSPACE are both negative. Leaving here frees the entry before it reaches
    // m_entries, so the list and the vector keep the same length.
    if (line < 0)
        return;
    // The address stays right after the move below, because moving a unique_ptr does not move the
    // object it points to.
    SendDlgItemMessage(IDC_TEXT_LIST, LB_SETITEMDATA, static_cast<WPARAM>(line),
                       reinterpret_cast<LPARAM>(entry.get()));
    m_entries.push_back(std::move(entry));
    EnableItem(m_hWnd, IDOK, true);
}

void CTextOverlayDlg::OnReplace() {
    const int line = SelectedLine();
    if (line < 0 || static_cast<size_t>(line) >= m_entries.size() || CurrentText().empty())
        return;
    std::unique_ptr<TextOverlayEntry> entry = EntryFromValues();
    if (entry == nullptr)
        return;
    m_updating = 1;
    // A list box has no message that changes a line's text, so the line is deleted and inserted
    // again at the same index; LB_INSERTSTRING does not sort. The selection is lost with the old
    // line and set again.
    SendDlgItemMessage(IDC_TEXT_LIST, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    SendDlgItemMessage(IDC_TEXT_LIST, LB_INSERTSTRING, static_cast<WPARAM>(line),
                       reinterpret_cast<LPARAM>(TextListLine(entry->text).c_str()));
    SendDlgItemMessage(IDC_TEXT_LIST, LB_SETITEMDATA, static_cast<WPARAM>(line),
                       reinterpret_cast<LPARAM>(entry.get()));
    SendDlgItemMessage(IDC_TEXT_LIST, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    m_updating = 0;
    // The old entry is freed only here, when the line's data already points at the new one.
    m_entries[static_cast<size_t>(line)] = std::move(entry);
    // LB_SETCURSEL sends no LBN_SELCHANGE and the line number is the same as before, so the update
    // is called directly and forced.
    SelectionChanged(true);
}

void CTextOverlayDlg::OnRemove() {
    const int line = SelectedLine();
    if (line < 0 || static_cast<size_t>(line) >= m_entries.size())
        return;
    m_entries.erase(m_entries.begin() + line);
    SendDlgItemMessage(IDC_TEXT_LIST, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    SelectionChanged(true);
    EnableItem(m_hWnd, IDOK, !m_entries.empty());
}

void CTextOverlayDlg::OnFont() {
    CFontDialog dialog(m_values.hasFont != 0 ? &m_values.font : nullptr,
                       CF_SCREENFONTS | CF_EFFECTS, nullptr, this);
    if (dialog.DoModal() != IDOK)
        return;
    // Changes only the working font; listed entries keep theirs until they are replaced.
    dialog.GetCurrentFont(&m_values.font);
    m_values.hasFont = 1;
}

void CTextOverlayDlg::OnShadowSettings() {
    CTextShadowDlg dialog(this);
    dialog.m_shadowX = m_values.shadowX;
    dialog.m_shadowY = m_values.shadowY;
    dialog.m_opacity = m_values.shadowOpacity;
    if (dialog.DoModal() != IDOK)
        return;
    m_values.shadowX = dialog.m_shadowX;
    m_values.shadowY = dialog.m_shadowY;
    m_values.shadowOpacity = dialog.m_opacity;
}

void CTextOverlayDlg::OnPlace() {
    if (m_targetImage == nullptr)
        return;
    // Declared outside the block because the placement dialog borrows both images until DoModal
    // returns. The block limits the wait cursor to the rendering.
    ImagePtr copy;
    ImagePtr textImage;
    {
        CWaitCursor wait;
        CRasterImage* copied = nullptr;
        if (DuplicateImage(&copied, m_targetImage, nullptr) != 0)
            return;
        copy.reset(copied);
        OverlayItem* items = nullptr;
        int32_t count = 0;
        // The texts already in the list are drawn into the copy, so the current one can be placed
        // among them while m_targetImage stays unchanged. With an empty list the call fails and
        // the bare copy is used.
        if (RenderTextOverlays(&items, &count, copy.get()) == 0) {
            (void)ComposeOverlays(copy.get(), items, count, 0, nullptr);
            FreeOverlayItems(items, count);
        }
        // With no text, or when rendering fails, the placement dialog gets a null overlay image.
        if (!CurrentText().empty()) {
            std::unique_ptr<TextOverlayEntry> current = EntryFromValues();
            CRasterImage* rendered = nullptr;
            if (current != nullptr && RenderEntry(&rendered, *current, copy.get()) == 0)
                textImage.reset(rendered);
        }
    }
    COverlayPlacementDlg placement(this);
    placement.m_baseImage = copy.get();
    placement.m_overlayImage = textImage.get();
    placement.m_limit = m_limit;
    placement.m_keepValues = m_keepValues;
    placement.m_placement = m_placement;
    if (placement.DoModal() == IDOK) {
        m_placement = placement.m_placement;
        // The placement outlives textImage, which is freed when this method ends, so it must not
        // keep a pointer to it.
        m_placement.image = nullptr;
    }
}

void CTextOverlayDlg::OnOK() {
    // A size is validated only while its box is checked; otherwise its field is disabled and the
    // user could not correct it.
    if (m_values.frameOn != 0 && !m_frameWidthEdit.Validate())
        return;
    if (m_values.dropShadowOn != 0 && !m_dropShadowEdit.Validate())
        return;
    // Called directly to take the final contents of both fields into m_values before they are
    // kept. No entry is made here, so text that was typed but not added is not rendered.
    OnFrameWidth();
    OnDropShadowSize();
    m_values.textColour = m_textSwatch.GetColor();
    m_values.backgroundColour = m_backgroundSwatch.GetColor();
    m_values.frameColour = m_frameSwatch.GetColor();
    g_lastValues = m_values;
    g_lastValuesSet = true;
    OverlayDefaultPlacement = m_placement;
    OverlayDefaultPlacement.image = nullptr;
    EndDialog(IDOK);
}
