// A Qt widget inside a framework window: the window's client area is the widget's place, and
// the widget goes with the window. The rich-text view and the compiled-help panes show Qt's
// text and tree widgets this way, where the program would host a system control.
#pragma once

#include "platform/framework/WinUser.h"

class QWidget;

// Makes widget a child of window's widget, filling its client area now and after every change
// of the window's size, and shows it. The window owns the widget from then on. Null when the
// window does not exist (the widget is then deleted).
QWidget* HostQtWidget(HWND window, QWidget* widget);
