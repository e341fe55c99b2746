/*
 * Keeps the zoom boxes of the tool bars in step with the view and reads back what the user picks
 * or types. Each box enters itself in a shared list when constructed and leaves it when destroyed;
 * the free functions find their boxes there by command id. Text goes out through SetZoomComboText,
 * which raises a flag that makes NotifyCommand ignore the echoes. A choice from the list is sent
 * to the main window as the button's command, and TakeZoomFromCombo turns the text of the focused
 * box into a zoom factor.
 */
#include "app/ui/ZoomComboBoxButton.h"

#include "platform/framework/WinApp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// The pointers are not owned. Constructors and the destructor keep the list exact, so an entry can
// be used without a check for a deleted button.
std::vector<CZoomComboBoxButton*> ZoomComboInstances;

namespace {

// Set while SetZoomComboText writes into the boxes, so that their own notifications of that
// writing are not taken for the user's.
bool g_settingZoomText = false;

// Longer texts are no zoom the box ever shows.
constexpr size_t kTextLimit = 255;

// Spelled exactly as FormatZoomText writes them, with two decimals and a percent sign:
// SetZoomComboText looks for an entry of the same text, and "50%" would not be found for a zoom of
// 0.5.
const char* const kZoomSteps[] = {"1600.00%", "800.00%", "400.00%", "200.00%", "100.00%",
                                  "50.00%",   "25.00%",  "12.50%",  "6.25%"};

std::string WindowTextOf(HWND window) {
    char text[kTextLimit + 1] = {};
    ::GetWindowText(window, text, sizeof text);
    return text;
}

std::string ItemText(HWND combo, int index) {
    // The length excludes the final zero, which CB_GETLBTEXT writes as well; hence one character
    // more for the call, cut off again afterwards. A bad index gives a negative length and an
    // empty text.
    LRESULT length = ::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0 || static_cast<size_t>(length) >= kTextLimit)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                  reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

std::string FormatZoomText(float zoom) {
    char text[64];
    // Two characters stay reserved for the percent sign and the final zero. The largest finite
    // float times 100 has 41 digits before the point, 44 characters with the decimals, so it fits.
    // A zoom of 0.125 becomes "12.50%".
    auto result = std::to_chars(text, text + sizeof text - 2, static_cast<double>(zoom) * 100.0,
                                std::chars_format::fixed, 2);
    *result.ptr++ = '%';
    *result.ptr = '\0';
    return text;
}

// " 150.5 % x" gives 150.5, as everything from the percent sign on is dropped; "12,5" fails at the
// comma. There is no range check, so "-5" gives -5, and *percent is written only on success.
bool ParseZoomPercent(const std::string& text, double* percent) {
    std::string number = text.substr(0, text.find('%'));
    size_t first = number.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const char* begin = number.c_str() + first;
    const char* end = number.c_str() + number.size();
    double value = 0;
    // from_chars reads the '.' form whatever the C locale says.
    auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which are no zoom.
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    for (const char* rest = result.ptr; rest != end; ++rest)
        if (*rest != ' ' && *rest != '\t')
            return false;
    *percent = value;
    return true;
}

IMPLEMENT_DYNCREATE(CZoomComboBoxButton, CMFCToolBarComboBoxButton)

CZoomComboBoxButton::CZoomComboBoxButton()
    : CMFCToolBarComboBoxButton(0, -1, CBS_DROPDOWN | CBS_AUTOHSCROLL, 80) {
    ZoomComboInstances.push_back(this);
}

CZoomComboBoxButton::CZoomComboBoxButton(UINT id, int image, int width)
    : CMFCToolBarComboBoxButton(id, image, CBS_DROPDOWN | CBS_AUTOHSCROLL, width) {
    ZoomComboInstances.push_back(this);
}

CZoomComboBoxButton::~CZoomComboBoxButton() {
    ZoomComboInstances.erase(
        std::remove(ZoomComboInstances.begin(), ZoomComboInstances.end(), this),
        ZoomComboInstances.end());
}

void CZoomComboBoxButton::AddZoomItems() {
    for (const char* step : kZoomSteps)
        AddItem(step);
}

BOOL CZoomComboBoxButton::NotifyCommand(int notifyCode) {
    if (g_settingZoomText)
        return TRUE;
    if (m_hCombo == nullptr)
        return FALSE;
    // Code 0 is the one the CBN_SELENDOK case below puts into its own command.
    if (notifyCode == 0)
        return TRUE;
    if (m_pParentBar != nullptr && m_pParentBar->m_hWnd != nullptr) {
        m_pParentBar->Invalidate(FALSE);
        m_pParentBar->UpdateWindow();
    }
    switch (notifyCode) {
    case CBN_SELCHANGE:
    case CBN_SETFOCUS:
    case CBN_KILLFOCUS:
    case CBN_EDITUPDATE:
    case CBN_EDITCHANGE:
        // The box edits in itself: there is no separate edit to keep in step.
        return TRUE;
    case CBN_SELENDOK: {
        // The index is stored before the command goes out, because SendMessage returns only after
        // the main window has handled it.
        m_iSelIndex = static_cast<int>(::SendMessage(m_hCombo, CB_GETCURSEL, 0, 0));
        // A choice from the list applies at once.
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nID), 0),
                              reinterpret_cast<LPARAM>(m_hCombo));
        return TRUE;
    }
    }
    return FALSE;
}

void CZoomComboBoxButton::OnChangeParentWnd(CWnd* parent) {
    CMFCToolBarComboBoxButton::OnChangeParentWnd(parent);
    int width = 80;
    if (m_hCombo != nullptr) {
        // Room for the longest entry in the box's font, and its drop-down arrow.
        HDC screen = ::GetDC(nullptr);
        if (screen != nullptr) {
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(m_hCombo, WM_GETFONT, 0, 0));
            HGDIOBJ previous = font != nullptr ? SelectObject(screen, font) : nullptr;
            SIZE extent = {0, 0};
            GetTextExtentPoint32(screen, "x", 1, &extent);
            if (previous != nullptr)
                SelectObject(screen, previous);
            ::ReleaseDC(nullptr, screen);
            constexpr int kMenuImageWidth = 9;
            // Eight characters and two spare ones, each as wide as an "x", plus the arrow's room:
            // with an "x" of 6 pixels that is 60 + 18 + 2 = 80, the same as the default width.
            width = static_cast<int>(std::strlen("1600.00%") + 2) * std::max<int>(extent.cx, 1) +
                    2 * kMenuImageWidth + 2;
        }
    }
    OnSize(width);
}

void SetZoomComboText(const char* text, UINT commandId) {
    g_settingZoomText = true;
    for (CZoomComboBoxButton* button : ZoomComboInstances) {
        // A box with the focus is passed over so that a percentage being typed is not overwritten.
        if (button->m_nID != commandId || button->HasFocus() || button->m_hCombo == nullptr ||
            !::IsWindow(button->m_hCombo))
            continue;
        // The idle update writes the box at every pass: a write that changes nothing must not
        // touch it, since clearing a selection empties the box's text, and every repaint that
        // brings is followed by the next idle pass.
        HWND combo = button->m_hCombo;
        const LRESULT found = ::SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(text));
        // "12.50%" selects entry 7 and the box shows it; "133.00%" has no entry, so the selection
        // is cleared first and the text set after it, since clearing would wipe the text.
        const LRESULT wanted = found >= 0 ? found : CB_ERR;
        if (::SendMessage(combo, CB_GETCURSEL, 0, 0) != wanted)
            ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0);
        if (found < 0 && WindowTextOf(combo) != text)
            ::SetWindowText(combo, text);
    }
    // Nothing may leave the function before this line: with the flag still set, NotifyCommand
    // would swallow the user's own choices.
    g_settingZoomText = false;
}

CZoomComboBoxButton* FindActiveZoomCombo(UINT commandId) {
    for (CZoomComboBoxButton* button : ZoomComboInstances)
        if (button->m_nID == commandId && button->HasFocus())
            return button;
    return nullptr;
}

bool TakeZoomFromCombo(UINT commandId, float* zoom) {
    CZoomComboBoxButton* button = FindActiveZoomCombo(commandId);
    if (button == nullptr || button->m_hCombo == nullptr || !::IsWindow(button->m_hCombo))
        return false;
    HWND combo = button->m_hCombo;
    int index = static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0));
    std::string text;
    if (index < 0) {
        text = WindowTextOf(combo);
    } else {
        // ItemText returns an empty text for an entry it cannot read or finds too long; asking for
        // the length here turns that case into 100 percent instead.
        LRESULT length = ::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        text = length >= 0 && static_cast<size_t>(length) < kTextLimit ? ItemText(combo, index)
                                                                       : "100.00";
    }
    double percent = 0;
    if (ParseZoomPercent(text, &percent))
        *zoom = static_cast<float>(percent * 0.01);
    // True even for unreadable text: it says that the request came from a box, not that *zoom
    // changed.
    return true;
}
