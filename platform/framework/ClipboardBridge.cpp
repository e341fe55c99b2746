#include "platform/framework/ClipboardBridge.h"

#include "platform/framework/QtMime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <memory>

namespace {

bool BridgeOnInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::unique_ptr<CQtClipboardBridge> g_bridge;

} // namespace

CQtClipboardBridge::CQtClipboardBridge() : m_context(std::make_unique<QObject>()) {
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
    m_context.reset();
}

HRESULT CQtClipboardBridge::Publish(IDataObject* data) {
    if (!BridgeOnInterfaceThread())
        return CLIPBRD_E_CANT_OPEN;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (data == nullptr) {
        if (OwnsClipboard())
            clipboard->clear();
        m_published = false;
        return S_OK;
    }
    MimeData mime;
    HRESULT result = ExportDataObjectAsMime(data, &mime);
    if (FAILED(result))
        return result;
    QMimeData* offered = NewQMimeData(mime);
    clipboard->setMimeData(offered); // the clipboard owns it now
    m_published = true;
    m_publishedAt = m_changes;
    return S_OK;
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
    return QGuiApplication::clipboard()->ownsClipboard() ||
                   (m_published && m_changes == m_publishedAt)
               ? TRUE
               : FALSE;
}

void InstallClipboardBridge() {
    if (g_bridge != nullptr || QGuiApplication::instance() == nullptr)
        return;
    g_bridge = std::make_unique<CQtClipboardBridge>();
    SetClipboardBridge(g_bridge.get());
}

void RemoveClipboardBridge() {
    SetClipboardBridge(nullptr);
    g_bridge.reset();
}
