#include "core/CatalogFolderItem.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinString.h"

uint32_t ProbeChildFolderCallback(int64_t /*rowId*/, const char* /*name*/, void* context) {
    *static_cast<int32_t*>(context) = 1;
    // One child is enough to know the item needs an expand button.
    return ERR_CANCELLED;
}

int CompareCatalogFolderItems(LPARAM first, LPARAM second, LPARAM /*sortParam*/) {
    auto* a = reinterpret_cast<const CatalogFolderItem*>(first);
    auto* b = reinterpret_cast<const CatalogFolderItem*>(second);
    return lstrcmpA(a->path + a->nameOffset, b->path + b->nameOffset);
}
