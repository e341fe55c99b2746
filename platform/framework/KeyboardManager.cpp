/*
 * Saves a frame's accelerator table as one binary registry value and restores it from there.
 * SaveState packs the entries into six-byte records; LoadState checks the value, unpacks it and
 * swaps the new table into the frame. Both use the same subkey and record layout, so a change to
 * one must be made in the other. AfxGetKeyboardManager gives null until InitKeyboardManager has
 * run.
 */
#include "platform/framework/KeyboardManager.h"

#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"

#include <string>
#include <vector>

namespace {

constexpr char kKeyboardKey[] = "Keyboard-0";
constexpr char kAcceleratorsValue[] = "Accelerators";
// An entry as saved: flags, a zero byte, then the key and the command as little-endian words,
// the layout of an accelerator entry in memory on the system the settings came from.
constexpr size_t kEntryBytes = 6;
// Limits what LoadState will allocate for a saved value: 4096 * 6 = 24576 bytes. SaveState does
// not apply it.
constexpr size_t kMostEntries = 4096;

// One for the process, as the application is.
CKeyboardManager* g_keyboardManager = nullptr;

std::string KeyboardKeyPath(LPCSTR workspaceKey) {
    return std::string(workspaceKey) + "\\" + kKeyboardKey;
}

} // namespace

BOOL CKeyboardManager::SaveState(LPCSTR workspaceKey, CFrameWnd* frame) {
    if (workspaceKey == nullptr || workspaceKey[0] == '\0' || frame == nullptr ||
        frame->m_hAccelTable == nullptr)
        return FALSE;
    // With no buffer the call gives the number of entries, which sizes the vector for the real
    // copy.
    const int count = CopyAcceleratorTable(frame->m_hAccelTable, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<size_t>(count));
    if (count < 1 || CopyAcceleratorTable(frame->m_hAccelTable, entries.data(), count) != count)
        return FALSE;
    std::vector<BYTE> bytes;
    // Key 0x0141 with command 0x8003 is stored as flags, 0, 41, 01, 03, 80 in hexadecimal.
    bytes.reserve(entries.size() * kEntryBytes);
    for (const ACCEL& e : entries)
        bytes.insert(bytes.end(),
                     {e.fVirt, 0, static_cast<BYTE>(e.key & 0xFF), static_cast<BYTE>(e.key >> 8),
                      static_cast<BYTE>(e.cmd & 0xFF), static_cast<BYTE>(e.cmd >> 8)});
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyboardKeyPath(workspaceKey).c_str(), 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const LONG result = RegSetValueEx(key, kAcceleratorsValue, 0, REG_BINARY, bytes.data(),
                                      static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL CKeyboardManager::LoadState(LPCSTR workspaceKey, CFrameWnd* frame) {
    if (workspaceKey == nullptr || workspaceKey[0] == '\0' || frame == nullptr)
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyboardKeyPath(workspaceKey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    DWORD type = REG_NONE, size = 0;
    std::vector<BYTE> bytes;
    // Asks for type and size first; a value of another type, empty, too long or not made of whole
    // entries leaves bytes empty, which fails below.
    if (RegQueryValueEx(key, kAcceleratorsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size > 0 && size % kEntryBytes == 0 &&
        size <= kMostEntries * kEntryBytes) {
        bytes.resize(size);
        // The value may change between the two queries, so a different size on the second read
        // discards it.
        if (RegQueryValueEx(key, kAcceleratorsValue, nullptr, &type, bytes.data(), &size) !=
                ERROR_SUCCESS ||
            size != bytes.size())
            bytes.clear();
    }
    RegCloseKey(key);
    if (bytes.empty())
        return FALSE;
    std::vector<ACCEL> entries;
    // Byte 1 of each entry is skipped, and the words are rebuilt low byte first: 41, 01 gives
    // 0x0141.
    for (size_t at = 0; at < bytes.size(); at += kEntryBytes) {
        const BYTE flags = bytes[at];
        // A value with flags no table has was not written by this program: keep the table.
        if ((flags & ~(FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT)) != 0)
            return FALSE;
        entries.push_back(ACCEL{flags, static_cast<WORD>(bytes[at + 2] | (bytes[at + 3] << 8)),
                                static_cast<WORD>(bytes[at + 4] | (bytes[at + 5] << 8))});
    }
    HACCEL table = CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
    if (table == nullptr)
        return FALSE;
    // The old table goes only once its replacement exists, so every earlier failure leaves the
    // frame's shortcuts as they were.
    DestroyAcceleratorTable(frame->m_hAccelTable);
    frame->m_hAccelTable = table;
    return TRUE;
}

CKeyboardManager* AfxGetKeyboardManager() {
    return g_keyboardManager;
}

// Calling it again keeps the existing manager and still returns TRUE.
BOOL CWinAppEx::InitKeyboardManager() {
    if (g_keyboardManager == nullptr)
        g_keyboardManager = new CKeyboardManager;
    return TRUE;
}
