/*
 * Lets the user choose printer, page and print settings, and leaves them in two global memory
 * blocks of the application, a DEVNAMES and a DEVMODE. CPrintOptionsDlg edits the application's
 * DEVMODE directly, whereas CPageSetupDlg works on copies. Its caller runs LoadSettings, then
 * DoModal, and StoreSettings after OK, which moves the copies into the application. In both
 * dialogs m_updating marks changes made by the code, so that handlers do not answer them.
 * CPrintAbortDlg just raises a flag for whoever prints.
 */
#include "app/ui/PrintDialogs.h"

#include "app/ui/ImagoroApp.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Loaded by the first page setup dialog and shared by later ones, so a dialog must not destroy
// them.
HICON g_portraitIcon = nullptr;
HICON g_landscapeIcon = nullptr;

void AddText(HWND dialog, UINT id, const char* text) {
    ::SendDlgItemMessage(dialog, static_cast<int>(id), CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(text));
}

// Gives -1 when nothing is selected, so callers test for a negative index before using it.
int Selected(HWND dialog, UINT id) {
    return static_cast<int>(::SendDlgItemMessage(dialog, static_cast<int>(id), CB_GETCURSEL, 0, 0));
}

// An index of -1 clears the selection.
void Select(HWND dialog, UINT id, int index) {
    ::SendDlgItemMessage(dialog, static_cast<int>(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string LoadText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

// The name lies at an offset from the start of the block and is copied out before the block is
// unlocked. A block that cannot be locked gives an empty name, which matches no printer.
std::string DeviceOf(HGLOBAL names) {
    const auto* block = static_cast<const DEVNAMES*>(GlobalLock(names));
    if (block == nullptr)
        return "";
    std::string device = reinterpret_cast<const char*>(block) + block->wDeviceOffset;
    GlobalUnlock(names);
    return device;
}

} // namespace

// The caller owns the returned block and must check it for null.
HGLOBAL MakePrinterNames(const PRINTER_INFO_2& printer) {
    return CreateDevNames(printer.pDriverName, printer.pPrinterName, printer.pPortName);
}

// Asks the driver twice, first for the size and then for its default settings. The size cannot be
// taken from DEVMODE, because a driver may append data of its own. The caller owns the block; null
// means failure.
HGLOBAL MakePrinterMode(const char* printerName) {
    HANDLE printer = nullptr;
    if (!OpenPrinter(printerName, &printer, nullptr))
        return nullptr;
    // Closes the printer on each return below.
    ScopeGuard closePrinter([printer] { ClosePrinter(printer); });
    const LONG size = DocumentProperties(nullptr, printer, printerName, nullptr, nullptr, 0);
    if (size <= 0)
        return nullptr;
    // The guard frees the block on the failing paths, and Release at the end hands it to the
    // caller.
    GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(size)));
    auto* mode = static_cast<DEVMODE*>(GlobalLock(block.Get()));
    if (mode == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const LONG filled =
        DocumentProperties(nullptr, printer, printerName, mode, nullptr, DM_OUT_BUFFER);
    GlobalUnlock(block.Get());
    return filled == IDOK ? block.Release() : nullptr;
}

// The background is filled first; otherwise the previous icon would show through the transparent
// parts of the new one.
void COrientationIconCtrl::Paint(HDC dc) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    if (m_icon != nullptr)
        ::DrawIconEx(dc, 0, 0, m_icon, 32, 32, 0, nullptr, DI_NORMAL);
}

// ---------------------------------------------------------------------------------------------
// Page setup

BEGIN_MESSAGE_MAP(CPageSetupDlg, CDialog)
ON_CBN_SELCHANGE(IDC_SETUP_PRINTER, OnPrinterChange)
ON_CBN_SELCHANGE(IDC_SETUP_PAPER, OnPaperChange)
ON_CBN_SELCHANGE(IDC_SETUP_SOURCE, OnSourceChange)
ON_BN_CLICKED(IDC_SETUP_PORTRAIT, OnPortrait)
ON_BN_CLICKED(IDC_SETUP_LANDSCAPE, OnLandscape)
ON_BN_CLICKED(IDC_SETUP_PLACE_CENTER, OnPlaceCenter)
ON_BN_CLICKED(IDC_SETUP_PLACE_FIT, OnPlaceFit)
ON_BN_CLICKED(IDC_SETUP_PLACE_POSITION, OnPlacePosition)
ON_EN_CHANGE(IDC_SETUP_LEFT, OnOffsetChange)
ON_EN_CHANGE(IDC_SETUP_TOP, OnOffsetChange)
ON_BN_CLICKED(IDC_SETUP_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

CPageSetupDlg::CPageSetupDlg(CWnd* parent) : CDialog(IDD_PAGE_SETUP, parent) {
    if (g_portraitIcon == nullptr) {
        g_portraitIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_PORTRAIT));
        g_landscapeIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_LANDSCAPE));
    }
    // Copied once, so a display change while the dialog is open does not reach its preview.
    if (const CImagoroApp* app = GetImagoroApp())
        m_colorDepthClass = app->m_colorDepthClass;
}

CPageSetupDlg::~CPageSetupDlg() {
    FreeHandles();
}

// Frees the dialog's own blocks only. m_names and m_mode may point at the application's blocks
// instead, and those are merely forgotten.
void CPageSetupDlg::FreeHandles() {
    m_names = nullptr;
    m_mode = nullptr;
    m_ownNames.Reset();
    m_ownMode.Reset();
}

// Takes over both blocks; afterwards m_names and m_mode refer to memory that the dialog owns.
void CPageSetupDlg::TakeHandles(GlobalMemoryGuard names, GlobalMemoryGuard mode) {
    FreeHandles();
    // The plain handles are read before the moves, which leave the guards passed in empty.
    m_names = names.Get();
    m_mode = mode.Get();
    m_ownNames = std::move(names);
    m_ownMode = std::move(mode);
}

// The image is borrowed and must outlive its use by the preview. Its size on paper is computed
// here once, for the placement arithmetic.
void CPageSetupDlg::SetImage(CRasterImage* image) {
    m_preview.m_image = image;
    if (image == nullptr)
        return;
    // Resolutions are 16.16 fixed point: 19660800 / 65536 is 300 dpi, at which 3000 pixels are 10
    // inches or 254 mm. Zero or a negative value counts as 72 dpi.
    const auto dpi = [](int32_t resolution) {
        return resolution > 0 ? resolution / 65536.0 : 72.0;
    };
    m_imageWidthMm = static_cast<float>(image->width / dpi(image->xResolution) * 25.4);
    m_imageHeightMm = static_cast<float>(image->rowCount / dpi(image->yResolution) * 25.4);
}

// Borrows the application's blocks without owning them. OnInitDialog later replaces them with
// copies, so cancelling leaves the application's settings alone.
void CPageSetupDlg::LoadSettings() {
    const CImagoroApp* app = GetImagoroApp();
    if (app == nullptr)
        return;
    FreeHandles();
    m_names = app->m_printerNames.Get();
    m_mode = app->m_printerMode.Get();
    const AppPreferences& prefs = app->m_settings.prefs;
    m_placement = std::clamp(prefs.printPlacement, PRINT_PLACE_CENTER, PRINT_PLACE_POSITION);
    // An infinite offset would pass the lower limit, so it is caught separately and becomes 0, as
    // a negative one does.
    m_left = std::isfinite(prefs.printLeft) ? std::max(0.0f, prefs.printLeft) : 0.0f;
    m_top = std::isfinite(prefs.printTop) ? std::max(0.0f, prefs.printTop) : 0.0f;
}

// Works only while the dialog owns both blocks, so it does nothing if no printer was ever picked,
// or on a second call.
void CPageSetupDlg::StoreSettings() {
    CImagoroApp* app = GetImagoroApp();
    if (app == nullptr || !m_ownNames || !m_ownMode)
        return;
    app->m_printerNames = std::move(m_ownNames);
    app->m_printerMode = std::move(m_ownMode);
    // The blocks belong to the application from here on, so the dialog forgets their handles.
    m_names = nullptr;
    m_mode = nullptr;
    AppPreferences& prefs = app->m_settings.prefs;
    prefs.printPlacement = m_placement;
    prefs.printLeft = m_left;
    prefs.printTop = m_top;
    ClampAppPreferences(&prefs);
}

// The records lie at the start of m_printerList and their strings in the same buffer. Pointers
// from here are therefore good only until ListPrinters runs again.
const PRINTER_INFO_2* CPageSetupDlg::Printer(int index) const {
    if (index < 0 || index >= m_printerCount)
        return nullptr;
    return reinterpret_cast<const PRINTER_INFO_2*>(m_printerList.data()) + index;
}

// Returns FALSE with m_error set when there is no printer. OnInitDialog then ends with IDCANCEL,
// and m_error is what tells this from a user's cancel.
BOOL CPageSetupDlg::ListPrinters() {
    m_printerList.clear();
    m_error = 0;
    m_printerCount = 0;
    m_printerIndex = -1;
    DWORD needed = 0;
    DWORD count = 0;
    // This call is meant to fail: with no buffer it reports the bytes needed. If it asks for none,
    // there is no printer to list.
    EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        m_error = ERR_NO_PRINTER;
        return FALSE;
    }
    // The size is in bytes and covers the strings as well as the records, so it cannot be worked
    // out from the count.
    m_printerList.resize(needed);
    if (!EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, m_printerList.data(), needed, &needed,
                      &count) ||
        count == 0) {
        m_printerList.clear();
        m_error = ERR_NO_PRINTER;
        return FALSE;
    }
    m_printerCount = static_cast<int>(count);
    return TRUE;
}

void CPageSetupDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SETUP_PREVIEW, m_preview);
    DDX_Control(dx, IDC_SETUP_ORIENTATION_ICON, m_orientationIcon);
    DDX_Control(dx, IDC_SETUP_LEFT, m_leftEdit);
    DDX_Control(dx, IDC_SETUP_TOP, m_topEdit);
}

BOOL CPageSetupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!ListPrinters()) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_updating = 1;
    for (CNumericEditCtrl* edit : {&m_leftEdit, &m_topEdit}) {
        edit->SetValueType(NUMERIC_FLOAT, 0);
        // A provisional range; UpdatePaper narrows it to the page once a paper is known.
        const float lowest = 0, highest = 10000;
        edit->SetRange(&lowest, &highest);
    }
    for (int i = 0; i < m_printerCount; ++i)
        AddText(m_hWnd, IDC_SETUP_PRINTER, Printer(i)->pPrinterName);
    m_updating = 0;
    // The settings given are kept when their printer is still there and its driver's block has
    // not changed; otherwise the printer starts from its defaults.
    int given = -1;
    if (m_names != nullptr && m_mode != nullptr) {
        // The printer is looked up by name, because its position in the list can change between
        // two openings.
        const std::string device = DeviceOf(m_names);
        for (int i = 0; i < m_printerCount && given < 0; ++i)
            if (device == Printer(i)->pPrinterName)
                given = i;
    }
    // New blocks are made for the printer even when the old settings will be kept, so the dialog
    // never edits the application's memory.
    if (given >= 0) {
        GlobalMemoryGuard names(MakePrinterNames(*Printer(given)));
        GlobalMemoryGuard mode(MakePrinterMode(Printer(given)->pPrinterName));
        bool kept = false;
        if (names && mode) {
            const auto* stored = static_cast<const DEVMODE*>(GlobalLock(m_mode));
            auto* fresh = static_cast<DEVMODE*>(GlobalLock(mode.Get()));
            if (stored != nullptr && fresh != nullptr &&
                GlobalSize(m_mode) == GlobalSize(mode.Get()) &&
                SettingsMatchPrinter(stored, fresh)) {
                // The sizes were compared just above, so the copy fits the new block exactly.
                std::memcpy(fresh, stored, GlobalSize(mode.Get()));
                kept = true;
            }
            GlobalUnlock(m_mode);
            GlobalUnlock(mode.Get());
        }
        if (kept) {
            TakeHandles(std::move(names), std::move(mode));
            m_printerIndex = given;
            // The selection is made by code, so the printer's change handler must stay quiet.
            m_updating = 1;
            Select(m_hWnd, IDC_SETUP_PRINTER, given);
            m_updating = 0;
            ShowPrinterInformation();
            LoadControlsFromMode();
            return TRUE;
        }
    }
    // The order of choice is the printer given, then the system's default, then the first in the
    // list.
    int first = given;
    for (int i = 0; i < m_printerCount && first < 0; ++i)
        if ((Printer(i)->Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0)
            first = i;
    if (first < 0)
        first = 0;
    // The handles given stay the application's.
    FreeHandles();
    if (!PickPrinter(first))
        EndDialog(IDCANCEL);
    return TRUE;
}

// Both blocks are made before anything changes, so a failure leaves the printer in use untouched
// and the list goes back to it. During the first pick m_printerIndex is still -1, and a failure
// clears the selection.
BOOL CPageSetupDlg::PickPrinter(int index) {
    const PRINTER_INFO_2* printer = Printer(index);
    if (printer == nullptr)
        return FALSE;
    GlobalMemoryGuard names(MakePrinterNames(*printer));
    // Without names the driver is not asked at all, since both blocks are needed.
    GlobalMemoryGuard mode(names ? MakePrinterMode(printer->pPrinterName) : nullptr);
    if (!names || !mode) {
        m_updating = 1;
        Select(m_hWnd, IDC_SETUP_PRINTER, m_printerIndex);
        m_updating = 0;
        return FALSE;
    }
    TakeHandles(std::move(names), std::move(mode));
    m_printerIndex = index;
    m_updating = 1;
    Select(m_hWnd, IDC_SETUP_PRINTER, index);
    m_updating = 0;
    ShowPrinterInformation();
    LoadControlsFromMode();
    return TRUE;
}

void CPageSetupDlg::OnPrinterChange() {
    const int index = Selected(m_hWnd, IDC_SETUP_PRINTER);
    // Picking the printer already in use is ignored, because PickPrinter would replace its
    // settings with the driver's defaults.
    if (m_updating != 0 || index < 0 || index >= m_printerCount || index == m_printerIndex)
        return;
    // A printer that cannot be picked puts the list back on the one in use.
    (void)PickPrinter(index);
}

void CPageSetupDlg::ShowPrinterInformation() {
    const PRINTER_INFO_2* printer = Printer(m_printerIndex);
    if (printer == nullptr)
        return;
    UINT kind = IDS_PRINTER_OTHER;
    // The order decides which word wins: a printer that is both default and local is called the
    // default one.
    if ((printer->Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0)
        kind = IDS_PRINTER_DEFAULT;
    else if ((printer->Attributes & PRINTER_ATTRIBUTE_LOCAL) != 0)
        kind = IDS_PRINTER_LOCAL;
    else if ((printer->Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0)
        kind = IDS_PRINTER_NETWORK;
    std::string status = LoadText(kind) + ", ";
    // Only the highest status bit set is named.
    const UINT state =
        IDS_PRINTER_STATUS_FIRST + static_cast<UINT>(std::bit_width(printer->Status));
    // A status of 0 selects the first text. A status of 6 has bit 2 as its highest, so its bit
    // width is 3 and the text three places after the first is used. Beyond the last text just a
    // dot is shown.
    status += state <= IDS_PRINTER_STATUS_LAST ? LoadText(state) : std::string(".");
    SetDlgItemText(IDC_SETUP_STATUS, status.c_str());
    SetDlgItemText(IDC_SETUP_NAME, printer->pPrinterName);
    SetDlgItemText(IDC_SETUP_PORT, printer->pPortName);
    SetDlgItemText(IDC_SETUP_COMMENT, printer->pComment);
}

// Each successful lock needs one UnlockMode. Once a printer is picked this is the dialog's own
// copy, so changes made through it reach the application only with StoreSettings.
DEVMODE* CPageSetupDlg::LockMode() {
    return static_cast<DEVMODE*>(GlobalLock(m_mode));
}

void CPageSetupDlg::UnlockMode() {
    GlobalUnlock(m_mode);
}

// Rebuilds the controls from the DEVMODE and the printer's capabilities, then writes the paper and
// source shown back, so that controls and block agree. Runs after a printer is picked and after
// the driver's own dialog.
void CPageSetupDlg::LoadControlsFromMode() {
    DEVMODE* mode = LockMode();
    if (mode == nullptr)
        return;
    const std::string device = DeviceOf(m_names);
    m_updating = 1;
    // The values are copied out before the unlock because ChooseOrientation locks the block
    // itself. A field whose bit in dmFields is clear holds nothing valid, so orientation falls
    // back to portrait.
    const int orientation =
        (mode->dmFields & DM_ORIENTATION) != 0 && mode->dmOrientation == DMORIENT_LANDSCAPE
            ? DMORIENT_LANDSCAPE
            : DMORIENT_PORTRAIT;
    const bool paperValid = (mode->dmFields & DM_PAPERSIZE) != 0;
    const WORD paper = static_cast<WORD>(mode->dmPaperSize);
    const bool sourceValid = (mode->dmFields & DM_DEFAULTSOURCE) != 0;
    const WORD source = static_cast<WORD>(mode->dmDefaultSource);
    UnlockMode();
    // No real orientation is -1, so ChooseOrientation does not return early and sets the buttons
    // and the icon.
    m_orientation = -1;
    ChooseOrientation(orientation);

    ::SendDlgItemMessage(m_hWnd, IDC_SETUP_PAPER, CB_RESETCONTENT, 0, 0);
    // Without a buffer each call returns just the number of entries, or -1 on failure.
    const int names = DeviceCapabilities(device.c_str(), "", DC_PAPERNAMES, nullptr, nullptr);
    const int ids = DeviceCapabilities(device.c_str(), "", DC_PAPERS, nullptr, nullptr);
    const int sizes = DeviceCapabilities(device.c_str(), "", DC_PAPERSIZE, nullptr, nullptr);
    // Names, ids and sizes are matched by index, so only entries present in all three lists count.
    // With 12 names, 12 ids and a failed size query the result is 0 papers.
    const int papers = std::max(0, std::min({names, ids, sizes}));
    // Each buffer has the length its own query reported, because the driver fills in all its
    // entries; the lists are cut to the common count afterwards. The extra byte keeps this one
    // from being empty.
    std::vector<char> paperNames(static_cast<size_t>(std::max(names, 0)) * PAPER_NAME_LENGTH + 1);
    m_paperIds.assign(static_cast<size_t>(std::max(ids, 0)), 0);
    m_paperSizes.assign(static_cast<size_t>(std::max(sizes, 0)), POINT{});
    DeviceCapabilities(device.c_str(), "", DC_PAPERNAMES, paperNames.data(), nullptr);
    DeviceCapabilities(device.c_str(), "", DC_PAPERS, reinterpret_cast<char*>(m_paperIds.data()),
                       nullptr);
    DeviceCapabilities(device.c_str(), "", DC_PAPERSIZE,
                       reinterpret_cast<char*>(m_paperSizes.data()), nullptr);
    m_paperIds.resize(static_cast<size_t>(papers));
    m_paperSizes.resize(static_cast<size_t>(papers));
    // The first paper stands in when the DEVMODE names none or one that the printer does not list.
    m_paperIndex = papers > 0 ? 0 : -1;
    for (int i = 0; i < papers; ++i) {
        // A name that fills its whole field has no terminator, so its length is bounded by the
        // field.
        const std::string name(
            &paperNames[static_cast<size_t>(i) * PAPER_NAME_LENGTH],
            strnlen(&paperNames[static_cast<size_t>(i) * PAPER_NAME_LENGTH], PAPER_NAME_LENGTH));
        AddText(m_hWnd, IDC_SETUP_PAPER, name.c_str());
        if (paperValid && m_paperIds[static_cast<size_t>(i)] == paper)
            m_paperIndex = i;
    }
    Select(m_hWnd, IDC_SETUP_PAPER, m_paperIndex);

    ::SendDlgItemMessage(m_hWnd, IDC_SETUP_SOURCE, CB_RESETCONTENT, 0, 0);
    const int binNames = DeviceCapabilities(device.c_str(), "", DC_BINNAMES, nullptr, nullptr);
    const int binIds = DeviceCapabilities(device.c_str(), "", DC_BINS, nullptr, nullptr);
    // Sources follow the same scheme as papers, with two parallel lists in place of three.
    const int bins = std::max(0, std::min(binNames, binIds));
    std::vector<char> sourceNames(static_cast<size_t>(std::max(binNames, 0)) * BIN_NAME_LENGTH + 1);
    m_binIds.assign(static_cast<size_t>(std::max(binIds, 0)), 0);
    DeviceCapabilities(device.c_str(), "", DC_BINNAMES, sourceNames.data(), nullptr);
    DeviceCapabilities(device.c_str(), "", DC_BINS, reinterpret_cast<char*>(m_binIds.data()),
                       nullptr);
    m_binIds.resize(static_cast<size_t>(bins));
    m_binIndex = bins > 0 ? 0 : -1;
    for (int i = 0; i < bins; ++i) {
        const char* name = &sourceNames[static_cast<size_t>(i) * BIN_NAME_LENGTH];
        AddText(m_hWnd, IDC_SETUP_SOURCE,
                std::string(name, strnlen(name, BIN_NAME_LENGTH)).c_str());
        if (sourceValid && m_binIds[static_cast<size_t>(i)] == source)
            m_binIndex = i;
    }
    Select(m_hWnd, IDC_SETUP_SOURCE, m_binIndex);
    // Locked again because the choice may differ from what the block held: a paper missing from
    // the list has been replaced by the first one.
    if ((mode = LockMode()) != nullptr) {
        if (m_paperIndex >= 0) {
            mode->dmPaperSize = static_cast<short>(m_paperIds[static_cast<size_t>(m_paperIndex)]);
            mode->dmFields |= DM_PAPERSIZE;
        }
        if (m_binIndex >= 0) {
            mode->dmDefaultSource = static_cast<short>(m_binIds[static_cast<size_t>(m_binIndex)]);
            mode->dmFields |= DM_DEFAULTSOURCE;
        }
        UnlockMode();
    }
    UpdatePaper();
    // Forced, because the offsets depend on the new page even when the placement is the same as
    // before.
    ChoosePlacement(m_placement, true);
    m_updating = 0;
    // The steps above held back their own refreshes while m_updating was set, so the preview is
    // drawn once, here.
    RefreshPreview(true);
}

// Keeps the block, the radio buttons, the icon and the page size in step; m_orientation is set
// before UpdatePaper, which reads it to decide whether to swap the sides.
void CPageSetupDlg::ChooseOrientation(int orientation) {
    if (orientation == m_orientation)
        return;
    if (DEVMODE* mode = LockMode()) {
        mode->dmOrientation = static_cast<short>(orientation);
        mode->dmFields |= DM_ORIENTATION;
        UnlockMode();
    }
    ::CheckRadioButton(m_hWnd, IDC_SETUP_PORTRAIT, IDC_SETUP_LANDSCAPE,
                       orientation == DMORIENT_LANDSCAPE ? IDC_SETUP_LANDSCAPE
                                                         : IDC_SETUP_PORTRAIT);
    m_orientationIcon.m_icon = orientation == DMORIENT_LANDSCAPE ? g_landscapeIcon : g_portraitIcon;
    if (m_orientationIcon.m_hWnd != nullptr)
        m_orientationIcon.Invalidate();
    m_orientation = orientation;
    UpdatePaper();
}

void CPageSetupDlg::OnPortrait() {
    ChooseOrientation(DMORIENT_PORTRAIT);
}

void CPageSetupDlg::OnLandscape() {
    ChooseOrientation(DMORIENT_LANDSCAPE);
}

void CPageSetupDlg::OnPaperChange() {
    const int index = Selected(m_hWnd, IDC_SETUP_PAPER);
    // The index is checked against the ids just before it is used on them, and choosing the same
    // paper again does nothing.
    if (m_updating != 0 || index < 0 || index >= static_cast<int>(m_paperIds.size()) ||
        index == m_paperIndex)
        return;
    if (DEVMODE* mode = LockMode()) {
        mode->dmPaperSize = static_cast<short>(m_paperIds[static_cast<size_t>(index)]);
        // The bit tells the driver that dmPaperSize holds a value; without it the new paper would
        // be ignored.
        mode->dmFields |= DM_PAPERSIZE;
        UnlockMode();
    }
    m_paperIndex = index;
    UpdatePaper();
}

void CPageSetupDlg::OnSourceChange() {
    const int index = Selected(m_hWnd, IDC_SETUP_SOURCE);
    if (m_updating != 0 || index < 0 || index >= static_cast<int>(m_binIds.size()) ||
        index == m_binIndex)
        return;
    if (DEVMODE* mode = LockMode()) {
        mode->dmDefaultSource = static_cast<short>(m_binIds[static_cast<size_t>(index)]);
        mode->dmFields |= DM_DEFAULTSOURCE;
        UnlockMode();
    }
    // The source does not alter the page, so neither the ranges nor the preview need an update.
    m_binIndex = index;
}

void CPageSetupDlg::UpdatePaper() {
    if (m_paperIndex < 0 || m_paperIndex >= static_cast<int>(m_paperSizes.size()))
        return;
    // Sizes are listed in tenths of a millimetre for upright paper: 2100 by 2970 becomes 210 by
    // 297 mm, and landscape swaps the two.
    float pageWidth = m_paperSizes[static_cast<size_t>(m_paperIndex)].x * 0.1f;
    float pageHeight = m_paperSizes[static_cast<size_t>(m_paperIndex)].y * 0.1f;
    if (m_orientation == DMORIENT_LANDSCAPE)
        std::swap(pageWidth, pageHeight);
    const float zero = 0;
    // The earlier value is put back instead of 0, because this also runs inside
    // LoadControlsFromMode, which still needs its handlers quiet.
    const int updating = m_updating;
    m_updating = 1;
    m_leftEdit.SetRange(&zero, &pageWidth);
    m_topEdit.SetRange(&zero, &pageHeight);
    if (m_placement == PRINT_PLACE_CENTER) {
        const float left = std::max(0.0f, (pageWidth - m_imageWidthMm) / 2);
        const float top = std::max(0.0f, (pageHeight - m_imageHeightMm) / 2);
        m_leftEdit.SetValue(&left);
        m_topEdit.SetValue(&top);
    }
    m_updating = updating;
    if (m_updating == 0)
        RefreshPreview(true);
}

// Computes the offsets for a placement and shows them. The radio buttons' ids must follow the
// order of the placement values, as the id is found by adding. With always set, the work is done
// even if the placement has not changed.
void CPageSetupDlg::ChoosePlacement(int32_t placement, bool always) {
    if (m_paperIndex < 0 || (!always && placement == m_placement))
        return;
    const int32_t old = m_placement;
    ::CheckRadioButton(m_hWnd, IDC_SETUP_PLACE_CENTER, IDC_SETUP_PLACE_POSITION,
                       static_cast<int>(IDC_SETUP_PLACE_CENTER) + placement);
    float pageWidth = m_paperSizes[static_cast<size_t>(m_paperIndex)].x * 0.1f;
    float pageHeight = m_paperSizes[static_cast<size_t>(m_paperIndex)].y * 0.1f;
    if (m_orientation == DMORIENT_LANDSCAPE)
        std::swap(pageWidth, pageHeight);
    float left = m_left;
    float top = m_top;
    const bool position = placement == PRINT_PLACE_POSITION;
    ::EnableWindow(m_leftEdit.m_hWnd, position);
    ::EnableWindow(m_topEdit.m_hWnd, position);
    // Centre and fit store the offsets they compute, so a later switch to a free position starts
    // from where the image last lay.
    if (!position) {
        float width = m_imageWidthMm;
        float height = m_imageHeightMm;
        if (placement == PRINT_PLACE_FIT && width > 0 && height > 0) {
            // The smaller ratio keeps the whole image on the page. An image of 300 by 200 mm on
            // 210 by 297 gives 0.7 and 1.485, so it becomes 210 by 140, with left 0 and top 78.5.
            // A factor above 1 enlarges a small image.
            const float u = std::min(pageWidth / width, pageHeight / height);
            width *= u;
            height *= u;
        }
        // An image wider than the page would give a negative offset and starts at the edge
        // instead.
        left = std::max(0.0f, (pageWidth - width) / 2);
        top = std::max(0.0f, (pageHeight - height) / 2);
        m_left = left;
        m_top = top;
    }
    const int updating = m_updating;
    m_updating = 1;
    m_leftEdit.SetValue(&left);
    m_topEdit.SetValue(&top);
    m_updating = updating;
    m_placement = placement;
    // Only fitting changes the image's size, so moving between centre and position needs no
    // redraw, just a new position.
    if (m_updating == 0)
        RefreshPreview(old == PRINT_PLACE_FIT || placement == PRINT_PLACE_FIT);
}

// The preview gets the printer first, then its drawing, then the position. Without redraw the
// middle step is skipped and the image is only moved.
void CPageSetupDlg::RefreshPreview(bool redraw) {
    if (m_preview.m_hWnd == nullptr || m_mode == nullptr || m_names == nullptr)
        return;
    m_preview.SetPrinter(m_mode, m_names);
    if (redraw)
        m_preview.UpdatePreview(m_placement == PRINT_PLACE_FIT ? PRINT_SIZE_FIT : 0,
                                m_colorDepthClass);
    m_preview.SetImagePosition(m_placement == PRINT_PLACE_POSITION ? PRINT_PLACE_AT : 0, m_left,
                               m_top, TRUE);
}

void CPageSetupDlg::OnPlaceCenter() {
    ChoosePlacement(PRINT_PLACE_CENTER, false);
}
void CPageSetupDlg::OnPlaceFit() {
    ChoosePlacement(PRINT_PLACE_FIT, false);
}
void CPageSetupDlg::OnPlacePosition() {
    ChoosePlacement(PRINT_PLACE_POSITION, false);
}

void CPageSetupDlg::OnOffsetChange() {
    // In the other placements the offsets are computed, so a change in the edits is not the user's
    // input.
    if (m_placement != PRINT_PLACE_POSITION || m_updating != 0 || m_leftEdit.m_hWnd == nullptr)
        return;
    m_leftEdit.GetValue(&m_left);
    m_topEdit.GetValue(&m_top);
    RefreshPreview(false);
}

// The driver's dialog starts from the block and writes its result into the same block. After OK it
// may have altered printer settings of many kinds, so the controls are loaded afresh.
void CPageSetupDlg::OnProperties() {
    const std::string device = DeviceOf(m_names);
    HANDLE printer = nullptr;
    if (device.empty() || !OpenPrinter(device.c_str(), &printer, nullptr))
        return;
    // Stays at cancel if the block cannot be locked, so the controls are not reloaded.
    LONG result = IDCANCEL;
    if (DEVMODE* mode = LockMode()) {
        result = DocumentProperties(m_hWnd, printer, device.c_str(), mode, mode,
                                    DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
        UnlockMode();
    }
    ClosePrinter(printer);
    if (result == IDOK)
        LoadControlsFromMode();
}

// An offset that fails validation keeps the dialog open, so StoreSettings is not reached with it.
void CPageSetupDlg::OnOK() {
    if (!m_leftEdit.Validate() || !m_topEdit.Validate())
        return;
    CDialog::OnOK();
}

// ---------------------------------------------------------------------------------------------
// Print options

BEGIN_MESSAGE_MAP(CPrintOptionsDlg, CDialog)
ON_BN_CLICKED(IDC_PRINT_SETUP, OnSetup)
ON_EN_CHANGE(IDC_PRINT_COPIES, OnCopiesChange)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CPrintOptionsDlg::CPrintOptionsDlg(CWnd* parent) : CDialog(IDD_PRINT_OPTIONS, parent) {}

// Leaves the copies to the driver when it can make them all, and otherwise has the job repeated.
// Asking 3 of a driver with a maximum of 1 gives 1 copy and 3 repeats; with a maximum of 10 it
// gives 3 and 1. The product is the number asked for, after limiting it to 1 to 99.
void CPrintOptionsDlg::SplitCopies(int32_t asked, int32_t driverMaximum, int32_t* driverCopies,
                                   int32_t* repeats) {
    asked = std::clamp(asked, 1, 99);
    if (asked > driverMaximum) {
        *driverCopies = 1;
        *repeats = asked;
    } else {
        *driverCopies = asked;
        *repeats = 1;
    }
}

void CPrintOptionsDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PRINT_COPIES, m_copiesEdit);
    DDX_Control(dx, IDC_PRINT_COPIES_SPIN, m_copiesSpin);
    int toFile = m_printToFile != 0 ? 1 : 0;
    DDX_Check(dx, IDC_PRINT_TO_FILE, toFile);
    m_printToFile = toFile;
}

BOOL CPrintOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The order matters: index 0 is colour and 1 monochrome, as Refresh and OnOK expect.
    AddText(m_hWnd, IDC_PRINT_COLOR, LoadText(IDS_PRINT_COLOR).c_str());
    AddText(m_hWnd, IDC_PRINT_COLOR, LoadText(IDS_PRINT_MONOCHROME).c_str());
    m_updating = 1;
    m_copiesEdit.SetValueType(NUMERIC_INT8, 0);
    const uint32_t lowest = 1, highest = 99;
    m_copiesEdit.SetRange(&lowest, &highest);
    // Limited before it is shown, so edit and spin button start with the same valid number.
    m_copies = std::clamp(m_copies, 1, 99);
    const uint32_t copies = static_cast<uint32_t>(m_copies);
    m_copiesEdit.SetValue(&copies);
    m_copiesSpin.SetBuddy(&m_copiesEdit);
    m_copiesSpin.SetRange32(1, 99);
    m_copiesSpin.SetPos32(m_copies);
    m_updating = 0;
    Refresh();
    return TRUE;
}

// Reloads the controls from the application's blocks, at the start and after each page setup, as
// the printer may be another one by then. With no usable printer OK is disabled.
void CPrintOptionsDlg::Refresh() {
    m_resolutions.clear();
    m_resolutionIndex = -1;
    ::SendDlgItemMessage(m_hWnd, IDC_PRINT_QUALITY, CB_RESETCONTENT, 0, 0);
    const CImagoroApp* app = GetImagoroApp();
    HGLOBAL names = app != nullptr ? app->m_printerNames.Get() : nullptr;
    HGLOBAL modeBlock = app != nullptr ? app->m_printerMode.Get() : nullptr;
    const auto* mode = static_cast<const DEVMODE*>(GlobalLock(modeBlock));
    if (names == nullptr || mode == nullptr) {
        GlobalUnlock(modeBlock);
        SetDlgItemText(IDC_PRINT_PRINTER, "");
        m_colorIndex = -1;
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PRINT_COLOR), FALSE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
        return;
    }
    const std::string device = DeviceOf(names);
    SetDlgItemText(IDC_PRINT_PRINTER, device.c_str());
    // A driver that cannot tell its maximum answers -1, which is taken as one copy.
    m_driverCopies = std::max(1, DeviceCapabilities(device.c_str(), "", DC_COPIES, nullptr, mode));
    m_qualityIsResolution = false;
    if ((mode->dmFields & DM_PRINTQUALITY) != 0) {
        // A positive quality is a horizontal resolution in dpi, while a negative one is one of
        // four general levels. The flag remembers which kind the list shows, for OnOK.
        if (mode->dmPrintQuality > 0) {
            m_qualityIsResolution = true;
            const int count =
                DeviceCapabilities(device.c_str(), "", DC_ENUMRESOLUTIONS, nullptr, mode);
            // Each resolution is a pair of numbers, across and down. A count of -1 gives an empty
            // buffer and the loop below does not run.
            std::vector<LONG> pairs(static_cast<size_t>(std::max(count, 0)) * 2);
            DeviceCapabilities(device.c_str(), "", DC_ENUMRESOLUTIONS,
                               reinterpret_cast<char*>(pairs.data()), mode);
            for (int i = 0; i < count; ++i) {
                const LONG x = pairs[static_cast<size_t>(i) * 2];
                const LONG y = pairs[static_cast<size_t>(i) * 2 + 1];
                m_resolutions.emplace_back(x, y);
                char text[48];
                std::snprintf(text, sizeof text, "%d x %d dpi", static_cast<int>(x),
                              static_cast<int>(y));
                AddText(m_hWnd, IDC_PRINT_QUALITY, text);
                if (x == mode->dmPrintQuality && y == mode->dmYResolution)
                    m_resolutionIndex = i;
            }
        } else {
            for (UINT id = 0; id < 4; ++id)
                AddText(m_hWnd, IDC_PRINT_QUALITY, LoadText(IDS_PRINT_QUALITY_HIGH + id).c_str());
            // The levels run from -4 for high to -1 for draft, so medium, -3, becomes index 1.
            // Another value leaves nothing selected.
            if (mode->dmPrintQuality >= DMRES_HIGH && mode->dmPrintQuality <= DMRES_DRAFT)
                m_resolutionIndex = mode->dmPrintQuality - DMRES_HIGH;
        }
    }
    Select(m_hWnd, IDC_PRINT_QUALITY, m_resolutionIndex);
    // The index is -1 when the driver reports no colour setting, and the list is then disabled.
    m_colorIndex = (mode->dmFields & DM_COLOR) == 0 ? -1 : (mode->dmColor == DMCOLOR_COLOR ? 0 : 1);
    GlobalUnlock(modeBlock);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PRINT_COLOR), m_colorIndex >= 0);
    Select(m_hWnd, IDC_PRINT_COLOR, m_colorIndex);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), TRUE);
}

// Page setup hands over new blocks on OK, so a DEVMODE pointer must not be kept across this call.
// Refresh runs after a cancel too, and then finds the same settings.
void CPrintOptionsDlg::OnSetup() {
    CPageSetupDlg setup(this);
    setup.SetImage(m_image);
    setup.LoadSettings();
    if (setup.DoModal() == IDOK)
        setup.StoreSettings();
    Refresh();
}

void CPrintOptionsDlg::OnCopiesChange() {
    // Skips changes made by the code and notices that arrive before the edit is attached.
    if (m_updating != 0 || m_copiesEdit.m_hWnd == nullptr)
        return;
    uint32_t copies = 1;
    m_copiesEdit.GetValue(&copies);
    m_copies = static_cast<int32_t>(copies);
    m_updating = 1;
    m_copiesSpin.SetPos32(m_copies);
    m_updating = 0;
}

// The counterpart of OnCopiesChange: here the spin button leads and the edit follows, with
// m_updating stopping the echo.
void CPrintOptionsDlg::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar == nullptr ||
        scrollBar->GetDlgCtrlID() != static_cast<int>(IDC_PRINT_COPIES_SPIN)) {
        CDialog::OnVScroll(code, position, scrollBar);
        return;
    }
    if (m_updating != 0)
        return;
    m_copies = std::clamp(m_copiesSpin.GetPos32(), 1, 99);
    m_updating = 1;
    const uint32_t copies = static_cast<uint32_t>(m_copies);
    m_copiesEdit.SetValue(&copies);
    m_updating = 0;
}

// Writes the choices straight into the application's DEVMODE, so they last beyond this dialog.
void CPrintOptionsDlg::OnOK() {
    if (!m_copiesEdit.Validate())
        return;
    uint32_t copies = 1;
    m_copiesEdit.GetValue(&copies);
    m_copies = std::clamp(static_cast<int32_t>(copies), 1, 99);
    CImagoroApp* app = GetImagoroApp();
    auto* mode =
        static_cast<DEVMODE*>(GlobalLock(app != nullptr ? app->m_printerMode.Get() : nullptr));
    if (mode != nullptr) {
        const int quality = Selected(m_hWnd, IDC_PRINT_QUALITY);
        // Nothing is written if the driver does not use the field or no entry is selected, so the
        // quality already in the block stays.
        if ((mode->dmFields & DM_PRINTQUALITY) != 0 && quality >= 0) {
            if (m_qualityIsResolution && quality < static_cast<int>(m_resolutions.size())) {
                mode->dmPrintQuality =
                    static_cast<short>(m_resolutions[static_cast<size_t>(quality)].first);
                mode->dmYResolution =
                    static_cast<short>(m_resolutions[static_cast<size_t>(quality)].second);
                // Marks the vertical resolution as valid, because both numbers of the pair belong
                // together.
                mode->dmFields |= DM_YRESOLUTION;
            } else if (!m_qualityIsResolution && quality < 4) {
                // Reverses the mapping in Refresh: index 1 becomes -3, medium.
                mode->dmPrintQuality = static_cast<short>(DMRES_HIGH + quality);
            }
        }
        const int color = Selected(m_hWnd, IDC_PRINT_COLOR);
        if ((mode->dmFields & DM_COLOR) != 0 && color >= 0)
            mode->dmColor = color == 0 ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
        int32_t driverCopies = 1;
        int32_t repeats = 1;
        SplitCopies(m_copies, m_driverCopies, &driverCopies, &repeats);
        // Until here m_driverCopies was the driver's maximum and m_copies the number asked for.
        // From now on they are the copies the driver makes and the times the job is repeated, so
        // splitting them a second time would give a wrong count.
        m_driverCopies = driverCopies;
        m_copies = repeats;
        mode->dmFields |= DM_COPIES;
        mode->dmCopies = static_cast<short>(driverCopies);
        GlobalUnlock(app->m_printerMode.Get());
    }
    CDialog::OnOK();
}

// ---------------------------------------------------------------------------------------------
// While printing

CPrintAbortDlg::CPrintAbortDlg(CWnd* parent) : CDialog(IDD_PRINT_ABORT, parent) {
    // The window is created along with the object and is modeless, so printing can go on while it
    // is shown. The flag is cleared for the new job, which forgets an earlier cancel.
    Create(IDD_PRINT_ABORT, parent);
    PrintCancelFlag = 0;
}

// Raises the flag without calling the base class, so the window stays until its owner removes it.
// Printing stops only where the printing code tests the flag.
void CPrintAbortDlg::OnCancel() {
    PrintCancelFlag = 1;
}
