// The desktop's clipboard behind the program's OLE clipboard, over QClipboard: what the program
// puts there is offered to other programs in the MIME forms of WinOleMime.h, and what another
// program offers is read back as a data object. What another program offers is fetched once
// when first needed after each change of the clipboard and kept; the list of types it offers is
// read once after each change, in an event of its own, and the commands' states are answered from
// it: they are asked at every idle pass, and asking a hung owner each time would freeze the
// window.
//
// What the program copies costs the interface thread nothing that grows with it: the clipboard
// holds the data object as it came, and a task makes the forms other programs read (the URI
// lists of a file list; the BMP file of a picture and then its PNG file), each offered once made.
// Until then the clipboard still counts as the program's, and the program's own paste reads the
// data object; the forms are offered even if the clipboard changed meanwhile (the program's own
// emptying told late, a clipboard manager filling the emptied clipboard again). A publication
// cancels the making of the one before.
#pragma once

#include "platform/framework/TaskService.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <QByteArray>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QMimeData;
class QObject;
struct MadeForm;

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

    // Any thread may ask.
    unsigned Changes() const override { return m_changes.load(std::memory_order_relaxed); }

private:
    class Context;

    // Makes the forms of the data object in the render task; false when no thread can be made.
    [[nodiscard]] bool StartRender(IDataObject* data);
    // On the interface thread, as the render makes them: the first forms are offered in place of
    // what the clipboard held while the publication is still the last; later ones are added to
    // that offer.
    void OfferForms(unsigned generation, std::vector<MadeForm> forms);
    void AddForms(unsigned generation, std::vector<MadeForm> forms);

    // Reads the offered types again; posted after each change.
    void RenewTypes();
    void PostRenewTypes();

    // The change signal and the posted renewals run in its context: none outlives the bridge.
    std::unique_ptr<Context> m_context;
    std::vector<std::string> m_types;
    bool m_renewPosted = false;
    MimeData m_snapshot;
    bool m_stale = true;
    bool m_published = false;
    unsigned m_publishedAt = 0; // the change count right after the publication
    std::atomic<unsigned> m_changes = 0;
    unsigned m_generation = 0;     // counts the publications, so that a late render is let go
    bool m_pending = false;        // a publication whose first forms are still being made
    QPointer<QMimeData> m_offered; // what the clipboard offers of the last publication
    CTask m_render;
};

// Makes the application's bridge and installs it as the OLE clipboard's (once);
// RemoveClipboardBridge takes it away again before the application object goes.
void InstallClipboardBridge();
void RemoveClipboardBridge();
