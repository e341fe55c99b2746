/*
 * Moves palettes between files, resources and the dialogs that choose or edit them.
 * LoadPaletteFile and SavePaletteFile run a file dialog set up by PaletteFileDialogSetup and pick
 * the reader or writer by the filter row. CIndexedColorDlg and CPaletteEditDlg work directly in
 * the caller's buffer, which must outlive them. The first settles its choice and colour count in
 * OnOK; the second changes the colours at once and records that in m_changed.
 */
#include "editing/ui/PaletteDialogs.h"

#include "core/StringList.h"
#include "formats/palette/PaletteFiles.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPathCharacters = 260;
constexpr UINT kPalette216 = IDR_PALETTE_216;
constexpr UINT kPalette256 = IDR_PALETTE_256;
// nFilterIndex counts from 1, so these two must match the order of the rows in FillPaletteFilters.
constexpr DWORD kRiffRow = 1;
constexpr DWORD kActRow = 2;

std::string ResourceText(UINT id) {
    char text[256] = "";
    LoadString(AfxGetResourceHandle(), id, text, sizeof text);
    return text;
}

// The two filter rows of the palette file dialogs.
void FillPaletteFilters(StringList& list) {
    list.Init(256, 4);
    list.Insert(-1, ResourceText(IDS_PALETTE_FILTER_RIFF).c_str());
    list.Insert(-1, "*.pal");
    list.Insert(-1, ResourceText(IDS_PALETTE_FILTER_ACT).c_str());
    list.Insert(-1, "*.act");
}

// The handlers take the row index as the choice, so the order of the strings matters and the combo
// must not sort them.
void FillCombo(CWnd* dialog, int id, std::initializer_list<UINT> strings) {
    HWND combo = ::GetDlgItem(dialog->m_hWnd, id);
    ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (UINT string : strings)
        ::SendMessage(combo, CB_ADDSTRING, 0,
                      reinterpret_cast<LPARAM>(ResourceText(string).c_str()));
}

} // namespace

// A palette file dialog in its run's form: the two filter rows, the first chosen, the title
// string and the caller's path buffer of 260 characters.
class PaletteFileDialogSetup {
public:
    // OPENFILENAME keeps bare pointers to the filters, title and path, so this object and the path
    // buffer must live until DoModal has returned.
    PaletteFileDialogSetup(CFileDialog& dialog, UINT titleId, char* path)
        : m_title(ResourceText(titleId)) {
        FillPaletteFilters(m_filters);
        // Windows takes the buffer's content as the initial file name, so an unset buffer has to
        // be emptied.
        path[0] = '\0';
        dialog.m_ofn.lpstrFilter = m_filters.buffer;
        dialog.m_ofn.nFilterIndex = kRiffRow;
        dialog.m_ofn.lpstrFile = path;
        dialog.m_ofn.nMaxFile = kPathCharacters;
        dialog.m_ofn.lpstrTitle = m_title.c_str();
    }
    StringList& Filters() { return m_filters; }

private:
    StringList m_filters;
    std::string m_title;
};

// On entry *count is the buffer's capacity, on success the number of entries read. Bad arguments,
// a cancel and a failed read all return 0 and leave both buffer and count as they were.
int LoadPaletteFile(RGBQUAD* buffer, int32_t* count, CWnd* parent) {
    if (buffer == nullptr || count == nullptr || *count < 1)
        return 0;
    char path[kPathCharacters];
    CFileDialog dialog(TRUE, nullptr, nullptr,
                       OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, nullptr, parent);
    PaletteFileDialogSetup setup(dialog, IDS_PALETTE_LOAD_TITLE, path);
    if (dialog.DoModal() != IDOK)
        return 0;
    // Read into a copy, so that a file that fails halfway leaves the caller's palette alone.
    std::vector<RGBQUAD> read(static_cast<size_t>(*count));
    int32_t entries = *count;
    // Windows writes the chosen row back to nFilterIndex. The format follows that row and not the
    // file's extension; every row but the ACT one reads as RIFF.
    uint32_t result = dialog.m_ofn.nFilterIndex == kActRow
                          ? ReadActPaletteFile(read.data(), &entries, path)
                          : ReadRiffPaletteFile(read.data(), &entries, path);
    if (result != 0 || entries < 0 || entries > *count)
        return 0;
    std::copy(read.begin(), read.begin() + entries, buffer);
    *count = entries;
    return 1;
}

int SavePaletteFile(const RGBQUAD* palette, int32_t count, CWnd* parent) {
    if (palette == nullptr || count < 1)
        return 0;
    char path[kPathCharacters];
    CSaveDialog dialog(parent);
    dialog.m_ofn.Flags |= OFN_PATHMUSTEXIST;
    PaletteFileDialogSetup setup(dialog, IDS_PALETTE_SAVE_TITLE, path);
    dialog.m_filterList = &setup.Filters();
    if (dialog.DoModal() != IDOK)
        return 0;
    const uint32_t result = dialog.m_ofn.nFilterIndex == kActRow
                                ? WriteActPaletteFile(path, palette, count)
                                : WriteRiffPaletteFile(path, palette, count);
    if (result != 0) {
        // The user chose a name and must not take the palette for saved.
        std::string text;
        (void)AfxLoadString(IDS_PALETTE_SAVE_FAILED, text);
        text += '\n';
        text += path;
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------

CPaletteTypeDlg::CPaletteTypeDlg(CWnd* parent) : CDialog(IDD_PALETTE_TYPE, parent) {}

void CPaletteTypeDlg::SetPaletteType(int type) {
    m_type = type == PALETTE_TYPE_ORDERED || type == PALETTE_TYPE_DIFFUSION
                 ? type
                 : PALETTE_TYPE_THRESHOLD;
}

// Checked again here, since DDX_Radio stores -1 when no button of the group is set.
int CPaletteTypeDlg::GetPaletteType() const {
    return m_type == PALETTE_TYPE_ORDERED || m_type == PALETTE_TYPE_DIFFUSION
               ? m_type
               : PALETTE_TYPE_THRESHOLD;
}

void CPaletteTypeDlg::DoDataExchange(CDataExchange* dx) {
    // Stores the index of the set button within its group, so the PALETTE_TYPE values must follow
    // the buttons' order.
    DDX_Radio(dx, IDC_PALETTE_THRESHOLD, m_type);
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CIndexedColorDlg, CDialog)
ON_CBN_SELCHANGE(IDC_PALETTE_CHOICE, OnChoiceChange)
ON_BN_CLICKED(IDC_PALETTE_LOAD, OnLoad)
END_MESSAGE_MAP()

CIndexedColorDlg::CIndexedColorDlg(RGBQUAD* buffer, int capacity, CWnd* parent)
    : CDialog(IDD_INDEXED_COLOR, parent), m_buffer(buffer), m_capacity(std::max(capacity, 1)) {}

void CIndexedColorDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PALETTE_COLOR_COUNT, m_countEdit);
    DDX_Check(dx, IDC_PALETTE_DITHER, m_dither);
}

BOOL CIndexedColorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_countEdit.SetValueType(NUMERIC_INT16, 0);
    const uint32_t lowest = 1;
    const uint32_t highest = static_cast<uint32_t>(m_capacity);
    m_countEdit.SetRange(&lowest, &highest);
    m_countEdit.SetValue(&highest);
    FillCombo(this, IDC_PALETTE_CHOICE,
              {IDS_PALETTE_OPTIMISED, IDS_PALETTE_FIXED_216, IDS_PALETTE_FIXED_256,
               IDS_PALETTE_FROM_FILE});
    m_choice = std::clamp(m_choice, PALETTE_CHOICE_OPTIMISED, PALETTE_CHOICE_FILE);
    ::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_SETCURSEL, static_cast<WPARAM>(m_choice),
                         0);
    // Called by hand because CB_SETCURSEL sends no CBN_SELCHANGE; it enables the right controls
    // and sets the count for a preset choice.
    ApplyChoice();
    return TRUE;
}

void CIndexedColorDlg::ShowCount(int count) {
    // The edit shows the count as it stands, 0 included; OK checks it against the range.
    ::SetWindowText(m_countEdit.m_hWnd, std::to_string(count).c_str());
}

void CIndexedColorDlg::ApplyChoice() {
    ::EnableWindow(m_countEdit.m_hWnd, m_choice == PALETTE_CHOICE_OPTIMISED);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PALETTE_LOAD), m_choice == PALETTE_CHOICE_FILE);
    // A fixed palette brings its own count. A file's count is 0 until OnLoad succeeds, and
    // choosing the file entry again drops a count loaded before. The optimised choice returns
    // early, leaving the number in the edit to be read by OnOK.
    if (m_choice == PALETTE_CHOICE_FIXED_216)
        m_colorCount = 216;
    else if (m_choice == PALETTE_CHOICE_FIXED_256)
        m_colorCount = 256;
    else if (m_choice == PALETTE_CHOICE_FILE)
        m_colorCount = 0;
    else
        return;
    ShowCount(m_colorCount);
}

void CIndexedColorDlg::OnChoiceChange() {
    const int selected =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_GETCURSEL, 0, 0));
    if (selected < PALETTE_CHOICE_OPTIMISED || selected > PALETTE_CHOICE_FILE)
        return;
    m_choice = selected;
    ApplyChoice();
}

void CIndexedColorDlg::OnLoad() {
    int32_t count = m_capacity;
    if (!LoadPaletteFile(m_buffer, &count, this))
        return;
    m_colorCount = count;
    ShowCount(count);
}

void CIndexedColorDlg::OnOK() {
    if (m_choice == PALETTE_CHOICE_OPTIMISED) {
        if (!m_countEdit.Validate())
            return;
        uint32_t value = 0;
        m_countEdit.GetValue(&value);
        m_colorCount = static_cast<int32_t>(value);
    } else if (m_choice == PALETTE_CHOICE_FIXED_216 || m_choice == PALETTE_CHOICE_FIXED_256) {
        int32_t count = m_capacity;
        // A fixed palette is copied into the buffer only now, so trying out the list leaves the
        // caller's colours alone. If loading fails the choice falls back to optimised, with the
        // count still at 216 or 256 for the check below.
        const UINT id = m_choice == PALETTE_CHOICE_FIXED_216 ? kPalette216 : kPalette256;
        if (m_buffer == nullptr || LoadPaletteResource(m_buffer, &count, id) != 0)
            m_choice = PALETTE_CHOICE_OPTIMISED;
        else
            m_colorCount = count;
    }
    // Catches a file choice with nothing loaded: the count is still 0, so with a capacity of 256
    // the outcome is an optimised palette of 256 colours. The same happens to a count above the
    // capacity.
    if (m_colorCount < 1 || m_colorCount > m_capacity) {
        m_choice = PALETTE_CHOICE_OPTIMISED;
        m_colorCount = m_capacity;
    }
    CDialog::OnOK();
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPaletteEditDlg, CDialog)
ON_CBN_SELCHANGE(IDC_PALETTE_CHOICE, OnChoiceChange)
ON_BN_CLICKED(IDC_PALETTE_LOAD, OnLoad)
ON_BN_CLICKED(IDC_PALETTE_SAVE, OnSave)
ON_MESSAGE(UM_PALETTE_EDITED, OnPaletteEdited)
END_MESSAGE_MAP()

CPaletteEditDlg::CPaletteEditDlg(RGBQUAD* buffer, int count, CWnd* parent)
    : CDialog(IDD_PALETTE_EDIT, parent), m_buffer(buffer),
      m_count(buffer != nullptr ? std::clamp(count, 0, 256) : 0) {}

void CPaletteEditDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PALETTE_GRID, m_grid);
}

void CPaletteEditDlg::ShowPalette() {
    m_grid.SetPalette(m_buffer, m_count, TRUE, -1);
}

BOOL CPaletteEditDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowPalette();
    FillCombo(this, IDC_PALETTE_CHOICE,
              {IDS_PALETTE_CURRENT, IDS_PALETTE_GREY_RAMP, IDS_PALETTE_STANDARD});
    ::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_SETCURSEL, 0, 0);
    return TRUE;
}

void CPaletteEditDlg::OnChoiceChange() {
    const int selected =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_GETCURSEL, 0, 0));
    if (selected == 1) {
        // m_count is at most 256, so i fits a BYTE; a null buffer gives m_count 0 and the loop
        // does nothing.
        for (int i = 0; i < m_count; ++i)
            m_buffer[i] =
                RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    } else if (selected == 2) {
        int32_t read = m_count;
        if (LoadPaletteResource(m_buffer, &read, kPalette256) != 0)
            read = 0;
        // Entries the resource did not supply become black; after a failed load read is 0 and that
        // is the whole palette. The clamp keeps the start of the fill inside the buffer.
        std::fill(m_buffer + std::clamp(read, 0, m_count), m_buffer + m_count, RGBQUAD{});
    } else {
        return;
    }
    ShowPalette();
    m_changed = 1;
}

void CPaletteEditDlg::OnLoad() {
    int32_t read = m_count;
    if (!LoadPaletteFile(m_buffer, &read, this))
        return;
    // LoadPaletteFile never returns more than m_count entries, so the range is valid: 16 colours
    // read into 256 leave entries 16 to 255 black.
    std::fill(m_buffer + read, m_buffer + m_count, RGBQUAD{});
    ShowPalette();
    ::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_SETCURSEL, 0, 0);
    m_changed = 1;
}

void CPaletteEditDlg::OnSave() {
    // 0 is a cancel, or a failed write that SavePaletteFile has reported.
    (void)SavePaletteFile(m_buffer, m_count, this);
}

// An edited palette is no longer the ramp or the standard one, so the list goes back to its first
// entry. CB_SETCURSEL does not trigger OnChoiceChange, and the colours stay as edited.
LRESULT CPaletteEditDlg::OnPaletteEdited(WPARAM, LPARAM) {
    ::SendDlgItemMessage(m_hWnd, IDC_PALETTE_CHOICE, CB_SETCURSEL, 0, 0);
    m_changed = 1;
    return 0;
}
