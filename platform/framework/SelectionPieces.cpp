/*
 * Takes over large clipboard requests of other X clients before the toolkit sees them and hands
 * the data out piece by piece. A selection request that passes the checks gets an INCR property
 * and a notify, and joins the list of running transfers; from then on each deletion of the
 * property by the requestor brings the next write, down to an empty one that ends the transfer. A
 * timer drops transfers that have stopped moving. Returning true from the filter keeps the toolkit
 * from answering as well, false leaves the event to it.
 */
#include "platform/framework/SelectionPieces.h"

#include "platform/framework/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

namespace {

// A transfer to one other program's window: the form's bytes (shared with the clipboard's
// offer), where it has got to, and when it last moved.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    // Holds its own reference to the data, so a transfer can finish with the same bytes after the
    // clipboard has been given something else.
    QByteArray bytes;
    // Bytes already written, at most bytes.size(); once it equals that, the next write is the
    // empty one.
    size_t sent = 0;
    QElapsedTimer moved;
};

// A transfer whose requestor stops taking pieces (it ended, or hung) is given up after this.
constexpr qint64 kTransferTimeoutMs = 5000;

class PiecesFilter : public QAbstractNativeEventFilter {
public:
    explicit PiecesFilter(xcb_connection_t* connection)
        : m_connection(connection), m_clipboard(QtXAtom(connection, "CLIPBOARD")),
          m_incr(QtXAtom(connection, "INCR")) {
        // Set up but not started: OnRequest starts it with the first transfer. Looking once a
        // second, it drops a stalled transfer about five to six seconds after its last write.
        m_sweep.setInterval(1000);
        QObject::connect(&m_sweep, &QTimer::timeout, [this] { Sweep(); });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks events another client sent with SendEvent; without the mask those
        // would match neither kind below.
        const uint8_t kind = event->response_type & 0x7F;
        try {
            if (kind == XCB_SELECTION_REQUEST)
                return OnRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            if (kind == XCB_PROPERTY_NOTIFY && !m_transfers.empty())
                return OnProperty(*reinterpret_cast<xcb_property_notify_event_t*>(event));
        } catch (const std::bad_alloc&) {
            // The toolkit answers what could not be taken here.
        }
        return false;
    }

private:
    bool OnRequest(const xcb_selection_request_event_t& request) {
        if (request.selection != m_clipboard || request.property == XCB_ATOM_NONE ||
            request.target == XCB_ATOM_NONE)
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr || !clipboard->ownsClipboard())
            return false;
        const QMimeData* offered = clipboard->mimeData(QClipboard::Clipboard);
        if (offered == nullptr)
            return false;
        const QString format = TargetName(request.target);
        // The target's name must itself be one of the offered formats; a target the toolkit
        // converts under another name falls through to it.
        if (format.isEmpty() || !offered->formats().contains(format))
            return false;
        const QByteArray bytes = offered->data(format);
        // A form of 1048576 bytes goes in pieces; with one byte fewer it stays with the toolkit.
        if (static_cast<size_t>(bytes.size()) < kSelectionPieceThreshold)
            return false;
        // A new request from the same window for the same property replaces the old one.
        Drop(request.requestor, request.property);
        // Property changes on the requestor's window must be selected before the property is
        // written and the notify sent: a deletion that came earlier would go unreported, and the
        // transfer would wait for it until swept away.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
        // The INCR property carries one 32-bit number, which the protocol takes as a lower bound
        // of the size, so a larger size cut to UINT32_MAX still holds.
        const uint32_t size = static_cast<uint32_t>(std::min<qsizetype>(bytes.size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor,
                            request.property, m_incr, 32, 1, &size);
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(m_connection);
        // No data has gone out yet: the first piece waits for the requestor to delete the INCR
        // property.
        Transfer transfer{request.requestor, request.property, request.target, bytes, 0, {}};
        transfer.moved.start();
        m_transfers.push_back(std::move(transfer));
        if (!m_sweep.isActive())
            m_sweep.start();
        return true;
    }

    // The requestor deleted the property: it has read the last piece and wants the next.
    bool OnProperty(const xcb_property_notify_event_t& change) {
        // The filter's own writes are reported here too, as new values; taking one for a deletion
        // would overwrite a piece before it was read.
        if (change.state != XCB_PROPERTY_DELETE)
            return false;
        for (auto transfer = m_transfers.begin(); transfer != m_transfers.end(); ++transfer) {
            if (transfer->requestor != change.window || transfer->property != change.atom)
                continue;
            const size_t total = static_cast<size_t>(transfer->bytes.size());
            // A form of 1048676 bytes gives four pieces of 262144, one of 100, and then 0, as sent
            // has reached the total.
            const size_t piece = std::min(kSelectionPiece, total - transfer->sent);
            // The last write is empty: the requestor's sign that the form is whole.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer->requestor,
                                transfer->property, transfer->type, 8, static_cast<uint32_t>(piece),
                                transfer->bytes.constData() + transfer->sent);
            xcb_flush(m_connection);
            transfer->sent += piece;
            transfer->moved.restart();
            if (piece == 0) {
                // Copied out first, as erasing the transfer invalidates the iterator.
                const xcb_window_t requestor = transfer->requestor;
                m_transfers.erase(transfer);
                // Nothing more comes from this window, unless another of its transfers runs.
                if (std::none_of(
                        m_transfers.begin(), m_transfers.end(),
                        [&](const Transfer& other) { return other.requestor == requestor; })) {
                    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                    xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &none);
                    xcb_flush(m_connection);
                }
            }
            return true;
        }
        return false;
    }

    // The target's name, asked of the server once for each target: every request of another
    // program comes here, the toolkit's small ones too.
    QString TargetName(xcb_atom_t target) {
        const auto known = m_names.find(target);
        if (known != m_names.end())
            return known->second;
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, target), nullptr);
        // Without a reply the name stays empty, which OnRequest refuses, and it is not remembered,
        // so the next request for the target asks the server again. The name in a reply has no
        // terminating zero, hence the explicit length.
        QString name;
        if (reply != nullptr)
            name = QString::fromLatin1(xcb_get_atom_name_name(reply),
                                       xcb_get_atom_name_name_length(reply));
        std::free(reply);
        if (reply != nullptr)
            m_names.emplace(target, name);
        return name;
    }

    // Keeps requestor and property a unique pair in the list, which lets OnProperty stop at its
    // first match.
    void Drop(xcb_window_t requestor, xcb_atom_t property) {
        m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                                         [&](const Transfer& transfer) {
                                             return transfer.requestor == requestor &&
                                                    transfer.property == property;
                                         }),
                          m_transfers.end());
    }

    // The time counts from the last write, not from the start, so a slow but steady reader may
    // take as long as it needs. The timer is stopped here alone: after a transfer ends normally it
    // runs on until a tick finds the list empty.
    void Sweep() {
        m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                                         [](const Transfer& transfer) {
                                             return transfer.moved.elapsed() > kTransferTimeoutMs;
                                         }),
                          m_transfers.end());
        if (m_transfers.empty())
            m_sweep.stop();
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_clipboard;
    xcb_atom_t m_incr;
    std::vector<Transfer> m_transfers;
    std::map<xcb_atom_t, QString> m_names;
    QTimer m_sweep;
};

} // namespace

void InstallSelectionPieces() {
    static PiecesFilter* installed = nullptr;
    // A call made before the application object or the X connection exists leaves installed null,
    // so a later call can still do the work.
    if (installed != nullptr || QCoreApplication::instance() == nullptr)
        return;
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr)
        return;
    // Kept for the process, as the hot keys' filter is: the application's end leaves it.
    installed = new PiecesFilter(connection);
    QCoreApplication::instance()->installNativeEventFilter(installed);
}
