// Acquiring images from scanners through the scanner source manager (platform/sane): the
// manager and one source are opened, enabled and closed in turn, the source's events come
// through the main frame's message filter, and every page arrives as a packed DIB that the
// frame gets with UM_SCAN_FIRST_IMAGE, then UM_SCAN_NEXT_IMAGE.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/sane/SourceManager.h"

// wParam 0, lParam the packed DIB (HGLOBAL), which the scanner frees after the send; a non-zero
// answer stops the pages still pending.
constexpr UINT UM_SCAN_FIRST_IMAGE = WM_USER + 4;
constexpr UINT UM_SCAN_NEXT_IMAGE = WM_USER + 5;

// The mechanism a source answered for ICAP_XFERMECH: the current item of an enumeration of
// 16-bit items whose index lies inside it and inside its block; anything else counts as native.
TW_UINT16 TransferMechanismOf(const TW_CAPABILITY& capability);

class CTwainScanner {
public:
    CTwainScanner();
    virtual ~CTwainScanner();
    CTwainScanner(const CTwainScanner&) = delete;
    CTwainScanner& operator=(const CTwainScanner&) = delete;

    [[nodiscard]] BOOL OpenManager(HWND parent);
    [[nodiscard]] BOOL CloseManager();
    [[nodiscard]] BOOL SelectSource();
    [[nodiscard]] BOOL OpenSource();
    [[nodiscard]] BOOL CloseSource();
    [[nodiscard]] BOOL EnableSource(BOOL showUi);
    // Disables, closes the source and closes the manager, each step only when the one before
    // left the state that allows it.
    void Close();
    // The source's events while it is enabled: TRUE when the message was the source's.
    BOOL PreTranslateMessage(MSG* message);

    BOOL IsManagerOpen() const { return m_managerOpen; }
    BOOL IsSourceOpen() const { return m_sourceOpen; }
    BOOL IsSourceEnabled() const { return m_sourceEnabled; }

private:
    TW_UINT16 Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                   TW_MEMREF data);
    void Message(UINT stringId, HWND owner = nullptr);
    void UnloadManager();
    void Transfer();
    [[nodiscard]] BOOL NativeImageLoop();

    void* m_library = nullptr;
    TW_IDENTITY m_application = {};
    TW_IDENTITY m_source = {};
    HWND m_parent = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    BOOL m_managerOpen = FALSE;
    BOOL m_sourceOpen = FALSE;
    BOOL m_sourceEnabled = FALSE;
    // Set while the pages of a transfer go to the frame: the source's next event, which the
    // frame's handlers may let through while they report or load, waits for the transfer's end.
    bool m_inTransfer = false;
    bool m_eventHeld = false;
    MSG m_heldEvent = {};
};
