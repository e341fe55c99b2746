#include "platform/framework/ClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <cstring>
#include <memory>

namespace {

bool OnInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The types the program reads of another program's clipboard; other types (a large image, say)
// are never fetched.
bool WantedType(const QString& type) {
    std::string name = type.toStdString();
    return name == MIME_URI_LIST || name == MIME_GNOME_COPIED_FILES ||
           name == MIME_KDE_CUT_SELECTION ||
           name.compare(0, std::strlen(MIME_REGISTERED_FORMAT_PREFIX),
                        MIME_REGISTERED_FORMAT_PREFIX) == 0;
}

std::unique_ptr<CQtClipboardBridge> g_bridge;

} // namespace

CQtClipboardBridge::CQtClipboardBridge() {
    m_connection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed,
                                    [this](QClipboard::Mode mode) {
                                        if (mode != QClipboard::Clipboard)
                                            return;
                                        m_stale = true;
                                        ++m_changes;
                                    });
}

CQtClipboardBridge::~CQtClipboardBridge() {
    QObject::disconnect(m_connection);
}

HRESULT CQtClipboardBridge::Publish(IDataObject* data) {
    if (!OnInterfaceThread())
        return CLIPBRD_E_CANT_OPEN;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (data == nullptr) {
        if (clipboard->ownsClipboard())
            clipboard->clear();
        return S_OK;
    }
    MimeData mime;
    HRESULT result = ExportDataObjectAsMime(data, &mime);
    if (FAILED(result))
        return result;
    auto* offered = new QMimeData;
    for (const MimeEntry& entry : mime)
        offered->setData(
            QString::fromStdString(entry.type),
            QByteArray(entry.bytes.data(), static_cast<qsizetype>(entry.bytes.size())));
    clipboard->setMimeData(offered); // the clipboard owns it now
    return S_OK;
}

HRESULT CQtClipboardBridge::Fetch(IDataObject** data) {
    if (data == nullptr)
        return E_INVALIDARG;
    *data = nullptr;
    if (!OnInterfaceThread())
        return CLIPBRD_E_CANT_OPEN;
    if (m_stale) {
        m_snapshot.clear();
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (offered != nullptr)
            for (const QString& type : offered->formats())
                if (WantedType(type)) {
                    QByteArray bytes = offered->data(type);
                    m_snapshot.push_back(MimeEntry{
                        type.toStdString(),
                        std::string(bytes.constData(), static_cast<size_t>(bytes.size()))});
                }
        m_stale = false;
    }
    if (m_snapshot.empty())
        return E_FAIL;
    return CreateMimeDataObject(m_snapshot, data);
}

BOOL CQtClipboardBridge::OwnsClipboard() {
    if (!OnInterfaceThread())
        return FALSE;
    return QGuiApplication::clipboard()->ownsClipboard() ? TRUE : FALSE;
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
