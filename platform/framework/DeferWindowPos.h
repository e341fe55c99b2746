// Deferred window positioning: a layout collects the moves of several windows and carries them
// out together, so that no window is painted in a half-finished arrangement.
#pragma once

#include "platform/framework/WinUser.h"

// An open batch of moves; null is the failure value, as the calls below answer it.
struct DeferredWindowMoves;
using HDWP = DeferredWindowMoves*;

// A new batch with room for count moves (it grows past that). Null without memory.
HDWP BeginDeferWindowPos(int count);
// Adds a move with SetWindowPos's arguments. Answers the batch, or null after freeing it when the
// window is not one or memory ran out, so that the caller's EndDeferWindowPos is skipped as on the
// system.
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height,
                    UINT flags);
// Carries out the moves in the order they were added and frees the batch; FALSE when the batch
// is null or a move failed (the others are still made).
BOOL EndDeferWindowPos(HDWP batch);
