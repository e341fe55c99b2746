/*
 * Drives a TWAIN scan through nested states: library loaded, manager open, source open, source
 * enabled. Each open method needs the state below it and each close method refuses while the one
 * above still holds, so the flags must change only after a call succeeds. Once the source is
 * enabled, the message loop has to pass its messages through PreTranslateMessage, where the source
 * announces that pictures are ready or that it wants to close. Transfer then fetches the pictures
 * and sends each to the parent window.
 */
#include "app/ui/TwainScanner.h"

#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinGlobalMemory.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The field is an array passed by reference, so sizeof gives its full size. Longer text is cut,
// and the last byte stays zero as the terminator.
void CopyText(TW_STR32& field, const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// A page's progress in the status bar, in thousandths; Esc there stops the page.
class CStatusBarScanProgress : public CScanTransferProgress {
public:
    void Begin(int64_t total) override {
        m_total = total;
        m_sink.Begin(1000);
    }
    [[nodiscard]] bool Step(int64_t done) override {
        // A page of unknown height creeps towards the end without reaching it.
        const int64_t position =
            m_total > 0 ? done * 1000 / m_total : 1000 - 1000 * kCreep / (kCreep + done);
        // Only a cancel stops the page; when no bar can be shown, the scan goes on.
        return m_sink.Step(static_cast<int32_t>(std::clamp<int64_t>(position, 0, 1000))) !=
               ERR_CANCELLED;
    }
    void End() override { m_sink.End(); }

private:
    static constexpr int64_t kCreep = 4 << 20;
    CStatusBarProgress m_sink;
    int64_t m_total = 0;
};

} // namespace

// Reads the current item of the enumeration the source returned, and answers TWSX_NATIVE whenever
// the container cannot be used. The container is unlocked but not freed; it stays the caller's.
TW_UINT16 TransferMechanismOf(const TW_CAPABILITY& capability) {
    if (capability.ConType != TWON_ENUMERATION || capability.hContainer == nullptr)
        return TWSX_NATIVE;
    const auto* values = static_cast<const TW_ENUMERATION*>(GlobalLock(capability.hContainer));
    if (values == nullptr)
        return TWSX_NATIVE;
    const size_t blockBytes = GlobalSize(capability.hContainer);
    TW_UINT16 mechanism = TWSX_NATIVE;
    // The index comes from the source, so it is checked against both the item count and the real
    // block size. Index 2 needs three 2-byte items, 6 bytes after the header.
    if (blockBytes >= TW_ENUMERATION_HEADER && values->ItemType == TWTY_INT16 &&
        values->CurrentIndex < values->NumItems &&
        (blockBytes - TW_ENUMERATION_HEADER) / 2 > values->CurrentIndex) {
        TW_INT16 item;
        // Copied bytewise because the item list need not be aligned for a 16-bit read.
        std::memcpy(&item, values->ItemList + 2 * size_t{values->CurrentIndex}, sizeof item);
        mechanism = static_cast<TW_UINT16>(item);
    }
    GlobalUnlock(capability.hContainer);
    return mechanism;
}

CTwainScanner::CTwainScanner() {
    m_application.Version.MajorNum = 1;
    m_application.Version.MinorNum = 0;
    m_application.Version.Language = TWLG_USA;
    m_application.Version.Country = TWCY_USA;
    CopyText(m_application.Version.Info, "1.0 release");
    m_application.ProtocolMajor = 1;
    m_application.ProtocolMinor = 8;
    m_application.SupportedGroups = DG_CONTROL_AND_IMAGE;
    CopyText(m_application.Manufacturer, "Tessaro");
    CopyText(m_application.ProductFamily, "Lumeno");
    CopyText(m_application.ProductName, "Orvalix");
}

CTwainScanner::~CTwainScanner() {
    // The library closes whatever is still open when it goes.
    UnloadManager();
}

// Without an entry point every request fails as TWRC_FAILURE, so callers need no test of their
// own.
TW_UINT16 CTwainScanner::Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 type,
                              TW_UINT16 message, TW_MEMREF data) {
    return m_entry != nullptr ? m_entry(&m_application, destination, group, type, message, data)
                              : TWRC_FAILURE;
}

void CTwainScanner::Message(UINT stringId, HWND owner) {
    std::string text;
    AfxLoadString(stringId, text);
    ::MessageBox(owner != nullptr ? owner : m_parent, text.c_str(), AfxGetAppName(),
                 MB_OK | MB_ICONEXCLAMATION);
}

void CTwainScanner::UnloadManager() {
    SetScanTransferProgress(nullptr);
    if (m_library != nullptr)
        FreeSourceManagerLibrary(m_library);
    m_library = nullptr;
    m_entry = nullptr;
    // With the library gone no state above it can remain, so all three flags fall together.
    m_managerOpen = m_sourceOpen = m_sourceEnabled = FALSE;
}

// Leaves either an open manager or nothing loaded: each failure after loading unloads the library
// again. m_parent is set only on success, so messages before that name their owner explicitly.
BOOL CTwainScanner::OpenManager(HWND parent) {
    if (m_managerOpen)
        return TRUE;
    if (m_library == nullptr) {
        m_library = LoadSourceManagerLibrary();
        if (m_library == nullptr) {
            Message(IDS_SCAN_NO_LIBRARY, parent);
            return FALSE;
        }
    }
    m_entry = GetSourceManagerEntry(m_library);
    if (m_entry == nullptr) {
        UnloadManager();
        return FALSE;
    }
    // The manager assigns the identity's Id when it opens, so an old one is cleared first.
    m_application.Id = 0;
    if (const TW_UINT16 opened = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
        opened != TWRC_SUCCESS) {
        // The user who stopped the wait for the manager knows why it did not open.
        if (opened != TWRC_CANCEL)
            Message(IDS_SCAN_MANAGER_NOT_OPENED, parent);
        UnloadManager();
        return FALSE;
    }
    m_parent = parent;
    m_managerOpen = TRUE;
    return TRUE;
}

BOOL CTwainScanner::CloseManager() {
    if (!m_managerOpen)
        return TRUE;
    if (m_sourceOpen)
        return FALSE;
    if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent) != TWRC_SUCCESS) {
        Message(IDS_SCAN_MANAGER_NOT_CLOSED);
        return FALSE;
    }
    UnloadManager();
    return TRUE;
}

BOOL CTwainScanner::SelectSource() {
    if (!m_managerOpen || m_sourceOpen)
        return FALSE;
    // The choice goes into a local first, so cancelling the picker keeps the source chosen
    // earlier.
    TW_IDENTITY chosen = {};
    // Without a default the picker starts on its first device; the answer is not needed.
    (void)Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen);
    if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen) != TWRC_SUCCESS)
        return FALSE;
    m_source = chosen;
    return TRUE;
}

BOOL CTwainScanner::OpenSource() {
    if (!m_managerOpen)
        return FALSE;
    if (m_sourceOpen)
        return TRUE;
    m_source.Id = 0;
    if (const TW_UINT16 opened = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source);
        opened != TWRC_SUCCESS) {
        if (opened != TWRC_CANCEL)
            Message(IDS_SCAN_SOURCE_NOT_OPENED);
        return FALSE;
    }
    m_sourceOpen = TRUE;
    return TRUE;
}

// An enabled source must be disabled first, which Close does; calling this alone then returns
// FALSE without a message.
BOOL CTwainScanner::CloseSource() {
    if (!m_sourceOpen)
        return TRUE;
    if (m_sourceEnabled)
        return FALSE;
    if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source) != TWRC_SUCCESS) {
        Message(IDS_SCAN_SOURCE_NOT_CLOSED);
        return FALSE;
    }
    m_sourceOpen = FALSE;
    return TRUE;
}

BOOL CTwainScanner::EnableSource(BOOL showUi) {
    if (!m_sourceOpen)
        return FALSE;
    if (m_sourceEnabled)
        return TRUE;
    TW_USERINTERFACE ui = {static_cast<TW_BOOL>(showUi ? 1 : 0), 1, m_parent};
    if (Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        Message(IDS_SCAN_SOURCE_NOT_ENABLED);
        return FALSE;
    }
    m_sourceEnabled = TRUE;
    return TRUE;
}

// Steps down one state at a time, and each step runs only if the one above has succeeded. If
// disabling fails, source and manager both stay open and a later call can try again.
void CTwainScanner::Close() {
    if (m_sourceEnabled) {
        TW_USERINTERFACE ui = {0xFF, 0, m_parent};
        if (Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) != TWRC_SUCCESS)
            Message(IDS_SCAN_SOURCE_NOT_DISABLED);
        else
            m_sourceEnabled = FALSE;
    }
    if (m_sourceOpen && !m_sourceEnabled)
        (void)CloseSource(); // its failure has been shown, and keeps the manager open
    if (m_managerOpen && !m_sourceOpen)
        (void)CloseManager();
}

BOOL CTwainScanner::PreTranslateMessage(MSG* message) {
    if (!m_sourceEnabled || message == nullptr)
        return FALSE;
    // The source must not be given events in the middle of a transfer, while the progress bar
    // pumps messages. Its own event is held back and posted again by Transfer; other messages take
    // their normal way.
    if (m_inTransfer) {
        if (message->message != WM_SCAN_SOURCE_EVENT)
            return FALSE;
        m_heldEvent = *message;
        m_eventHeld = true;
        return TRUE;
    }
    TW_EVENT event = {message, MSG_NULL};
    const TW_UINT16 result = Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    switch (event.TWMessage) {
    case MSG_XFERREADY:
        Transfer();
        break;
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
        Close();
        break;
    default:
        break;
    }
    // TWRC_DSEVENT means the source has consumed the message, so the program must not dispatch it
    // as well.
    return result == TWRC_DSEVENT ? TRUE : FALSE;
}

void CTwainScanner::Transfer() {
    m_inTransfer = true;
    TW_CAPABILITY capability = {ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
    TW_UINT16 mechanism = TWSX_NATIVE;
    if (Call(&m_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) == TWRC_SUCCESS &&
        capability.hContainer != nullptr) {
        // The source allocates the container and the application has to free it.
        const GlobalMemoryGuard container(capability.hContainer);
        mechanism = TransferMechanismOf(capability);
    }
    BOOL ok;
    if (mechanism != TWSX_NATIVE) {
        // Only native transfer is carried out here. For any other mechanism the waiting pictures
        // are discarded, and a failure message appears only if that request fails.
        TW_PENDINGXFERS pending = {};
        ok = Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending) == TWRC_SUCCESS;
    } else {
        CStatusBarScanProgress progress;
        SetScanTransferProgress(&progress);
        ok = NativeImageLoop();
        // Cleared before progress goes out of scope, or the registered pointer would outlive it.
        SetScanTransferProgress(nullptr);
    }
    m_inTransfer = false;
    if (!ok)
        Message(IDS_SCAN_TRANSFER_FAILED);
    if (m_eventHeld) {
        // With m_inTransfer already false, the posted event returns through the queue and now
        // reaches the source.
        m_eventHeld = false;
        ::PostMessage(m_heldEvent.hwnd, m_heldEvent.message, m_heldEvent.wParam,
                      m_heldEvent.lParam);
    }
}

BOOL CTwainScanner::NativeImageLoop() {
    UINT frameMessage = UM_SCAN_FIRST_IMAGE;
    for (;;) {
        TW_HANDLE dib = nullptr;
        const TW_UINT16 got = Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        // Holds the picture for this round only, so the parent must take what it needs from the
        // handle during SendMessage.
        const GlobalMemoryGuard picture(dib);
        TW_PENDINGXFERS pending = {};
        // Each fetch must be closed with MSG_ENDXFER, even when it was cancelled, before the next
        // can start; the answer tells how many pictures wait.
        const TW_UINT16 ended =
            Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        bool stop = false;
        if (got == TWRC_XFERDONE) {
            stop = ::SendMessage(m_parent, frameMessage, 0, reinterpret_cast<LPARAM>(dib)) != 0;
            // Changes only after a picture was delivered, so if the first page is cancelled, the
            // next one still arrives as the first image.
            frameMessage = UM_SCAN_NEXT_IMAGE;
        }
        if (got == TWRC_FAILURE || ended == TWRC_FAILURE)
            return FALSE;
        if (stop) {
            // The parent wants no more, but the source still offers some; they are dropped so that
            // it does not stay waiting for a transfer.
            if (pending.Count != 0) {
                TW_PENDINGXFERS reset = {};
                (void)Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &reset);
            }
            return TRUE;
        }
        // Two pages give counts of 1 and then 0, which ends the loop. A cancelled page with others
        // waiting just leads to the next round.
        if (pending.Count == 0)
            return TRUE;
    }
}
