// The catalogue folder controller: the file list shows a view of the catalogue instead of a
// folder, the files linked to one category or the files of one rating. Its items are ordinary
// path items built from qzFileTable rows, so opening, renaming, attributes, ratings and dragging
// out work on them as on listed files; the files are not looked at on disk, so rows of files
// gone from it are listed too. It has no file-system folder: copy, cut, paste, delete and new
// folders are refused, and it is no drop target.
#pragma once

#include "browser/ui/FolderController.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>

// View kinds.
constexpr int32_t CATALOG_VIEW_CATEGORY = 0;
constexpr int32_t CATALOG_VIEW_RATING = 1;

// The location of Attach.
struct CatalogLocation {
    sqlite3* connection;
    int32_t viewKind;
    int64_t viewId; // the category's ROWID, or the rating
};

class CCatalogFolderController : public CFolderController {
public:
    CCatalogFolderController() = default;
    ~CCatalogFolderController() override;

    // Location: a CatalogLocation (copied). Fails without a list, location or connection and
    // for an unknown view kind. A category view takes its path of names, shown as the display
    // path, and its chain of categories from the catalogue now.
    [[nodiscard]] BOOL Attach(HWND list, HWND owner, const void* location, int kind) override;
    // Only a category below a top-level category has a parent: the view of the category above.
    [[nodiscard]] BOOL GetParentFolder(CFolderController** parent) override;
    BOOL IsCatalogEligible() override { return TRUE; }
    // Lists the view's files. CATALOG_LOCK is held a batch of rows at a time and taken by
    // trying while the listing token is watched, so that stopping the listing never waits for an
    // organizer job that holds the lock. A link to a file row that is gone, and a row whose path
    // cannot be built or would be longer than a path can be, are left out.
    [[nodiscard]] BOOL EnumItems(PointerArray* items, DWORD skipMask,
                                 const StringList* filter) override;

    int32_t GetViewKind() const { return m_viewKind; }
    int64_t GetViewId() const { return m_viewId; }
    int32_t GetCategoryDepth() const { return m_depth; }

    // Rows read under one hold of CATALOG_LOCK.
    static constexpr int kRowsPerLock = 256;

private:
    sqlite3* m_connection = nullptr;
    int32_t m_viewKind = 0;
    int64_t m_viewId = 0;
    int32_t m_depth = 0;
    std::unique_ptr<int64_t[], FreeDeleter> m_rowIds;
};
