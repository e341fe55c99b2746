/*
 * Reads an error log into memory and lists its lines in pairs, numbering the first line of each
 * pair. LoadLogFile must run before the dialog is shown, because OnInitDialog makes the rows from
 * the lines held then. The rows carry only their line index; OnGetDispInfo looks the text up in
 * m_lines when the list asks for it. The lines must therefore stay unchanged while the list is on
 * screen.
 */
#include "editing/ui/BatchLogDlg.h"

#include "core/CheckedMath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kNumberColumnWidth = 24;

// Closes the log on every way out of LoadLogFile. It takes the handle only after the
// INVALID_HANDLE_VALUE check, since that value is not null and would be closed too.
struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};

} // namespace

BEGIN_MESSAGE_MAP(CBatchLogDlg, CDialog)
ON_NOTIFY(LVN_GETDISPINFO, IDC_BATCH_LOG_LIST, OnGetDispInfo)
END_MESSAGE_MAP()

CBatchLogDlg::CBatchLogDlg(CWnd* parent) : CDialog(IDD_BATCH_LOG, parent) {
    m_lines.Init(4096, 64);
}

CBatchLogDlg::~CBatchLogDlg() {
    m_lines.Free();
}

int CBatchLogDlg::LoadLogFile(const char* path) {
    if (path == nullptr)
        return 0;
    HANDLE opened = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return 0;
    std::unique_ptr<void, HandleCloser> file(opened);
    LARGE_INTEGER size;
    // The lines live in one list whose offsets are 32-bit: a larger log cannot be listed.
    if (!GetFileSizeEx(opened, &size) || size.QuadPart <= 0 || !FitsAllocation(size.QuadPart) ||
        size.QuadPart >= INT32_MAX / 2)
        return 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        static_cast<char*>(std::malloc(static_cast<size_t>(size.QuadPart))), &std::free);
    if (text == nullptr)
        return 0;
    DWORD read = 0;
    if (!ReadFile(opened, text.get(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
        read == 0)
        return 0;
    // The lines are gathered in a local list first, so a failure while splitting leaves the lines
    // loaded before in place.
    StringList lines;
    lines.Init(4096, 64);
    std::string line;
    // The loop runs one step past the last byte to close a line without an end: "a", 0x0A, "b"
    // gives two lines, while "a", 0x0A gives one. Empty lines in between are kept, as dropping one
    // would shift the pairing of all that follow.
    for (DWORD i = 0; i <= read; ++i) {
        if (i == read || text.get()[i] == '\n') {
            // The text after the last 0x0A is a line only when there is some.
            if (i == read && line.empty())
                break;
            if (lines.Insert(-1, line.c_str()) < 0)
                return 0;
            line.clear();
        } else if (text.get()[i] != '\0') {
            // Zero bytes are dropped, because the line goes into the list as a C string and would
            // end at the first one.
            line.push_back(text.get()[i]);
        }
    }
    m_lines.Release();
    m_lines.Init(4096, 64);
    for (int32_t i = 0; i < lines.count; ++i)
        if (m_lines.Insert(-1, lines.GetAt(i)) < 0)
            return 0;
    return 1;
}

BOOL CBatchLogDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, IDC_BATCH_LOG_LIST);
    // Without its list the dialog has nothing to show and ends with -1.
    if (list == nullptr) {
        EndDialog(-1);
        return TRUE;
    }
    RECT client;
    ::GetClientRect(list, &client);
    LVCOLUMN column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<LPSTR>("");
    column.cx = kNumberColumnWidth;
    ::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    // The text column takes the width the number column leaves: 300 gives 276. In a very narrow
    // list it still gets 24.
    column.cx = std::max<int>(client.right - kNumberColumnWidth, kNumberColumnWidth);
    ::SendMessage(list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
    // Two rows per entry; an unpaired last line is not listed.
    int32_t rows = m_lines.count / 2 * 2;
    // With 7 lines, 7 / 2 * 2 gives 6 rows. Each row's lParam is its index in m_lines, which is
    // how OnGetDispInfo finds the text.
    for (int32_t row = 0; row < rows; ++row) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = LPSTR_TEXTCALLBACK;
        item.lParam = row;
        ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    return TRUE;
}

void CBatchLogDlg::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    *result = 0;
    if ((info->item.mask & LVIF_TEXT) == 0)
        return;
    LPARAM line = info->item.lParam;
    if (info->item.iSubItem == 1) {
        // The list gets a pointer into m_lines, not a copy. An index outside the lines leaves the
        // item's text untouched.
        const char* text =
            line >= 0 && line < m_lines.count ? m_lines.GetAt(static_cast<int32_t>(line)) : nullptr;
        if (text != nullptr)
            info->item.pszText = const_cast<LPSTR>(text);
    } else if (info->item.iSubItem == 0 && line % 2 == 0 && info->item.cchTextMax > 32 &&
               info->item.pszText != nullptr) {
        std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%ld",
                      static_cast<long>(line / 2 + 1));
    }
}
