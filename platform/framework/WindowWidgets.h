// The Qt side of a window as code outside the framework's window system may see it: the widget
// behind a handle, the text conversion between the program's UTF-8 and Qt, and modal runs of Qt
// dialogs. It names the Qt types and includes none of Qt, so a file that works a widget includes
// the Qt headers of the classes it uses itself.
#pragma once

#include "platform/framework/WinUser.h"

#include <string>

class QDialog;
class QString;
class QWidget;
struct ModalRun;

// The window a widget belongs to; null for widgets the framework did not make.
HWND WindowFromWidget(const QWidget* widget);
QWidget* WidgetFromWindow(HWND window);

// Text conversion between the program's UTF-8 and Qt.
QString ToQString(const char* text);
std::string FromQString(const QString& text);

// Runs a Qt dialog modally with the modal hook and the waiting time of framework dialogs:
// IDOK when it was accepted, IDCANCEL when rejected, IDABORT when the waiting time ran out.
int RunQtDialogModal(QDialog* dialog, ModalRun& run);
