/*
 * Turns typed calls on the control classes into window messages: a method fills a message
 * structure, sends it and unpacks the answer. The structures and buffers are locals, which works
 * because SendMessage returns only after the message has been handled. Text readers supply their
 * own buffer and return a std::string. The link button differs in that it also styles and measures
 * the Qt button behind its window handle. The version number of the common controls is
 * process-wide state that is only stored and handed back here.
 */
#include "platform/framework/StdControls.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QPushButton>
#include <QUrl>

// The second name is the base in the runtime type chain and must match the class declaration;
// through it a CMFCLinkCtrl also counts as a CButton.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CMFCLinkCtrl, CButton)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

void CEdit::GetSel(int& start, int& end) const {
    // EM_GETSEL writes through DWORD pointers, so the values land in locals first and are then
    // converted to the caller's int references.
    DWORD s = 0;
    DWORD e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

// The third argument, noScroll in the declaration, has no effect here.
void CEdit::SetSel(int start, int end, BOOL) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

int CComboBox::GetLBText(int index, std::string& text) const {
    int length = GetLBTextLen(index);
    if (length < 0) {
        text.clear();
        return static_cast<int>(CB_ERR);
    }
    // The length leaves out the terminator, so one byte is added: "abc" gives length 3 and a
    // buffer of 4. Assigning from c_str then drops the terminator and any unused tail, and the
    // result is 3.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    text.assign(buffer.c_str());
    return static_cast<int>(text.size());
}

int CListBox::GetText(int index, std::string& text) const {
    LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    // A failed lookup clears the caller's string, so no earlier text survives; an empty item is
    // different and returns 0.
    if (length < 0) {
        text.clear();
        return static_cast<int>(LB_ERR);
    }
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    text.assign(buffer.c_str());
    return static_cast<int>(text.size());
}

// A negative width or subItem leaves its mask bit off, so the control doesn't read that field. A
// width of 0 is a real width and is sent.
int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
    LVCOLUMN entry = {};
    entry.mask = LVCF_FMT | LVCF_TEXT;
    entry.fmt = format;
    entry.pszText = const_cast<LPSTR>(heading != nullptr ? heading : "");
    if (width >= 0) {
        entry.mask |= LVCF_WIDTH;
        entry.cx = width;
    }
    if (subItem >= 0) {
        entry.mask |= LVCF_SUBITEM;
        entry.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&entry)));
}

int CListCtrl::InsertItem(int index, LPCSTR text) {
    LVITEM item = {};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPSTR>(text);
    return InsertItem(&item);
}

// The row travels in the message's first parameter; the structure carries only the column and the
// text.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
    LVITEM entry = {};
    entry.iSubItem = subItem;
    entry.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&entry)));
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
    // Grows the buffer until the text fits, so no text is ever cut.
    for (int size = 256;; size *= 2) {
        std::string buffer(static_cast<size_t>(size), '\0');
        LVITEM entry = {};
        entry.iSubItem = subItem;
        entry.pszText = buffer.data();
        entry.cchTextMax = size;
        int copied = static_cast<int>(SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item),
                                                  reinterpret_cast<LPARAM>(&entry)));
        // A count close to the buffer size may mean a cut text, so 251 bytes are accepted from a
        // buffer of 256 while 252 lead to another try with 512. At 16777216 bytes the loop ends
        // with whatever fitted, which also keeps size from overflowing.
        if (copied < size - 4 || size >= (1 << 24))
            return std::string(buffer.c_str());
    }
}

// The first request has no room, so any match only reports how many there are. With 5 matches the
// second request has room for 5 and returns them; if 7 match by then, the loop goes round again
// with room for 7.
std::vector<LPARAM> ListItemsData(HWND list, UINT stateMask) {
    LVITEMSDATA request = {stateMask, nullptr, 0};
    std::vector<LPARAM> data;
    // The count first; a second look only if rows came between the two.
    for (;;) {
        const auto matched = static_cast<int>(
            SendMessage(list, LVM_GETITEMSDATA, 0, reinterpret_cast<LPARAM>(&request)));
        if (matched <= request.room) {
            // Fewer rows may match than there was room for, so the unused tail is cut off.
            data.resize(static_cast<size_t>(matched));
            return data;
        }
        data.resize(static_cast<size_t>(matched));
        // The pointer is taken again after each resize, because growing the vector can move its
        // storage.
        request.data = data.data();
        request.room = matched;
    }
}

// A failed query gives 0, the same answer as a row whose stored data is 0.
DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEM entry = {};
    entry.mask = LVIF_PARAM;
    entry.iItem = item;
    if (!SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&entry)))
        return 0;
    return static_cast<DWORD_PTR>(entry.lParam);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEM entry = {};
    entry.state = state;
    entry.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&entry)));
}

// A null buddy is sent as a null handle. The message answers with the previous buddy's handle,
// which FromHandle turns into an object.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(
        UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy != nullptr ? buddy->m_hWnd : nullptr))));
}

std::string CMFCLinkCtrl::GetTarget() const {
    // A "://" anywhere in the URL counts as a scheme, but "mailto:" only at the very start and in
    // lower case. Otherwise prefix "a/" and URL "b" give "a/b".
    if (m_url.find("://") != std::string::npos || m_url.rfind("mailto:", 0) == 0)
        return m_url;
    return m_prefix + m_url;
}

void CMFCLinkCtrl::PreSubclassWindow() {
    // A link is drawn as underlined text in the link colour, without a button face.
    if (auto* button = qobject_cast<QPushButton*>(WidgetFromWindow(m_hWnd))) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        QFont font = button->font();
        font.setUnderline(true);
        button->setFont(font);
        QPalette palette = button->palette();
        // COLORREF keeps red in its lowest byte while Qt's packed colour keeps blue there, so the
        // channels are passed one by one.
        palette.setColor(QPalette::ButtonText, QColor(GetRValue(GetSysColor(COLOR_HOTLIGHT)),
                                                      GetGValue(GetSysColor(COLOR_HOTLIGHT)),
                                                      GetBValue(GetSysColor(COLOR_HOTLIGHT))));
        button->setPalette(palette);
    }
}

void CMFCLinkCtrl::SizeToContent() {
    auto* button = qobject_cast<QPushButton*>(WidgetFromWindow(m_hWnd));
    if (button == nullptr)
        return;
    QFontMetrics metrics(button->font());
    // A text 60 wide in a font 16 high gives a button of 68 by 20. Nothing here follows later
    // changes of text or font, so the caller has to ask again after one.
    QSize size(metrics.horizontalAdvance(button->text()) + 8, metrics.height() + 4);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.width(), size.height(), SWP_NOMOVE | SWP_NOZORDER);
}

// The high word of wParam holds the notification code. FALSE leaves the click unhandled, so the
// parent can still react to it after the target is opened.
BOOL CMFCLinkCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        AfxOpenUrl(GetTarget().c_str());
    return FALSE;
}

// The result tells whether the desktop took the request, not whether the target could be loaded.
BOOL AfxOpenUrl(const char* url) {
    if (url == nullptr || *url == '\0')
        return FALSE;
    return QDesktopServices::openUrl(QUrl(QString::fromUtf8(url)));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEM query = {};
    query.mask = TVIF_HANDLE | TVIF_PARAM;
    query.hItem = item;
    return GetItem(&query) ? static_cast<DWORD_PTR>(query.lParam) : 0;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    // The fixed buffer limits the text to 1023 bytes and its terminator, unlike the list's reader,
    // which grows its buffer.
    char text[1024] = "";
    TVITEM query = {};
    query.mask = TVIF_HANDLE | TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = sizeof text;
    return GetItem(&query) ? std::string(text) : std::string();
}

// The answer comes from the item's cChildren value; no child items are counted. An item that can't
// be read counts as having none.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEM query = {};
    query.mask = TVIF_HANDLE | TVIF_CHILDREN;
    query.hItem = item;
    return GetItem(&query) && query.cChildren != 0;
}

namespace {

// The major number sits in the high word, so this is 6.10 and versions compare correctly as plain
// numbers.
DWORD g_commonControlsVersion = MAKELONG(10, 6);

} // namespace

DWORD GetCommonControlsVersion() {
    return g_commonControlsVersion;
}

// Only stores the number: a window that has already read the old one is not told.
void SetCommonControlsVersion(DWORD version) {
    g_commonControlsVersion = version;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    if (!RegisterToolTipClass())
        return FALSE;
    // The window class must exist before this call. WS_POPUP makes the parent an owner rather than
    // a container, so the tip can reach beyond its edges; it starts with no size.
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0,
                    0, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

// The window and id together name the tool, and DelTool must be given the same pair to find it
// again.
BOOL CToolTipCtrl::AddTool(HWND window, UINT_PTR id, const RECT& rect, LPSTR text) {
    TOOLINFO tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = id;
    tool.rect = rect;
    tool.lpszText = text;
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
}

void CToolTipCtrl::DelTool(HWND window, UINT_PTR id) {
    TOOLINFO tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = id;
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
}
