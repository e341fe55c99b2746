// A tree control's items found by their texts, and where they show on the screen.
#pragma once

#include "platform/framework/StdControls.h"

#include <string>
#include <vector>

// The first child of the parent with the text; none when there is none.
HTREEITEM ChildByText(CTreeCtrl& tree, HTREEITEM parent, const std::string& text);
// The texts of the parent's children, in their order.
std::vector<std::string> ChildTexts(CTreeCtrl& tree, HTREEITEM parent);
// The screen point the offset into an item's text, halfway down it; (-1, -1) when the item
// shows nowhere.
POINT ItemScreenPoint(CTreeCtrl& tree, HTREEITEM item, int offset);
