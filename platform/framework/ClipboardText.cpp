// The clipboard's plain text, for the controls' cut, copy and paste.

#include "platform/framework/WindowSystemPrivate.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

// FALSE leaves *text as it was. TRUE means that the clipboard reported a text form, and the old
// contents of *text are then replaced.
BOOL GetClipboardText(std::string* text) {
    if (text == nullptr || QApplication::instance() == nullptr)
        return FALSE;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return FALSE;
    *text = FromQString(data->text());
    return TRUE;
}

// setText gives no result, so TRUE only says that an application object existed.
BOOL SetClipboardText(const char* text) {
    if (QApplication::instance() == nullptr)
        return FALSE;
    QGuiApplication::clipboard()->setText(ToQString(text));
    return TRUE;
}
