/*
 * Carries drags in both directions between OLE interfaces and Qt events. Outgoing, DoDragDrop
 * exports the data object to MIME, notes both in g_ownDrag and blocks in the drag's event loop.
 * Incoming, RegisterDragDrop hangs a DropTargetFilter on the widget, which gets a data object on
 * enter, keeps it through the moves and lets it go on leave or drop. The two halves meet in
 * DataOfEvent, which recognises a drag of this process by the address of its MIME data.
 */
#include "platform/framework/OleDragDrop.h"
#include "platform/framework/OleDragDropQt.h"

#include "platform/framework/QtMime.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinOleMime.h"

#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace {

constexpr DWORD kMiddleButton = 0x10; // MK_MBUTTON

// The drag this process runs: its MIME data as Qt carries it, and the data object behind it.
struct OwnDrag {
    // Only compared by address; the QDrag owns it.
    const QMimeData* mime = nullptr;
    // Set only while DoDragDrop holds its own reference.
    IDataObject* data = nullptr;
};
OwnDrag g_ownDrag;

// A data object for a drag event: the dragged object itself when the drag is this process's
// own, else one over the MIME types the program reads (a file list, registered formats). One
// reference; null without memory.
IDataObject* DataOfEvent(const QMimeData* mime) {
    if (mime == nullptr)
        return nullptr;
    if (mime == g_ownDrag.mime && g_ownDrag.data != nullptr) {
        // Both ways out hand over one reference, so the caller releases the result without knowing
        // where it came from.
        g_ownDrag.data->AddRef();
        return g_ownDrag.data;
    }
    MimeData entries = ReadableMimeEntries(*mime);
    IDataObject* data = nullptr;
    if (FAILED(CreateMimeDataObject(entries, &data)))
        return nullptr;
    return data;
}

// Hands a widget's drag events to its drop target; a child of the widget, gone with it.
class DropTargetFilter : public QObject {
public:
    DropTargetFilter(QWidget* widget, IDropTarget* target) : QObject(widget), m_target(target) {
        m_target->AddRef();
    }
    // A drag may still be over the widget when the filter goes, so its data object is released
    // here too.
    ~DropTargetFilter() override {
        ReleaseData();
        m_target->Release();
    }

protected:
    // Returning true keeps the four drag events from the widget's own handlers; other events pass
    // through untouched.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            ReleaseData();
            m_data = DataOfEvent(drag->mimeData());
            // Goes in as the effects the drag source allows and comes back as the target's choice.
            DWORD effect = EffectsFromQt(drag->possibleActions());
            if (m_data == nullptr ||
                FAILED(m_target->DragEnter(m_data, KeyState(drag), Point(widget, drag), &effect))) {
                // With m_data null, the moves and the drop that follow are refused without calling
                // the target, and a leave is not reported to it either.
                ReleaseData();
                drag->ignore();
                return true;
            }
            // Accepted whatever the effect, so that the moves that decide it keep coming.
            drag->setDropAction(QtActionFromEffect(effect));
            drag->accept();
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            DWORD effect = EffectsFromQt(drag->possibleActions());
            if (m_data == nullptr ||
                FAILED(m_target->DragOver(KeyState(drag), Point(widget, drag), &effect)))
                effect = DROPEFFECT_NONE;
            Answer(drag, effect);
            return true;
        }
        case QEvent::DragLeave:
            if (m_data != nullptr)
                m_target->DragLeave();
            ReleaseData();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            DWORD effect = EffectsFromQt(drop->possibleActions());
            if (m_data == nullptr ||
                FAILED(m_target->Drop(m_data, KeyState(drop), Point(widget, drop), &effect)))
                effect = DROPEFFECT_NONE;
            // Drop ends the sequence for the target: with m_data cleared, a later leave event
            // would not reach it as DragLeave.
            ReleaseData();
            Answer(drop, effect);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static DWORD KeyState(const QDropEvent* event) {
        return KeyStateFromQt(event->buttons(), event->modifiers());
    }
    static POINTL Point(QWidget* widget, const QDropEvent* event) {
        // Qt gives the position relative to the widget, while a drop target expects screen
        // coordinates.
        QPoint global = widget->mapToGlobal(event->position().toPoint());
        return POINTL{global.x(), global.y()};
    }
    static void Answer(QDropEvent* event, DWORD effect) {
        // The scroll bit only says that the target is scrolling and is no acceptance:
        // DROPEFFECT_SCROLL alone becomes IgnoreAction and refuses the event.
        Qt::DropAction action = QtActionFromEffect(effect & ~DROPEFFECT_SCROLL);
        if (action == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        event->setDropAction(action);
        event->accept();
    }
    void ReleaseData() {
        if (m_data != nullptr)
            m_data->Release();
        m_data = nullptr;
    }

    IDropTarget* m_target;
    // Non-null only between an enter the target took and the leave or drop that ends it.
    IDataObject* m_data = nullptr;
};

// The widget's drop target filter, null when it has none.
DropTargetFilter* FilterOf(QWidget* widget) {
    for (QObject* child : widget->children())
        if (auto* filter = dynamic_cast<DropTargetFilter*>(child))
            return filter;
    return nullptr;
}

} // namespace

// Each button or modifier adds its own bit: the left button with Ctrl gives MK_LBUTTON (1) |
// MK_CONTROL (8) = 9.
DWORD KeyStateFromQt(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    DWORD state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= kMiddleButton;
    if (modifiers & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= MK_CONTROL;
    if (modifiers & Qt::AltModifier)
        state |= MK_ALT;
    return state;
}

DWORD EffectsFromQt(Qt::DropActions actions) {
    DWORD effects = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effects |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effects |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effects |= DROPEFFECT_LINK;
    return effects;
}

Qt::DropActions QtActionsFromEffects(DWORD effects) {
    Qt::DropActions actions = Qt::IgnoreAction;
    if (effects & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (effects & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (effects & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    return actions;
}

// Tests the bits in order of preference, so copy and link together give CopyAction.
Qt::DropAction QtActionFromEffect(DWORD effect) {
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (data == nullptr || source == nullptr || effect == nullptr)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // g_ownDrag has room for one drag, so a second call made from inside the running drag loop is
    // refused.
    if (QGuiApplication::instance() == nullptr || g_ownDrag.data != nullptr)
        return E_UNEXPECTED;
    // Only DRAGDROP_S_CANCEL stops the drag here; any other answer of the source lets it start.
    if (source->QueryContinueDrag(FALSE, KeyStateFromQt(QGuiApplication::mouseButtons(),
                                                        QGuiApplication::keyboardModifiers())) ==
        DRAGDROP_S_CANCEL)
        return DRAGDROP_S_CANCEL;
    MimeData entries;
    HRESULT result = ExportDataObjectAsMime(data, &entries);
    if (FAILED(result))
        return result;
    QMimeData* mime = NewQMimeData(entries);
    // The toolkit deletes the drag itself once it ends. On X11 that is after exec returns: a
    // program the drop went to asks for the data later, which must still be there then.
    auto* drag = new QDrag(QCoreApplication::instance());
    drag->setMimeData(mime); // the drag owns it now
    // exec runs an event loop in which other code may release the object, so a reference is held
    // until it returns.
    data->AddRef();
    // Must be set before exec, since the drag may enter one of this process's own windows at once.
    g_ownDrag = OwnDrag{mime, data};
    Qt::DropActions allowed = QtActionsFromEffects(okEffects);
    Qt::DropAction done = Qt::IgnoreAction;
    {
        ModalRunScope scope(nullptr, [] { QDrag::cancel(); });
        // Proposes a move wherever the source allows one, otherwise a copy.
        done = drag->exec(allowed, (allowed & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction);
    }
    // Forgotten as soon as the loop ends: the MIME data is deleted with the drag, and a later
    // object at the same address must not pass for this one.
    g_ownDrag = OwnDrag{};
    data->Release();
    *effect = EffectsFromQt(done) & okEffects;
    // The mask keeps only effects the caller allowed: a move reported for a copy-only drag gives 2
    // & 1 = 0 and counts as cancelled.
    return *effect != DROPEFFECT_NONE ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
}

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
    if (target == nullptr)
        return E_INVALIDARG;
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr)
        return DRAGDROP_E_INVALIDHWND;
    if (FilterOf(widget) != nullptr)
        return DRAGDROP_E_ALREADYREGISTERED;
    // The widget owns the filter as its parent, so a window that goes without RevokeDragDrop still
    // releases the target.
    auto* filter = new DropTargetFilter(widget, target);
    widget->installEventFilter(filter);
    // Qt sends drag events only to widgets that accept drops.
    widget->setAcceptDrops(true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr)
        return DRAGDROP_E_INVALIDHWND;
    DropTargetFilter* filter = FilterOf(widget);
    if (filter == nullptr)
        return DRAGDROP_E_NOTREGISTERED;
    // Deleting the filter also takes it off the widget's event filters and children and releases
    // the target, so the window can be registered again.
    delete filter;
    widget->setAcceptDrops(false);
    return S_OK;
}
