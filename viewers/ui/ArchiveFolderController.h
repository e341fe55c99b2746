// The archive folder controller: a folder controller whose location is one folder inside an
// archive. Its items are the folder's entries; sub-folders and nested archives open as new
// controllers, images open in the editor from their extracted copy, and going up leaves the
// archive for the folder (or the outer archive's folder) that holds it.
//
// It has no owner window of its own (no tree shows a folder inside an archive), but it keeps the
// owner of the folder it was opened from and hands it on: the folder that going up leaves the
// archive for is the tree's again, watched and followed as before the archive was opened.
//
// An archive opened from its file is opened, and its item tree read, by the first listing, on
// the listing's thread: that can take as long as the archive is large. Until then the list
// waits; when the archive does not open, the list goes back to where it came from and the user
// is told why.
#pragma once

#include "browser/ui/FolderController.h"
#include "core/FileType.h"
#include "platform/framework/Wnd.h"
#include "viewers/ArchiveClient.h"

#include <atomic>
#include <memory>
#include <string>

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

    // kind 1: an ArchiveLocation of an archive file, opened by the first listing; kind 0: an
    // ArchiveContextLocation. The owner is kept only for the folders outside the archive
    // (GetOwnerWindow stays none).
    [[nodiscard]] BOOL Attach(HWND list, HWND owner, const void* location, int kind) override;
    [[nodiscard]] BOOL Update(DWORD listingFlags, const StringList* filter) override;
    // As the folder listing; for an archive opened from its file, the listing's end comes to
    // the controller first, which hands UM_LIST_FILLED on to the list or, when the archive did
    // not open, sends the list back and says why.
    void Refill(DWORD listingFlags, const StringList* filter) override;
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
    // What the last listing of an archive opened from its file found when it would not open.
    enum OpenFailure : uint32_t {
        OPEN_FAILURE_NONE = 0,
        OPEN_FAILURE_UNREADABLE = 1, // the file cannot be read (m_openError says why)
        OPEN_FAILURE_NOT_ARCHIVE = 2,
    };

    void DropContexts();
    void RebuildDisplayPath();
    // On the listing thread: opens the archive file and reads its item tree; the root becomes
    // the current folder. False when it does not open (the failure noted) or was cancelled; the
    // context is then left empty for the next listing to try again.
    bool OpenArchiveFile();
    // On the interface thread, at the end of a listing of an archive opened from its file.
    void ListingEnded(uint32_t listingNumber);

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

    // An archive opened from its file, until its first listing has opened it: the stream over
    // it (the context takes it over once the archive opens), its path to open, its type and its
    // name as the user knows it (the disk path, or the display path inside an outer archive).
    std::unique_ptr<CByteStream> m_archiveStream;
    std::string m_archivePath;
    FileType m_archiveType = -1;
    std::string m_archiveName;
    // Written by the listing, read once its end has been posted.
    std::atomic<uint32_t> m_openFailure{OPEN_FAILURE_NONE};
    std::atomic<uint32_t> m_openError{0};
    // Hears the ends of the listings of an archive opened from its file (a hidden window).
    class CListingNotices : public CWnd {
    public:
        [[nodiscard]] BOOL Create(CArchiveFolderController* controller);

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        CArchiveFolderController* m_controller = nullptr;
    };
    CListingNotices m_notices;
};

// Lets the browser open an archive as a folder through this controller
// (BrowserHostCalls::newArchiveFolderController): the application's start does it.
void InstallArchiveFolders();
