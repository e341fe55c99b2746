/*
 * Turns file drags over a Qt widget into the drop message and handle of the Win32 shell.
 * DragAcceptFiles hangs an event filter on the window's widget; on a drop the filter parses the
 * URI list, packs the paths into a DROPFILES block and sends WM_DROPFILES with it. The receiver
 * reads that block through DragQueryFile and DragQueryPoint and must pass it to DragFinish,
 * because the filter does not touch it after sending. The query functions lock the block only for
 * the length of a call.
 */
#include "platform/framework/DragFiles.h"

#include "platform/framework/WindowSystem.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/WinOleMime.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes the file drags of one widget for its window; a child of the widget, gone with it.
class DropFilesFilter : public QObject {
public:
    explicit DropFilesFilter(QWidget* widget) : QObject(widget) {}

protected:
    // Returns true for drag and drop events even when it ignores them, so the widget's own
    // handlers do not see them.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData() != nullptr && drag->mimeData()->hasFormat(MIME_URI_LIST)) {
                // Copy is forced whatever the source proposes, so the source has no reason to
                // remove its files after the drop.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QMimeData* mime = drop->mimeData();
            if (mime == nullptr || !mime->hasFormat(MIME_URI_LIST)) {
                drop->ignore();
                return true;
            }
            const QByteArray list = mime->data(MIME_URI_LIST);
            std::string paths;
            // A list that names no file of this host drops nothing.
            if (ParseUriList(list.constData(), static_cast<size_t>(list.size()), paths) == 0) {
                drop->ignore();
                return true;
            }
            HGLOBAL block = CreateDropFilesBlock(paths.data(), paths.size());
            if (block == nullptr) {
                drop->ignore();
                return true;
            }
            if (auto* header = static_cast<DROPFILES*>(GlobalLock(block))) {
                const QPoint at = drop->position().toPoint();
                header->pt = POINT{at.x(), at.y()};
                GlobalUnlock(block);
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The window finishes the handle.
            ::SendMessage(WindowFromWidget(widget), WM_DROPFILES, reinterpret_cast<WPARAM>(block),
                          0);
            return true;
        }
        default:
            return false;
        }
    }
};

DropFilesFilter* FilterOf(QWidget* widget) {
    // By its C++ type: the filter has no meta-object of its own for findChild to tell it by.
    for (QObject* child : widget->children())
        if (auto* filter = dynamic_cast<DropFilesFilter*>(child))
            return filter;
    return nullptr;
}

// The names of a drop handle and whether the copy is the caller's to free; null for a bad handle.
struct DropNames {
    // The block stays locked for the life of the object, since the names may lie inside it instead
    // of in an allocated copy.
    explicit DropNames(HDROP drop) : m_drop(drop) {
        const auto* header = static_cast<const DROPFILES*>(GlobalLock(drop));
        if (header != nullptr)
            m_names = GetDropFilesList(header, GlobalSize(drop), &m_allocated);
    }
    ~DropNames() {
        if (m_allocated)
            std::free(m_names);
        if (m_drop != nullptr)
            GlobalUnlock(m_drop);
    }
    DropNames(const DropNames&) = delete;
    DropNames& operator=(const DropNames&) = delete;
    const char* Get() const { return m_names; }

private:
    HDROP m_drop;
    char* m_names = nullptr;
    BOOL m_allocated = FALSE;
};

} // namespace

void DragAcceptFiles(HWND window, BOOL accept) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr)
        return;
    // A widget carries at most one filter, so accepting twice does not send the message twice.
    // Deleting the filter also unhooks it, as the QObject destructor does.
    DropFilesFilter* filter = FilterOf(widget);
    if (accept && filter == nullptr) {
        widget->installEventFilter(new DropFilesFilter(widget));
        widget->setAcceptDrops(true);
    } else if (!accept && filter != nullptr) {
        delete filter;
        widget->setAcceptDrops(false);
    }
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    if (drop == nullptr)
        return 0;
    DropNames names(drop);
    if (names.Get() == nullptr)
        return 0;
    UINT n = 0;
    // Names lie one after another, each with its NUL, and an empty name ends the list: for "/a",
    // "/bc" and the end mark, index 1 gives length 3 and index 0xFFFFFFFF gives 2.
    for (const char* name = names.Get(); *name != '\0'; name += std::strlen(name) + 1, ++n) {
        if (index != 0xFFFFFFFFu && n == index) {
            const size_t length = std::strlen(name);
            if (buffer == nullptr)
                return static_cast<UINT>(length);
            // size counts the NUL too: a name of 5 bytes needs a buffer of 6.
            if (length >= size)
                return 0;
            std::memcpy(buffer, name, length + 1);
            return static_cast<UINT>(length);
        }
    }
    return index == 0xFFFFFFFFu ? n : 0;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    const auto* header =
        drop != nullptr ? static_cast<const DROPFILES*>(GlobalLock(drop)) : nullptr;
    if (header == nullptr || point == nullptr) {
        if (header != nullptr)
            GlobalUnlock(drop);
        return FALSE;
    }
    *point = header->pt;
    // fNC marks a point outside the client area; the point is stored in that case as well.
    const BOOL client = header->fNC ? FALSE : TRUE;
    GlobalUnlock(drop);
    return client;
}

void DragFinish(HDROP drop) {
    if (drop != nullptr)
        GlobalFree(drop);
}
