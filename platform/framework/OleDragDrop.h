// OLE drag and drop over Qt's: DoDragDrop runs a QDrag of a data object's MIME forms (see
// WinOleMime.h), and RegisterDragDrop lets a window's drop target take the drag events of its
// widget. Key states and effects are mapped to Qt's: the mouse buttons, Shift, Ctrl and Alt to
// the MK_ bits, copy, move and link to Qt's drop actions. Qt's drag loop decides when a drag
// ends; the drop source is asked only whether the drag goes on at its start. A drag that this
// process started reaches its own drop targets as the data object itself, so that nothing is
// converted on the way and its own formats stay as they were.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinResult.h"

// Drags the data object with the allowed effects until Qt's drag loop ends: DRAGDROP_S_DROP with
// the effect the target chose in *effect, or DRAGDROP_S_CANCEL with none. E_INVALIDARG without
// an object, a source or an effect; DRAGDROP_S_CANCEL at once when the source does not go on.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

// The window's widget takes drops and hands its drag events to the target (one reference held
// until RevokeDragDrop or until the window goes).
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);
