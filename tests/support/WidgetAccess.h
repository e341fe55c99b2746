// How a test reaches the Qt side of a window: the widget behind a handle, to send it input or
// look at what it shows, and the text conversion to and from Qt. The framework's window-system
// headers include no Qt; a test includes the Qt headers of the classes it works itself.
#pragma once

#include "platform/framework/WindowWidgets.h"
