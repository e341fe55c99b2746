// The clean-up of the catalogue: a tree of the catalogued folders, level by level with check
// marks, in a dialog whose OK removes the rows of everything under the ticked folders that is no
// longer on disk.
#pragma once

#include "core/StringList.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/StdControls.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// The check bit of an item's state image index, and the existence values of the top level.
constexpr UINT CATALOG_TREE_CHECKED = 8;
constexpr UINT CATALOG_TREE_EXISTS = 1;
constexpr UINT CATALOG_TREE_MISSING = 3;

class CCatalogFolderTreeCtrl : public CTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    ~CCatalogFolderTreeCtrl() override;

    // The catalogue the tree reads; none (the default) leaves it empty.
    void SetConnection(sqlite3* connection) { m_connection = connection; }
    // Fills one level below the item (none: the top level) from the catalogue: the number of
    // items inserted; 0 without a catalogue.
    int FillChildren(HTREEITEM parent);
    // Appends the path of every ticked item in the tree, none below a ticked one. 0, or
    // ERROR_NOT_ENOUGH_MEMORY without memory.
    [[nodiscard]] uint32_t GetCheckedPaths(StringList* paths) const;
    // The state image index of an item (its four state bits).
    UINT GetStateIndex(HTREEITEM item) const;
    // Flips an item's check bit; its children already in the tree keep theirs.
    void ToggleCheck(HTREEITEM item);
    const char* PathOf(HTREEITEM item) const;

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

private:
    struct ItemRecord {
        int64_t rowId;
        int32_t nameOffset;
        std::string path;
    };
    const ItemRecord* RecordOf(HTREEITEM item) const;

    sqlite3* m_connection = nullptr;
    // The record of every item, by the address the item holds.
    std::unordered_map<const ItemRecord*, std::unique_ptr<ItemRecord>> m_records;
};

class CCatalogCleanupDlg : public CDialog {
public:
    explicit CCatalogCleanupDlg(CWnd* parent = nullptr, sqlite3* connection = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Starts the clean-up of the ticked folders; the dialog stays open.
    void OnOK() override;

    CCatalogFolderTreeCtrl& Tree() { return m_tree; }
    // The result of the last clean-up (0 before any).
    uint32_t GetLastResult() const { return m_lastResult; }

private:
    CCatalogFolderTreeCtrl m_tree;
    CImageList m_states;
    sqlite3* m_connection;
    uint32_t m_lastResult = 0;
};
