/*
 * Notes Esc presses that reach a QMenu through an event filter on the whole application, in place
 * as long as the watch lives. The flag is never reset, so a watch used for a second menu would
 * still report the first one's Esc.
 */
#include "platform/framework/PopupMenuWatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

class CPopupMenuWatch::Filter : public QObject {
public:
    bool escape = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            qobject_cast<QMenu*>(object) != nullptr)
            escape = true;
        // Never swallows the key, so the menu still gets it.
        return false;
    }
};

CPopupMenuWatch::CPopupMenuWatch() : m_filter(std::make_unique<Filter>()) {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(m_filter.get());
}

CPopupMenuWatch::~CPopupMenuWatch() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(m_filter.get());
}

BOOL CPopupMenuWatch::ClosedWithEscape() const {
    return m_filter->escape ? TRUE : FALSE;
}
