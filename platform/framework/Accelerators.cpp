#include "platform/framework/Accelerators.h"

#include "platform/framework/AcceleratorsPrivate.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinResource.h"

namespace {

// Whether the window would carry out the command now: a handler exists and its update does not
// disable it, as a menu item would show it.
class EnabledProbe : public CCmdUI {
public:
    void Enable(BOOL on) override {
        m_enabled = on != FALSE;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(LPCSTR) override {}
    bool m_enabled = true;
};

bool CommandEnabled(HWND window, UINT command) {
    CWnd* target = CWnd::FromHandlePermanent(window);
    if (target == nullptr)
        return true;
    EnabledProbe probe;
    probe.m_nID = command;
    probe.DoUpdate(target, TRUE);
    return probe.m_enabled;
}

// Whether a window between the one with the keyboard's focus and the frame carries out the
// command itself now: a key that stands for several commands serves the focused window first
// (Ctrl+C copies the files while the list has the focus, the picture while the view has it).
bool FocusCarriesOut(HWND focus, HWND frame, UINT command) {
    for (HWND window = focus; window != nullptr && window != frame && ::IsWindow(window);
         window = ::GetParent(window)) {
        CWnd* target = CWnd::FromHandlePermanent(window);
        AFX_CMDHANDLERINFO info = {nullptr, nullptr};
        if (target != nullptr && target->OnCmdMsg(command, CN_COMMAND, nullptr, &info))
            return CommandEnabled(window, command);
        if ((::GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return false;
}

std::string KeyName(UINT key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return std::string(1, static_cast<char>(key));
    if (key >= VK_F1 && key < VK_F1 + 24)
        return "F" + std::to_string(key - VK_F1 + 1);
    switch (key) {
    case VK_DELETE:
        return "Del";
    case VK_INSERT:
        return "Ins";
    case VK_RETURN:
        return "Enter";
    case VK_ESCAPE:
        return "Esc";
    case VK_BACK:
        return "Backspace";
    case VK_SPACE:
        return "Space";
    case VK_TAB:
        return "Tab";
    case VK_PAUSE:
        return "Pause";
    case VK_PRIOR:
        return "PgUp";
    case VK_NEXT:
        return "PgDown";
    case VK_HOME:
        return "Home";
    case VK_END:
        return "End";
    case VK_LEFT:
        return "Left";
    case VK_RIGHT:
        return "Right";
    case VK_UP:
        return "Up";
    case VK_DOWN:
        return "Down";
    }
    return std::string();
}

} // namespace

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name) {
    const auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const ResAcceleratorTable* resource = FindAcceleratorResource(module, id);
    if (resource == nullptr)
        return nullptr;
    auto* table = new AcceleratorObject;
    table->entries.assign(resource->entries, resource->entries + resource->count);
    return table;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    if (table == nullptr)
        return FALSE;
    delete table;
    return TRUE;
}

std::vector<UINT> AcceleratorCommands(HACCEL table, UINT key, bool shift, bool control, bool alt) {
    std::vector<UINT> commands;
    if (table == nullptr)
        return commands;
    for (const ResAccelerator& entry : table->entries) {
        // Only keys by their virtual codes; a character entry would need the character typed.
        if ((entry.flags & RES_ACCEL_VIRTKEY) == 0 || entry.key != key)
            continue;
        if (((entry.flags & RES_ACCEL_SHIFT) != 0) != shift ||
            ((entry.flags & RES_ACCEL_CONTROL) != 0) != control ||
            ((entry.flags & RES_ACCEL_ALT) != 0) != alt)
            continue;
        commands.push_back(entry.command);
    }
    return commands;
}

int TranslateAccelerator(HWND window, HACCEL table, MSG* message) {
    if (table == nullptr || message == nullptr || !IsWindow(window) ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return 0;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    const std::vector<UINT> commands =
        AcceleratorCommands(table, static_cast<UINT>(message->wParam), shift, control, alt);
    if (commands.empty())
        return 0;
    UINT chosen = 0;
    for (UINT command : commands)
        if (FocusCarriesOut(message->hwnd, window, command)) {
            chosen = command;
            break;
        }
    for (UINT command : commands)
        if (chosen == 0 && CommandEnabled(window, command))
            chosen = command;
    // A key of greyed commands is still the table's: Windows sends no command for it and lets no
    // window have it, or the focused list would take Alt+Right as Right.
    if (chosen != 0)
        SendMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 1), 0);
    return 1;
}

std::string AcceleratorText(HACCEL table, UINT command) {
    if (table == nullptr)
        return std::string();
    for (const ResAccelerator& entry : table->entries) {
        if (entry.command != command || (entry.flags & RES_ACCEL_VIRTKEY) == 0)
            continue;
        std::string key = KeyName(entry.key);
        if (key.empty())
            continue;
        std::string text;
        if (entry.flags & RES_ACCEL_CONTROL)
            text += "Ctrl+";
        if (entry.flags & RES_ACCEL_SHIFT)
            text += "Shift+";
        if (entry.flags & RES_ACCEL_ALT)
            text += "Alt+";
        return text + key;
    }
    return std::string();
}
