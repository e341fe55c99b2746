/*
 * Edits the capture hot keys in a copy of the caller's table and, after OK, brings the registered
 * keys into line with it. Choosing a command stores the key control's content in the entry being
 * left and shows the new one; OK stores the last. Run then compares copy and table entry by entry,
 * and writes to the table what was registered or released. A key of -1 means no hot key.
 */
#include "app/ui/HotKeyDlg.h"

#include "platform/framework/HotKeyCtrl.h"
#include "platform/framework/HotKeys.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <string>

// Row order matters: the same index picks the row here, in DefaultHotKeys, in the dialog's copy
// and among the strings from IDS_HOTKEY_COMMAND_FIRST on.
HotKeyEntry HotKeyTable[HOT_KEY_COUNT] = {
    {ID_CAPTURE_SCREEN, 0, -1},      {ID_CAPTURE_WINDOW, 0, -1},    {ID_CAPTURE_CLIENT, 0, -1},
    {ID_CAPTURE_PICK_WINDOW, 0, -1}, {ID_CAPTURE_RECTANGLE, 0, -1}, {ID_CAPTURE_ELLIPSE, 0, -1},
    {ID_CAPTURE_FREEHAND, 0, -1},    {ID_CAPTURE_LAST_AREA, 0, -1}, {ID_CAPTURE_COLOR, 0, -1},
    {ID_CAPTURE_CURSOR, 0, -1},
};

namespace {
constexpr int32_t kF5 = VK_F1 + 4, kF6 = VK_F1 + 5;
} // namespace

const HotKeyEntry DefaultHotKeys[HOT_KEY_COUNT] = {
    {ID_CAPTURE_SCREEN, MOD_CONTROL, '1'},    {ID_CAPTURE_WINDOW, MOD_CONTROL, '2'},
    {ID_CAPTURE_CLIENT, MOD_CONTROL, '3'},    {ID_CAPTURE_PICK_WINDOW, MOD_CONTROL, '4'},
    {ID_CAPTURE_RECTANGLE, MOD_CONTROL, '5'}, {ID_CAPTURE_ELLIPSE, MOD_CONTROL, '6'},
    {ID_CAPTURE_FREEHAND, MOD_CONTROL, '7'},  {ID_CAPTURE_LAST_AREA, 0, kF5},
    {ID_CAPTURE_COLOR, MOD_CONTROL, '8'},     {ID_CAPTURE_CURSOR, 0, kF6},
};

// The key control and RegisterHotKey number the modifiers differently, so the bits can't be
// copied: Ctrl+Alt is 3 as MOD_ values but 6 as HOTKEYF_ flags. Other modifiers are dropped.
BYTE HotKeyFlagsFromModifiers(uint32_t modifiers) {
    BYTE flags = 0;
    if (modifiers & MOD_ALT)
        flags |= HOTKEYF_ALT;
    if (modifiers & MOD_CONTROL)
        flags |= HOTKEYF_CONTROL;
    if (modifiers & MOD_SHIFT)
        flags |= HOTKEYF_SHIFT;
    return flags;
}

uint32_t ModifiersFromHotKeyFlags(BYTE flags) {
    uint32_t modifiers = 0;
    if (flags & HOTKEYF_SHIFT)
        modifiers |= MOD_SHIFT;
    if (flags & HOTKEYF_CONTROL)
        modifiers |= MOD_CONTROL;
    if (flags & HOTKEYF_ALT)
        modifiers |= MOD_ALT;
    return modifiers;
}

BEGIN_MESSAGE_MAP(CHotKeyDlg, CDialog)
ON_BN_CLICKED(IDC_HOT_KEY_DEFAULTS, OnDefaults)
ON_BN_CLICKED(IDC_HOT_KEY_CLEAR, OnClearAll)
ON_LBN_SELCHANGE(IDC_HOT_KEY_COMMANDS, OnSelChange)
END_MESSAGE_MAP()

CHotKeyDlg::CHotKeyDlg(CWnd* parent) : CDialog(IDD_HOT_KEYS, parent) {}

// TRUE only when an entry of the table changed. A cancelled dialog, or a refused key whose old one
// was taken back, leaves the table as it was.
BOOL CHotKeyDlg::Run(CWnd* owner, HotKeyEntry* table) {
    if (owner == nullptr || table == nullptr)
        return FALSE;
    CHotKeyDlg dialog(owner);
    std::copy(table, table + HOT_KEY_COUNT, dialog.m_table);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    BOOL changed = FALSE;
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        const HotKeyEntry& wanted = dialog.m_table[i];
        HotKeyEntry& entry = table[i];
        // The command is also the hot key's id, the one WM_HOTKEY reports back.
        const int id = static_cast<int>(entry.command);
        if (wanted.key != -1) {
            if (wanted.modifiers == entry.modifiers && wanted.key == entry.key)
                continue;
            // The old key is released first, so that it does not stay grabbed beside the new
            // one, and taken back when the new key is refused.
            const bool hadKey = entry.key != -1;
            if (hadKey)
                UnregisterHotKey(owner->m_hWnd, id);
            if (RegisterHotKey(owner->m_hWnd, id, wanted.modifiers,
                               static_cast<UINT>(wanted.key))) {
                // The entry is written only once the key is registered; until then it still holds
                // the old key for the fallback below.
                entry.modifiers = wanted.modifiers;
                entry.key = wanted.key;
                changed = TRUE;
            } else if (hadKey && !RegisterHotKey(owner->m_hWnd, id, entry.modifiers,
                                                 static_cast<UINT>(entry.key))) {
                // Another program took the old key in between: the entry is left without one.
                entry.key = -1;
                changed = TRUE;
            }
        } else if (entry.key != -1) {
            UnregisterHotKey(owner->m_hWnd, id);
            entry.key = -1;
            changed = TRUE;
        }
    }
    return changed;
}

BOOL CHotKeyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, IDC_HOT_KEY_COMMANDS);
    m_hotKeyCtrl = ::GetDlgItem(m_hWnd, IDC_HOT_KEY_EDIT);
    if (list == nullptr || m_hotKeyCtrl == nullptr) {
        // DoModal then returns something other than IDOK, and Run leaves the table alone.
        EndDialog(-1);
        return TRUE;
    }
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        std::string name;
        if (!AfxLoadString(IDS_HOTKEY_COMMAND_FIRST + static_cast<UINT>(i), name) ||
            ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())) < 0) {
            EndDialog(-1);
            return TRUE;
        }
    }
    return TRUE;
}

// Takes the control's key into the selected entry. The low byte is the key and the high byte the
// flags: 0x0231 gives '1' with MOD_CONTROL. An empty control clears the key.
void CHotKeyDlg::StoreControlKey() {
    if (m_selected < 0 || m_selected >= HOT_KEY_COUNT || m_hotKeyCtrl == nullptr)
        return;
    const auto value = static_cast<WORD>(::SendMessage(m_hotKeyCtrl, HKM_GETHOTKEY, 0, 0));
    HotKeyEntry& entry = m_table[m_selected];
    const BYTE key = static_cast<BYTE>(value & 0xFF);
    if (key != 0) {
        entry.key = key;
        entry.modifiers = ModifiersFromHotKeyFlags(static_cast<BYTE>(value >> 8));
    } else {
        entry.key = -1;
    }
}

// An index outside the table, such as -1 for no selection, or an entry without a key empties the
// control.
void CHotKeyDlg::ShowEntry(int index) {
    if (m_hotKeyCtrl == nullptr)
        return;
    WPARAM value = 0;
    if (index >= 0 && index < HOT_KEY_COUNT && m_table[index].key != -1)
        value = static_cast<WPARAM>(m_table[index].key & 0xFF) |
                (static_cast<WPARAM>(HotKeyFlagsFromModifiers(m_table[index].modifiers)) << 8);
    ::SendMessage(m_hotKeyCtrl, HKM_SETHOTKEY, value, 0);
}

void CHotKeyDlg::OnSelChange() {
    // Must come before m_selected moves on, or the key would land in the newly chosen entry.
    StoreControlKey();
    m_selected =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_HOT_KEY_COMMANDS, LB_GETCURSEL, 0, 0));
    ShowEntry(m_selected);
}

void CHotKeyDlg::OnDefaults() {
    std::copy(DefaultHotKeys, DefaultHotKeys + HOT_KEY_COUNT, m_table);
    // The control must be refreshed too: the next StoreControlKey would otherwise write its old
    // key over the default.
    ShowEntry(m_selected);
}

void CHotKeyDlg::OnClearAll() {
    for (HotKeyEntry& entry : m_table)
        entry.key = -1;
    ShowEntry(m_selected);
}

void CHotKeyDlg::OnOK() {
    // The entry edited last has seen no selection change since, so its key is still only in the
    // control.
    StoreControlKey();
    CDialog::OnOK();
}
