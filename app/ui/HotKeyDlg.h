// The capture hot keys: the table of the ten capture commands that can have a system-wide key,
// and the dialog that sets them (command 32898).
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>

struct HotKeyEntry {
    uint32_t command;
    uint32_t modifiers; // MOD_ALT, MOD_CONTROL, MOD_SHIFT
    int32_t key;        // virtual key, -1 for none
};

constexpr int HOT_KEY_COUNT = 10;

// The program's hot keys, registered for the main frame under their command ids; no entry has
// a key until the frame takes them from its shortcuts.
extern HotKeyEntry HotKeyTable[HOT_KEY_COUNT];
// The keys of the dialog's defaults button, in the table's order.
extern const HotKeyEntry DefaultHotKeys[HOT_KEY_COUNT];

class CHotKeyDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CHotKeyDlg(CWnd* parent = nullptr);

    // Runs the dialog on a copy of the table; after OK registers the keys that changed for the
    // owner and takes them into the table. TRUE when any entry changed.
    static BOOL Run(CWnd* owner, HotKeyEntry* table);

    HotKeyEntry m_table[HOT_KEY_COUNT] = {};
    HWND m_hotKeyCtrl = nullptr;
    int m_selected = -1;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSelChange();
    void OnDefaults();
    void OnClearAll();
    // The key the hot-key control holds goes into the selected entry.
    void StoreControlKey();
    void ShowEntry(int index);
};

// The hot-key control's HOTKEYF_ flags of MOD_ modifiers, and back.
BYTE HotKeyFlagsFromModifiers(uint32_t modifiers);
uint32_t ModifiersFromHotKeyFlags(BYTE flags);
