// A list window for the controller tests, standing in for the file list: its parent frees the
// item of every deleted row through the item's controller, and the notices the list receives
// (a listing filled, a folder to show) are kept for the test, which owns the controllers that
// come with them. One harness at a time.
#pragma once

#include "browser/ui/FolderController.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ListHarness {
public:
    ListHarness();
    // Deletes every row (freeing the items), the controllers handed over and the windows.
    ~ListHarness();
    ListHarness(const ListHarness&) = delete;
    ListHarness& operator=(const ListHarness&) = delete;

    // A controller attached to the list for a path (or "" for the desktop); null on failure.
    CFolderController* Attach(const std::string& location);
    // Refill, the wait for its notice, and the move of the items into the rows sorted by name.
    bool List(CFolderController* controller, DWORD flags = 0);
    // Pumps messages until the controller's notice of its current listing came; false after
    // the time.
    bool WaitFilled(CFolderController* controller, int milliseconds);
    // Update, the wait for its listing's notice, and its merge into the rows a slice at a time,
    // messages pumped between the slices as the file list does; false when the update did not
    // start or did not end in time.
    bool Reload(CFolderController* controller, DWORD flags = 0);

    std::vector<std::string> RowNames() const;
    int RowCount() const;
    FileListItem* Item(int row) const;
    int RowOf(const std::string& name) const;
    int FocusedRow() const;
    std::vector<int> SelectedRows() const;
    void SetState(int row, UINT state, UINT mask);

    HWND parent = nullptr;
    HWND list = nullptr;
    // UM_LIST_FILLED notices: (listing number, controller).
    std::vector<std::pair<uint32_t, CFolderController*>> filled;
    // UM_SHOW_FOLDER notices: (wParam, controller); the harness deletes the controllers.
    std::vector<std::pair<WPARAM, CFolderController*>> shown;
    // UM_REFRESH_TREE notices to the parent, which is the controllers' owner.
    int treeRefreshes = 0;
    // Items freed because their rows went.
    int freedItems = 0;

private:
    std::vector<CFolderController*> m_controllers;
};

// Orders rows by name for LVM_SORTITEMS (bytes decide between names equal but for case).
int CompareRowsByName(LPARAM first, LPARAM second, LPARAM sortParam);
