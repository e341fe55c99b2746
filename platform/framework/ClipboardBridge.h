// The desktop's clipboard behind the program's OLE clipboard, over QClipboard: what the program
// puts there is offered to other programs in the MIME forms of WinOleMime.h, and what another
// program offers is read back as a data object. What another program offers is fetched once
// when first needed after each change of the clipboard and kept; the list of types it offers is
// read once after each change, in an event of its own, and the commands' states are answered from
// it: they are asked at every idle pass, and asking a hung owner each time would freeze the
// window.
//
// A picture the program copies costs the interface thread nothing that grows with it: the
// clipboard holds its DIB as it came, and a task makes the BMP file other programs read and then
// the PNG file; each is offered once made, the BMP first. Until then the clipboard still counts
// as the program's, and the program's own paste reads the DIB; the BMP file is offered even if
// the clipboard changed meanwhile (the program's own emptying told late, a clipboard manager
// filling the emptied clipboard again).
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

    // Makes the forms of the DIB object's picture in the render task; false when no thread can
    // be made.
    [[nodiscard]] bool StartRender(IDataObject* data);
    // On the interface thread, as the render makes each form: offered while the publication is
    // still the last and the clipboard still the program's.
    void OfferBmp(unsigned generation, const QByteArray& bmp);
    void OfferPng(unsigned generation, const QByteArray& png);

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
    bool m_pending = false;        // a picture published whose BMP file is still being made
    QPointer<QMimeData> m_picture; // what the clipboard offers of the last picture published
    CTask m_render;
};

// Makes the application's bridge and installs it as the OLE clipboard's (once);
// RemoveClipboardBridge takes it away again before the application object goes.
void InstallClipboardBridge();
void RemoveClipboardBridge();
