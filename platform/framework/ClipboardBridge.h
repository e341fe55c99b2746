// The desktop's clipboard behind the program's OLE clipboard, over QClipboard: what the program
// puts there is offered to other programs in the MIME forms of WinOleMime.h, and what another
// program offers is read back as a data object. What another program offers is fetched once
// when first needed after each change of the clipboard and kept; the list of types it offers is
// read once after each change, in an event of its own, and the commands' states are answered from
// it: they are asked at every idle pass, and asking a hung owner each time would freeze the
// window.
#pragma once

#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <memory>
#include <string>
#include <vector>

class QObject;

class CQtClipboardBridge : public IClipboardBridge {
public:
    // Needs the application object; used on the user-interface thread.
    CQtClipboardBridge();
    ~CQtClipboardBridge();
    CQtClipboardBridge(const CQtClipboardBridge&) = delete;
    CQtClipboardBridge& operator=(const CQtClipboardBridge&) = delete;

    HRESULT Publish(IDataObject* data) override;
    // CLIPBRD_E_CANT_OPEN off the user-interface thread, E_FAIL when the clipboard holds no
    // file list or registered format.
    HRESULT Fetch(IDataObject** data) override;
    BOOL OwnsClipboard() override;
    BOOL Offers(CLIPFORMAT format) override;

    // How many times the clipboard has changed since the bridge was made.
    unsigned Changes() const { return m_changes; }

private:
    // Reads the offered types again; posted after each change.
    void RenewTypes();
    void PostRenewTypes();

    // The change signal and the posted renewals run in its context: none outlives the bridge.
    std::unique_ptr<QObject> m_context;
    std::vector<std::string> m_types;
    bool m_renewPosted = false;
    MimeData m_snapshot;
    bool m_stale = true;
    bool m_published = false;
    unsigned m_publishedAt = 0; // the change count right after the publication
    unsigned m_changes = 0;
};

// Makes the application's bridge and installs it as the OLE clipboard's (once);
// RemoveClipboardBridge takes it away again before the application object goes.
void InstallClipboardBridge();
void RemoveClipboardBridge();
