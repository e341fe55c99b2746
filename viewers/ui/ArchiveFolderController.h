// The archive folder controller: a folder controller whose location is one folder inside an
// archive. Its items are the folder's entries; sub-folders and nested archives open as new
// controllers, images open in the editor from their extracted copy, and going up leaves the
// archive for the folder (or the outer archive's folder) that holds it.
//
// It has no owner window of its own (no tree shows a folder inside an archive), but it keeps the
// owner of the folder it was opened from and hands it on: the folder that going up leaves the
// archive for is the tree's again, watched and followed as before the archive was opened.
#pragma once

#include "browser/ui/FolderController.h"
#include "viewers/ArchiveClient.h"

#include <atomic>

// The location of kind 0: a context to share and the folder node to show.
struct ArchiveContextLocation {
    CArchiveContext* context;
    ArchiveItemNode* folder;
};

class CArchiveFolderController : public CFolderController {
public:
    CArchiveFolderController() = default;
    // Stops the listing before the context it reads goes, then drops both contexts.
    ~CArchiveFolderController() override;

    // kind 1: an ArchiveLocation of an archive file to open; kind 0: an ArchiveContextLocation.
    // The owner is kept only for the folders outside the archive (GetOwnerWindow stays none).
    [[nodiscard]] BOOL Attach(HWND list, HWND owner, const void* location, int kind) override;
    [[nodiscard]] BOOL Update(DWORD listingFlags, const StringList* filter) override;
    [[nodiscard]] BOOL RenameItem(int row, const char* newName, sqlite3* catalog) override;
    [[nodiscard]] BOOL OpenItem(HWND parent, int row) override;
    void SetItemAttributes(HWND parent, FileListItem* item, DWORD bits, DWORD mask,
                           sqlite3* catalog, BOOL wholeFolder) override;
    int FindItem(const FileListItem* item) override;
    int Reserved(LPARAM first, LPARAM second) override;
    ULONG GetItemAttributes(const FileListItem* item) override;
    const char* GetFileSystemPath() override;
    [[nodiscard]] BOOL BeginDrag() override;
    [[nodiscard]] HRESULT DragEnter(IDataObject* data, DWORD keyState, int x, int y,
                                    DWORD* effect) override;
    [[nodiscard]] HRESULT DragOver(DWORD keyState, int x, int y, DWORD* effect) override;
    [[nodiscard]] HRESULT Drop(IDataObject* data, DWORD keyState, int x, int y,
                               DWORD* effect) override;
    void DragLeave() override;
    CByteStream* CreateItemStream(void* sourceEntry) override;
    CItemEnumerator* CreateItemEnumerator(const char* path, int recursive) override;
    void FreeItem(FileListItem* item) override;
    void SetSelectionRating(sqlite3* catalog, int rating) override;
    [[nodiscard]] BOOL GetParentFolder(CFolderController** parent) override;
    [[nodiscard]] BOOL FileCommand(sqlite3* catalog, int command, BOOL queryOnly) override;
    BOOL IsCatalogEligible() override;
    [[nodiscard]] int NewFolder(const char* name, BOOL queryOnly) override;
    HGLOBAL GetSelectionDropFiles(BYTE** folderFlags) override;
    [[nodiscard]] BOOL EnumItems(PointerArray* items, DWORD skipMask,
                                 const StringList* filter) override;
    IDropTarget* GetItemDropTarget(int row) override;
    IDropTarget* GetFolderDropTarget() override;
    void DragCompleted(IDataObject* data, DWORD effect) override;

    CArchiveContext* GetContext() const { return m_context; }
    ArchiveItemNode* GetCurrentFolder() const { return m_currentFolder.load(); }
    ArchiveItemNode* GetOuterFolder() const { return m_outerFolder; }
    // Sets the outer archive to return to from this archive's root (a counted reference).
    void SetOuter(CArchiveContext* context, ArchiveItemNode* folder);

private:
    void DropContexts();
    void RebuildDisplayPath();

    // The folder shown. An archive opened from its file has none until its first listing, on the
    // listing thread, has read the item tree; the interface thread reads it meanwhile (the parent
    // folder, the display path, the items opened), so it is handed over atomically: whoever sees
    // it sees the tree built before it.
    std::atomic<ArchiveItemNode*> m_currentFolder{nullptr};
    CArchiveContext* m_context = nullptr;
    ArchiveItemNode* m_outerFolder = nullptr;
    CArchiveContext* m_outerContext = nullptr;
    // The owner window of the folder outside the archive, for the controller that leaves it.
    HWND m_outsideOwner = nullptr;
};

// Lets the browser open an archive as a folder through this controller
// (BrowserHostCalls::newArchiveFolderController): the application's start does it.
void InstallArchiveFolders();
