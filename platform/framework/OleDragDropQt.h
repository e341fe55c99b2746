// The mappings between OLE's key states and effects and Qt's buttons, modifiers and drop
// actions, for the drag events and for their tests.
#pragma once

#include "platform/win32/WinTypes.h"

#include <Qt>

DWORD KeyStateFromQt(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
DWORD EffectsFromQt(Qt::DropActions actions);
Qt::DropActions QtActionsFromEffects(DWORD effects);
// The one action a chosen effect stands for (move before copy before link), Qt::IgnoreAction
// for none.
Qt::DropAction QtActionFromEffect(DWORD effect);
