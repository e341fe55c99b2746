// Letting waiting window messages through while the user-interface thread does long work that a
// window of its own can cancel (the print job's abort dialog).
#pragma once

#include "platform/win32/WinTypes.h"

// Dispatches the messages waiting now, input included. FALSE when the application is ending.
BOOL AfxPumpWaitingMessages();
