// Single-line edits on a Qt line edit. The program counts characters in bytes of UTF-8 and Qt in
// UTF-16 units: selections are converted at the messages. Typing and pasting keep to the edit's
// limit and tell the parent when the text changes or no longer fits.
#include "platform/framework/ControlsPrivate.h"
#include "platform/framework/GdiPrivate.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <string>

namespace {

// Null when the window has no widget or its widget is not a line edit; EditProc then leaves the
// message to DefWindowProc.
QLineEdit* EditOf(HWND window) {
    return qobject_cast<QLineEdit*>(WidgetFromWindow(window));
}

// A window without a record has limit 0, so InsertIntoEdit finds no room for any text.
int EditLimit(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->editLimit : 0;
}

// Inserts text over the selection, cut to what the limit leaves room for. False when nothing
// fits.
bool InsertIntoEdit(HWND window, QLineEdit* edit, QString text) {
    // The selection is about to be replaced, so its length counts as room: with limit 10, 8 units
    // of text and 3 of them selected, 5 units fit, and a text of 7 is cut to 5. A cut text is
    // still inserted and reported as success, so callers beep only when nothing went in. An empty
    // text passes a full edit, because it merely removes the selection.
    qsizetype room = EditLimit(window) - (edit->text().size() - edit->selectedText().size());
    if (room <= 0 && !text.isEmpty()) {
        NotifyParent(window, EN_MAXTEXT);
        return false;
    }
    if (text.size() > room) {
        text.truncate(room);
        NotifyParent(window, EN_MAXTEXT);
    }
    edit->insert(text);
    NotifyParent(window, EN_CHANGE);
    return true;
}

// A message to the edit with what its handlers share.
struct EditCall : ControlMessage {
    QLineEdit* edit;
    DWORD style;
};

// The limit is not applied to text set by the program. setText leaves the cursor at the end, so it
// is moved back to the start afterwards.
LRESULT OnSetText(const EditCall& c) {
    c.edit->setText(ToQString(reinterpret_cast<const char*>(c.lParam)));
    c.edit->setCursorPosition(0);
    NotifyParent(c.window, EN_CHANGE);
    return TRUE;
}

LRESULT OnGetText(const EditCall& c) {
    return CopyTextToBuffer(FromQString(c.edit->text()), reinterpret_cast<LPSTR>(c.lParam),
                            static_cast<int>(c.wParam));
}

// Counts bytes of UTF-8, not characters, to match what OnGetText copies: "é" counts as 2. The
// terminating NUL is not included.
LRESULT OnGetTextLength(const EditCall& c) {
    return static_cast<LRESULT>(FromQString(c.edit->text()).size());
}

// Handles typed characters, including the control codes that Ctrl with a letter produces. Copy,
// paste and cut are sent as messages instead of called directly, so they pass through the window's
// procedure like those from elsewhere.
LRESULT OnChar(const EditCall& c) {
    UINT character = static_cast<UINT>(c.wParam);
    // The low word of lParam is the key's repeat count; a sender that leaves it 0 still gets one
    // character.
    int repeat = std::max(1, static_cast<int>(LOWORD(static_cast<uintptr_t>(c.lParam))));
    switch (character) {
    case 0x01:
        c.edit->selectAll();
        return 0;
    case 0x03:
        return SendMessage(c.window, WM_COPY, 0, 0);
    case 0x16:
        return SendMessage(c.window, WM_PASTE, 0, 0);
    case 0x18:
        return SendMessage(c.window, WM_CUT, 0, 0);
    case 0x1A:
        if (!c.edit->isReadOnly()) {
            c.edit->undo();
            NotifyParent(c.window, EN_CHANGE);
        }
        return 0;
    case VK_BACK:
        if (c.edit->isReadOnly()) {
            MessageBeep(MB_OK);
            return 0;
        }
        for (int i = 0; i < repeat; ++i)
            c.edit->backspace();
        NotifyParent(c.window, EN_CHANGE);
        return 0;
    }
    // Remaining control codes, such as Tab, Enter and Escape, must not end up in the text.
    if (character < 0x20)
        return 0;
    // ES_NUMBER is checked for typed characters here; InsertIntoEdit itself does not look at the
    // style.
    if (c.edit->isReadOnly() ||
        ((c.style & ES_NUMBER) != 0 && (character < '0' || character > '9'))) {
        MessageBeep(MB_OK);
        return 0;
    }
    // The character is taken as a whole code point. One above 0xFFFF becomes two UTF-16 units and
    // so uses two of the limit.
    QString text =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(&character), 1).repeated(repeat);
    if (!InsertIntoEdit(c.window, c.edit, text))
        MessageBeep(MB_OK);
    return 0;
}

// Handles only caret movement and Delete; text arrives separately as WM_CHAR. Other keys are
// swallowed with 0 and reach neither the toolkit nor DefWindowProc.
LRESULT OnKeyDown(const EditCall& c) {
    // GetKeyState sets the high bit of its 16-bit result while the key is down, which makes the
    // value negative. With Shift held, the movements below extend the selection.
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (c.wParam) {
    case VK_LEFT:
        c.edit->cursorBackward(shift);
        return 0;
    case VK_RIGHT:
        c.edit->cursorForward(shift);
        return 0;
    case VK_HOME:
        c.edit->home(shift);
        return 0;
    case VK_END:
        c.edit->end(shift);
        return 0;
    case VK_DELETE:
        if (c.edit->isReadOnly()) {
            MessageBeep(MB_OK);
            return 0;
        }
        if (shift)
            return SendMessage(c.window, WM_CUT, 0, 0);
        c.edit->del();
        NotifyParent(c.window, EN_CHANGE);
        return 0;
    }
    return 0;
}

// Taken here so that EditProc does not pass the key on to the toolkit or to DefWindowProc.
LRESULT OnKeyUp(const EditCall&) {
    return 0;
}

// Copies only in normal echo mode, so the text of a password field does not reach the clipboard.
// Without a selection the clipboard keeps what it had.
LRESULT OnCopy(const EditCall& c) {
    if (c.edit->hasSelectedText() && c.edit->echoMode() == QLineEdit::Normal)
        QGuiApplication::clipboard()->setText(c.edit->selectedText());
    return 0;
}

// Serves both WM_CUT and WM_CLEAR; only the first copies before deleting. The selection test is
// needed because del() without a selection would remove the character after the caret.
LRESULT OnCut(const EditCall& c) {
    if (c.edit->isReadOnly() || !c.edit->hasSelectedText())
        return 0;
    if (c.message == WM_CUT)
        SendMessage(c.window, WM_COPY, 0, 0);
    c.edit->del();
    NotifyParent(c.window, EN_CHANGE);
    return 0;
}

LRESULT OnPaste(const EditCall& c) {
    std::string clip;
    if (c.edit->isReadOnly() || !GetClipboardText(&clip))
        return 0;
    // A single-line edit takes the text up to the first line break.
    QString text = ToQString(clip.c_str());
    // "one\r\ntwo" pastes as "one". Text that begins with a line break becomes empty and only
    // removes the selection.
    qsizetype lineEnd = text.indexOf(QRegularExpression("[\r\n]"));
    if (lineEnd >= 0)
        text.truncate(lineEnd);
    if (!InsertIntoEdit(c.window, c.edit, text))
        MessageBeep(MB_OK);
    return 0;
}

LRESULT OnGetSel(const EditCall& c) {
    QString text = c.edit->text();
    // Qt reports a selection start of -1 when nothing is selected, so the caret position then
    // stands for both ends.
    int start = c.edit->hasSelectedText() ? c.edit->selectionStart() : c.edit->cursorPosition();
    int end = c.edit->hasSelectedText() ? c.edit->selectionEnd() : start;
    DWORD startBytes = static_cast<DWORD>(ByteOffsetFromQt(text, start));
    DWORD endBytes = static_cast<DWORD>(ByteOffsetFromQt(text, end));
    if (c.wParam != 0)
        *reinterpret_cast<DWORD*>(c.wParam) = startBytes;
    if (c.lParam != 0)
        *reinterpret_cast<DWORD*>(c.lParam) = endBytes;
    // The result packs both offsets into 16 bits each and caps them at 0xFFFF; a caller with
    // longer text needs the pointers, which receive the full values. For "aéb" with "b" selected,
    // Qt's 2 and 3 become bytes 3 and 4.
    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(startBytes, 0xFFFF)),
                                         static_cast<WORD>(std::min<DWORD>(endBytes, 0xFFFF))));
}

LRESULT OnSetSel(const EditCall& c) {
    QString text = c.edit->text();
    // Narrowing to int first makes -1 come out the same whether the caller passed it as 32 bits or
    // as a full-width value.
    auto start = static_cast<intptr_t>(static_cast<int>(c.wParam));
    auto end = static_cast<intptr_t>(static_cast<int>(c.lParam));
    if (start == -1) {
        c.edit->deselect();
        return 0;
    }
    // Offsets arrive in bytes and are converted against the current text; a negative end means the
    // end of the text. Start 5 and end 2 in plain ASCII give a length of -3, which puts the caret
    // at 2.
    int qtStart = QtIndexFromByteOffset(text, static_cast<int>(start));
    int qtEnd = end < 0 ? static_cast<int>(text.size())
                        : QtIndexFromByteOffset(text, static_cast<int>(end));
    // The caret goes to the end position; a start beyond it selects backwards.
    if (qtEnd >= qtStart)
        c.edit->setSelection(qtStart, qtEnd - qtStart);
    else
        c.edit->setSelection(qtStart, qtEnd - qtStart);
    // Equal ends select nothing and just place the caret.
    if (qtStart == qtEnd)
        c.edit->setCursorPosition(qtStart);
    return 0;
}

// Meant for the program, so unlike typing and pasting it also works on a read-only edit. The limit
// still holds, and an empty string deletes the selection.
LRESULT OnReplaceSel(const EditCall& c) {
    if (!InsertIntoEdit(c.window, c.edit, ToQString(reinterpret_cast<const char*>(c.lParam))))
        MessageBeep(MB_OK);
    return 0;
}

LRESULT OnSetLimitText(const EditCall& c) {
    // Zero asks for the largest limit, 0x7FFFFFFE, and larger values are capped to it so they fit
    // an int. Text already in the edit is not shortened.
    if (WindowRecord* record = FindWindowRecord(c.window))
        record->editLimit =
            c.wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(c.wParam, 0x7FFFFFFE));
    return 0;
}

LRESULT OnGetLimitText(const EditCall& c) {
    return EditLimit(c.window);
}

// The edit asks its parent for its colours before it paints, as a system edit does: a read-only
// or disabled one as a static, an editable one as an edit. The brush's colour becomes the
// field's background; a hollow or missing brush leaves the toolkit's own.
LRESULT OnPaint(const EditCall& c) {
    if (HWND parent = GetParent(c.window)) {
        // A memory context carries the colours the parent sets; the toolkit paints the field.
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc != nullptr) {
            const bool inactive = c.edit->isReadOnly() || (c.style & WS_DISABLED) != 0;
            // Defaults go into the context before the parent is asked, so a parent that sets no
            // text colour leaves the system one to be read back below.
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(inactive ? COLOR_BTNFACE : COLOR_WINDOW));
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessage(parent, inactive ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                            reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c.window)));
            LOGBRUSH fill = {};
            if (brush != nullptr && GetObject(brush, sizeof fill, &fill) == sizeof fill &&
                fill.lbStyle == BS_SOLID) {
                QPalette palette = c.edit->palette();
                const QColor base = ToQColor(fill.lbColor);
                const QColor text = ToQColor(GetTextColor(dc));
                // The palette is set only when a colour really changes: setting it schedules
                // another paint, and doing so on each paint would keep the field repainting
                // forever.
                if (palette.color(QPalette::Base) != base ||
                    palette.color(QPalette::Text) != text) {
                    palette.setColor(QPalette::Base, base);
                    palette.setColor(QPalette::Text, text);
                    c.edit->setPalette(palette);
                }
            }
            DeleteDC(dc);
        }
    }
    RunNative(c.window, WM_PAINT);
    return 0;
}

LRESULT OnSetReadOnly(const EditCall& c) {
    c.edit->setReadOnly(c.wParam != 0);
    return TRUE;
}

LRESULT OnSetFocus(const EditCall& c) {
    NotifyParent(c.window, EN_SETFOCUS);
    return 0;
}

LRESULT OnKillFocus(const EditCall& c) {
    NotifyParent(c.window, EN_KILLFOCUS);
    return 0;
}

// Tells the dialog's keyboard handling to leave characters and arrow keys to the edit, and that it
// understands EM_SETSEL.
LRESULT OnGetDlgCode(const EditCall&) {
    return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
}

const MessageTable<EditCall>& EditHandlers() {
    // Built on first use and never freed, so messages that arrive while static objects are being
    // destroyed still find it.
    static const auto* table = new MessageTable<EditCall>{
        {WM_SETTEXT, OnSetText},
        {WM_GETTEXT, OnGetText},
        {WM_GETTEXTLENGTH, OnGetTextLength},
        {WM_CHAR, OnChar},
        {WM_KEYDOWN, OnKeyDown},
        {WM_KEYUP, OnKeyUp},
        {WM_COPY, OnCopy},
        {WM_CUT, OnCut},
        {WM_CLEAR, OnCut},
        {WM_PASTE, OnPaste},
        {EM_GETSEL, OnGetSel},
        {EM_SETSEL, OnSetSel},
        {EM_REPLACESEL, OnReplaceSel},
        {EM_SETLIMITTEXT, OnSetLimitText},
        {EM_GETLIMITTEXT, OnGetLimitText},
        {EM_SETREADONLY, OnSetReadOnly},
        {WM_PAINT, OnPaint},
        {WM_SETFOCUS, OnSetFocus},
        {WM_KILLFOCUS, OnKillFocus},
        {WM_GETDLGCODE, OnGetDlgCode},
    };
    return *table;
}

} // namespace

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QLineEdit* edit = EditOf(window);
    if (edit == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    // Read afresh for each message, so handlers see style bits changed after creation.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
    const EditCall call{{window, message, wParam, lParam}, edit, style};
    // The table comes first: an input message listed there is not given to the toolkit unless its
    // handler does so. Only unlisted input, such as the mouse, runs natively.
    if (auto handler = EditHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateEditWidget(HWND window, DWORD style, QWidget* parent) {
    auto* edit = new Bridged<QLineEdit>(window, parent);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // The line edit takes no drops itself, so a file dragged over it can go to a parent that
    // accepts files.
    edit->setAcceptDrops(false);
    edit->setReadOnly((style & ES_READONLY) != 0);
    if (style & ES_PASSWORD)
        edit->setEchoMode(QLineEdit::Password);
    // ES_RIGHT wins when both alignment bits are set.
    edit->setAlignment((style & ES_RIGHT)    ? Qt::AlignRight
                       : (style & ES_CENTER) ? Qt::AlignHCenter
                                             : Qt::AlignLeft);
    return edit;
}
