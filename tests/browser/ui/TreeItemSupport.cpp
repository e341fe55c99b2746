/*
 * Finds and lists the direct children of a tree item by walking its siblings, and turns an item
 * into a screen point for tests that need a position.
 */
#include "tests/browser/ui/TreeItemSupport.h"

#include <cstring>

HTREEITEM ChildByText(CTreeCtrl& tree, HTREEITEM parent, const std::string& text) {
    for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr;
         item = tree.GetNextSiblingItem(item))
        if (tree.GetItemText(item) == text)
            return item;
    return nullptr;
}

std::vector<std::string> ChildTexts(CTreeCtrl& tree, HTREEITEM parent) {
    std::vector<std::string> texts;
    for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr;
         item = tree.GetNextSiblingItem(item))
        texts.push_back(tree.GetItemText(item));
    return texts;
}

// Gives {-1, -1} when the control has no rectangle for the item, as when it isn't visible.
POINT ItemScreenPoint(CTreeCtrl& tree, HTREEITEM item, int offset) {
    // The item goes in where the rectangle comes back, as the message takes it.
    RECT rect = {};
    std::memcpy(&rect, &item, sizeof item);
    // TRUE asks for the text's rectangle only, so offset counts from the label's left edge and a
    // negative one lands before it.
    if (!tree.SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)))
        return POINT{-1, -1};
    POINT point = {rect.left + offset, (rect.top + rect.bottom) / 2};
    tree.ClientToScreen(&point);
    return point;
}
