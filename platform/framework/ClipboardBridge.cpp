#include "platform/framework/ClipboardBridge.h"

#include "platform/framework/QtMime.h"
#include "platform/framework/SelectionPieces.h"
#include "platform/framework/ThreadHandOff.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// A form the render task made of what was published: the type and the bytes other programs
// read.
struct MadeForm {
    QString type;
    QByteArray bytes;
};

namespace {

bool BridgeOnInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::unique_ptr<CQtClipboardBridge> g_bridge;

// Forms the render task made, posted to the bridge's context on the interface thread: the first
// of a publication are offered in place of what the clipboard held, later ones are added to that
// offer. Marked handed over, as posted messages are, since the hand-over happens under a lock
// inside Qt that the thread sanitizer cannot see.
class RenderedFormEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    RenderedFormEvent(unsigned generation, bool added, std::vector<MadeForm> forms)
        : QEvent(EventType()), generation(generation), added(added), forms(std::move(forms)) {}
    unsigned generation;
    bool added;
    std::vector<MadeForm> forms;
};

// Any thread; the event is the context's from here.
void PostRenderedForm(QObject* context, unsigned generation, bool added,
                      std::vector<MadeForm> forms) {
    auto* event = new RenderedFormEvent(generation, added, std::move(forms));
    MarkHandedOver(event);
    QCoreApplication::postEvent(context, event);
}

// What the clipboard offers of a publication: the forms as they were made, handed out as they
// are. QMimeData's own store reads a URI list into one URL object a line as it is set, and
// writes them out again each time another program asks: both would be the interface thread's
// work, growing with the list.
class OfferedForms : public QMimeData {
public:
    void Add(std::vector<MadeForm> forms) {
        for (MadeForm& form : forms)
            m_forms.push_back(std::move(form));
    }
    QStringList formats() const override {
        QStringList types;
        for (const MadeForm& form : m_forms)
            types.push_back(form.type);
        return types;
    }
    bool hasFormat(const QString& type) const override { return Find(type) != nullptr; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        const MadeForm* form = Find(type);
        return form != nullptr ? QVariant(form->bytes) : QVariant();
    }

private:
    const MadeForm* Find(const QString& type) const {
        for (const MadeForm& form : m_forms)
            if (form.type == type)
                return &form;
        return nullptr;
    }
    std::vector<MadeForm> m_forms;
};

// Large forms are copied in pieces of this size, the cancel asked between them.
constexpr size_t kCopyPiece = size_t{4} << 20;

// Appends the bytes piece by piece; false once cancelled.
bool AppendInPieces(QByteArray& to, const char* bytes, size_t size, const CancelToken& cancel) {
    for (size_t done = 0; done < size; done += kCopyPiece) {
        if (cancel.IsCancelled())
            return false;
        to.append(bytes + done, static_cast<qsizetype>(std::min(kCopyPiece, size - done)));
    }
    return true;
}

// Lets go of a data object's reference as the scope ends, on whatever thread.
struct DataReference {
    IDataObject* data;
    ~DataReference() { data->Release(); }
};

// The BMP file of the DIB in the block: the file header, then the block's bytes; empty when
// cancelled, out of memory or not a DIB.
QByteArray MakeBmpFile(HGLOBAL block, const CancelToken& cancel) {
    const SIZE_T size = GlobalSize(block);
    const char* dib = size != 0 ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (dib == nullptr)
        return {};
    QByteArray file;
    std::string header;
    try {
        if (BmpFileHeaderOfPackedDib(dib, size, &header)) {
            file.reserve(static_cast<qsizetype>(header.size() + size));
            file.append(header.data(), static_cast<qsizetype>(header.size()));
            if (!AppendInPieces(file, dib, size, cancel))
                file.clear();
        }
    } catch (const std::bad_alloc&) {
        file.clear();
    }
    GlobalUnlock(block);
    if (cancel.IsCancelled() || file.size() != static_cast<qsizetype>(header.size() + size))
        return {};
    return file;
}

// The forms other programs read of a data object that is not a picture (a file list and the
// registered formats that go with it), made from the object where it lies; false when cancelled
// or out of memory.
bool MakeForms(IDataObject* data, const CancelToken& cancel, std::vector<MadeForm>* forms) {
    const std::function<bool()> cancelled = [&cancel] { return cancel.IsCancelled(); };
    MimeData mime;
    if (FAILED(ExportDataObjectAsMime(data, &mime, &cancelled)))
        return false;
    try {
        for (MimeEntry& entry : mime) {
            MadeForm form{QString::fromStdString(entry.type), QByteArray()};
            form.bytes.reserve(static_cast<qsizetype>(entry.bytes.size()));
            if (!AppendInPieces(form.bytes, entry.bytes.data(), entry.bytes.size(), cancel))
                return false;
            entry.bytes = std::string();
            forms->push_back(std::move(form));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

// The bridge's context on the interface thread: the change signal and the posted renewals run in
// it, and the render task's forms come to it.
class CQtClipboardBridge::Context : public QObject {
public:
    explicit Context(CQtClipboardBridge* bridge) : m_bridge(bridge) {}
    bool event(QEvent* event) override {
        // Before the event is read at all: its type is the posting thread's write too.
        MarkReceived(event);
        if (event->type() != RenderedFormEvent::EventType())
            return QObject::event(event);
        auto* made = static_cast<RenderedFormEvent*>(event);
        if (made->added)
            m_bridge->AddForms(made->generation, std::move(made->forms));
        else
            m_bridge->OfferForms(made->generation, std::move(made->forms));
        return true;
    }

private:
    CQtClipboardBridge* m_bridge;
};

CQtClipboardBridge::CQtClipboardBridge() : m_context(std::make_unique<Context>(this)) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, m_context.get(),
                     [this](QClipboard::Mode mode) {
                         if (mode != QClipboard::Clipboard)
                             return;
                         m_stale = true;
                         ++m_changes;
                         // Nothing counts as offered until the new list is read.
                         m_types.clear();
                         PostRenewTypes();
                     });
    PostRenewTypes();
}

void CQtClipboardBridge::PostRenewTypes() {
    if (m_renewPosted)
        return;
    m_renewPosted = true;
    // Not inside the change signal: the toolkit is in the middle of its own clipboard traffic
    // there.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            if (m_renewPosted)
                RenewTypes();
        },
        Qt::QueuedConnection);
}

void CQtClipboardBridge::RenewTypes() {
    m_renewPosted = false;
    m_types.clear();
    if (OwnsClipboard())
        return;
    if (const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        for (const QString& type : offered->formats())
            m_types.push_back(type.toStdString());
}

BOOL CQtClipboardBridge::Offers(CLIPFORMAT format) {
    // A change whose list is still to be read is read now: a menu opened in the same turn of the
    // event loop as another program took the clipboard (a key pressed right after) must see what
    // that program offers, not an empty list.
    if (m_renewPosted && BridgeOnInterfaceThread())
        RenewTypes();
    auto offered = [this](const char* type) {
        for (const std::string& t : m_types)
            if (t == type)
                return true;
        return false;
    };
    if (format == CF_DIB)
        return offered(MIME_IMAGE_BMP) || (offered(MIME_IMAGE_PNG) && HasClipboardImageCodec())
                   ? TRUE
                   : FALSE;
    const std::string type = MimeTypeOfFormat(format);
    return !type.empty() && offered(type.c_str()) ? TRUE : FALSE;
}

CQtClipboardBridge::~CQtClipboardBridge() {
    // The render posts to the context: it ends first.
    m_render.Cancel();
    m_render.Wait();
    m_context.reset();
}

HRESULT CQtClipboardBridge::Publish(IDataObject* data) {
    if (!BridgeOnInterfaceThread())
        return CLIPBRD_E_CANT_OPEN;
    // What a render under way makes is for a publication gone now: it stops, so that this
    // publication's render does not wait for it.
    ++m_generation;
    m_render.Cancel();
    m_offered.clear();
    if (data == nullptr) {
        if (OwnsClipboard())
            QGuiApplication::clipboard()->clear();
        m_published = false;
        m_pending = false;
        return S_OK;
    }
    m_pending = false;
    if (!StartRender(data))
        return E_OUTOFMEMORY;
    m_published = true;
    m_pending = true;
    m_publishedAt = m_changes;
    return S_OK;
}

bool CQtClipboardBridge::StartRender(IDataObject* data) {
    const unsigned generation = m_generation;
    QObject* context = m_context.get();
    data->AddRef();
    auto work = [data, generation, context](const CancelToken& cancel, CProgressSink*) -> uint32_t {
        const DataReference reference{data};
        const HGLOBAL block = DibBlockOf(data);
        if (block == nullptr) {
            std::vector<MadeForm> forms;
            if (!MakeForms(data, cancel, &forms))
                return ERROR_CANCELLED;
            PostRenderedForm(context, generation, false, std::move(forms));
            return 0;
        }
        QByteArray bmp = MakeBmpFile(block, cancel);
        if (bmp.isEmpty())
            return ERROR_CANCELLED;
        std::vector<MadeForm> forms;
        forms.push_back({QString::fromLatin1(MIME_IMAGE_BMP), std::move(bmp)});
        PostRenderedForm(context, generation, false, std::move(forms));
        if (!HasClipboardImageCodec())
            return 0;
        std::string png;
        const std::function<bool()> cancelled = [&cancel] { return cancel.IsCancelled(); };
        if (!EncodeClipboardPng(block, &png, &cancelled))
            return ERROR_CANCELLED;
        QByteArray made;
        try {
            made = QByteArray(png.data(), static_cast<qsizetype>(png.size()));
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        png = std::string();
        forms.clear();
        forms.push_back({QString::fromLatin1(MIME_IMAGE_PNG), std::move(made)});
        PostRenderedForm(context, generation, true, std::move(forms));
        return 0;
    };
    TaskStart start;
    start.name = "orvx-clipboard";
    if (m_render.Start(start, std::move(work)))
        return true;
    data->Release();
    return false;
}

void CQtClipboardBridge::OfferForms(unsigned generation, std::vector<MadeForm> forms) {
    // A publication since has the clipboard. A change seen meanwhile does not stop the offer:
    // the desktop tells of the program's own emptying late, and a clipboard manager fills an
    // emptied clipboard again with what it held before the user's copy.
    if (generation != m_generation || !m_pending)
        return;
    auto* offered = new OfferedForms;
    offered->Add(std::move(forms));
    m_offered = offered;
    QGuiApplication::clipboard()->setMimeData(offered); // the clipboard owns it now
    m_pending = false;
    m_publishedAt = m_changes;
}

void CQtClipboardBridge::AddForms(unsigned generation, std::vector<MadeForm> forms) {
    if (generation != m_generation || m_offered.isNull())
        return;
    // Other programs see them in the next list of types they ask for.
    static_cast<OfferedForms*>(m_offered.data())->Add(std::move(forms));
}

HRESULT CQtClipboardBridge::Fetch(IDataObject** data) {
    if (data == nullptr)
        return E_INVALIDARG;
    *data = nullptr;
    if (!BridgeOnInterfaceThread())
        return CLIPBRD_E_CANT_OPEN;
    if (m_stale) {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        m_snapshot = offered != nullptr ? ReadableMimeEntries(*offered) : MimeData();
        m_stale = false;
    }
    if (m_snapshot.empty())
        return E_FAIL;
    return CreateMimeDataObject(m_snapshot, data);
}

BOOL CQtClipboardBridge::OwnsClipboard() {
    if (!BridgeOnInterfaceThread())
        return FALSE;
    // Platforms that cannot tell ownership (offscreen) still report each change: with none
    // since the publication, the clipboard still holds it.
    return m_pending || QGuiApplication::clipboard()->ownsClipboard() ||
                   (m_published && m_changes == m_publishedAt)
               ? TRUE
               : FALSE;
}

void InstallClipboardBridge() {
    if (g_bridge != nullptr || QGuiApplication::instance() == nullptr)
        return;
    g_bridge = std::make_unique<CQtClipboardBridge>();
    SetClipboardBridge(g_bridge.get());
    InstallSelectionPieces();
}

void RemoveClipboardBridge() {
    SetClipboardBridge(nullptr);
    g_bridge.reset();
}
