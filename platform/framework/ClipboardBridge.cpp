#include "platform/framework/ClipboardBridge.h"

#include "platform/framework/QtMime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <memory>

namespace {

bool OnInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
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
    QMimeData* offered = NewQMimeData(mime);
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
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        m_snapshot = offered != nullptr ? ReadableMimeEntries(*offered) : MimeData();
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
