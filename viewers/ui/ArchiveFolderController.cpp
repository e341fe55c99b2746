#include "viewers/ui/ArchiveFolderController.h"

#include "browser/FileOperation.h"
#include "browser/ui/BrowserHost.h"
#include "browser/ui/FileOperationUi.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Arrays.h"
#include "core/FileByteStream.h"
#include "core/FileType.h"
#include "formats/FileTypeDetection.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinShell.h"
#include "resources/ResourceIds.h"
#include "viewers/ArchiveItemStreams.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

// The end of a listing of an archive opened from its file, to the controller's hidden window:
// wParam the listing's code, lParam its number.
constexpr UINT UM_ARCHIVE_LISTED = WM_APP + 61;
const char kNoticesClass[] = "orvalixArchiveListings";

// Tells why an archive could not be opened: a file this user may not read as any such file is;
// any other is damaged, not the archive its name says, or keeps its list of contents encrypted,
// which the archive library does not tell apart.
void SayArchiveDoesNotOpen(HWND parent, const std::string& name, uint32_t readError) {
    if (readError != 0) {
        ShowFileError(parent, name.c_str(), nullptr, readError,
                      FILEOP_READ_FILE | FILEOP_NAME_FIRST);
        return;
    }
    std::string text;
    AfxLoadString(IDS_ARCHIVE_FILE_DAMAGED, text);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, FindFileNamePart(name.c_str()));
    MessageBox(parent, text.c_str(), AfxGetAppName(), MB_OK | MB_ICONERROR);
}

FileListItem* MakeArchiveItem(CFolderController* controller, ArchiveItemNode* node,
                              IInArchive* archive) {
    auto* item = static_cast<FileListItem*>(std::calloc(1, sizeof(FileListItem)));
    if (item == nullptr)
        return nullptr;
    item->controller = controller;
    item->sourceEntry = node;
    item->fileType = -1;
    item->flags = node->flags | ITEM_ARCHIVE_ENTRY | ITEM_FILESYSTEM;
    item->iconIndex = -1;
    item->size = node->size;
    item->packedSize = node->packedSize;
    item->lastWriteTime = node->lastWriteTime;
    item->creationTime = ARCHIVE_NO_TIME;
    item->lastAccessTime = ARCHIVE_NO_TIME;
    if (archive != nullptr && node->itemIndex >= 0) {
        PROPVARIANT value = {};
        // A time the archive does not give stays unknown: value keeps VT_EMPTY.
        (void)archive->GetProperty(static_cast<uint32_t>(node->itemIndex), kpidCTime, &value);
        if (value.vt == VT_FILETIME)
            item->creationTime = value.filetime;
        PropVariantClear(&value);
        (void)archive->GetProperty(static_cast<uint32_t>(node->itemIndex), kpidATime, &value);
        if (value.vt == VT_FILETIME)
            item->lastAccessTime = value.filetime;
        PropVariantClear(&value);
    }
    item->path = node->name;
    item->name = node->name;
    item->nameOffset = 0;
    item->typeName = node->typeName;
    return item;
}

} // namespace

BOOL CArchiveFolderController::CListingNotices::Create(CArchiveFolderController* controller) {
    WNDCLASS existing;
    if (!GetClassInfo(AfxGetInstanceHandle(), kNoticesClass, &existing)) {
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ::DefWindowProc;
        windowClass.hInstance = AfxGetInstanceHandle();
        windowClass.lpszClassName = kNoticesClass;
        // Another controller may have registered it first: the class is there either way.
        (void)RegisterClass(&windowClass);
    }
    m_controller = controller;
    return CreateEx(0, kNoticesClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
}

LRESULT CArchiveFolderController::CListingNotices::WindowProc(UINT message, WPARAM wParam,
                                                              LPARAM lParam) {
    if (message == UM_ARCHIVE_LISTED && m_controller != nullptr) {
        // May send the list back, which moves the controller into the list's history: nothing
        // of this window is touched after it.
        m_controller->ListingEnded(static_cast<uint32_t>(lParam));
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

CArchiveFolderController::~CArchiveFolderController() {
    // The listing reads the stream, the context and the notices' window: it ends before they go.
    StopListing();
    DropContexts();
}

void CArchiveFolderController::DropContexts() {
    if (m_context != nullptr)
        m_context->Release();
    m_context = nullptr;
    if (m_outerContext != nullptr)
        m_outerContext->Release();
    m_outerContext = nullptr;
    m_outerFolder = nullptr;
}

void CArchiveFolderController::SetOuter(CArchiveContext* context, ArchiveItemNode* folder) {
    if (context != nullptr)
        context->AddRef();
    if (m_outerContext != nullptr)
        m_outerContext->Release();
    m_outerContext = context;
    m_outerFolder = context != nullptr ? folder : nullptr;
}

void CArchiveFolderController::RebuildDisplayPath() {
    m_path.reset();
    // Before its first listing an archive opened from its file has no callback yet: its path is
    // its name.
    CByteStream* stream = m_context != nullptr && m_context->callback != nullptr
                              ? m_context->callback->Stream()
                              : nullptr;
    try {
        std::string path = stream != nullptr
                               ? BuildArchiveDisplayPath(stream, m_currentFolder.load())
                               : m_archiveName;
        m_path.reset(strdup(path.c_str()));
    } catch (const std::bad_alloc&) {
        m_path.reset();
    }
}

BOOL CArchiveFolderController::Attach(HWND list, HWND owner, const void* location, int kind) {
    if (list == nullptr || location == nullptr)
        return FALSE;
    // An archive controller keeps no owner window: the tree would look for a folder of the
    // archive's path that it cannot have. The owner waits for the way out.
    if (m_context != nullptr)
        m_context->Release();
    m_context = nullptr;
    m_path.reset();
    m_currentFolder = nullptr;
    if (kind == 1) {
        const auto* archive = static_cast<const ArchiveLocation*>(location);
        if (archive->controller == nullptr || archive->item == nullptr || archive->path == nullptr)
            return FALSE;
        auto* context = new (std::nothrow) CArchiveContext(0);
        if (context == nullptr)
            return FALSE;
        m_context = context;
        // Only what the listing needs is taken here: opening the file and reading the archive
        // wait for a disk and grow with the archive, which the listing's thread does.
        m_archiveStream.reset(archive->controller->CreateItemStream(archive->item->sourceEntry));
        if (m_archiveStream == nullptr)
            return FALSE;
        try {
            // An item of an outer archive names itself by its place there, not by its extracted
            // copy.
            const char* name = m_archiveStream->GetName();
            m_archiveName = name != nullptr ? name : archive->path;
            m_archivePath = archive->path;
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        m_archiveType = archive->fileType;
        if (m_notices.m_hWnd == nullptr && !m_notices.Create(this))
            return FALSE;
    } else {
        const auto* shared = static_cast<const ArchiveContextLocation*>(location);
        if (shared->context == nullptr)
            return FALSE;
        shared->context->AddRef();
        m_context = shared->context;
        m_currentFolder = shared->folder;
    }
    m_list = list;
    m_owner = nullptr;
    m_outsideOwner = owner;
    m_hasImageList = HasListImageList(list);
    m_threaded = TRUE;
    RebuildDisplayPath();
    return TRUE;
}

BOOL CArchiveFolderController::Update(DWORD, const StringList*) {
    return TRUE;
}

void CArchiveFolderController::Refill(DWORD listingFlags, const StringList* filter) {
    if (m_notices.m_hWnd == nullptr) {
        CFolderController::Refill(listingFlags, filter);
        return;
    }
    if (!BeginRefill(listingFlags, filter))
        return;
    TaskStart start;
    start.name = "orvx-archive";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_notices.m_hWnd;
    start.doneMessage = UM_ARCHIVE_LISTED;
    start.doneParam = static_cast<LPARAM>(m_listingNumber);
    auto work = [this](const CancelToken&, CProgressSink*) -> uint32_t {
        // A listing that fails part-way shows the entries found before the failure.
        (void)EnumItems(m_items, m_listingFlags, m_filter);
        return 0;
    };
    if (m_listing.Start(start, work))
        return;
    // Without a thread the listing runs here; its end still comes as a message.
    (void)m_listing.RunInPlace(start, work);
}

void CArchiveFolderController::ListingEnded(uint32_t listingNumber) {
    // A later listing has started, or the list stopped this one as it moved on (and took or
    // freed its items): the notice is late.
    if (listingNumber != m_listingNumber || m_items == nullptr || m_listing.IsCancelled() ||
        m_list == nullptr)
        return;
    const uint32_t failure = m_openFailure.load();
    if (failure == OPEN_FAILURE_NONE) {
        SendMessage(m_list, UM_LIST_FILLED, listingNumber, reinterpret_cast<LPARAM>(this));
        return;
    }
    // The list ends its wait on no rows (it says why in their place should it stay), then goes
    // back to where it came from; the message follows over that, as a double click on an
    // archive that does not open always answered. Going back may move this controller into the
    // list's history: what the message needs is taken first.
    const uint32_t readError = failure == OPEN_FAILURE_UNREADABLE ? m_openError.load() : 0;
    m_listingError.store(readError != 0 ? readError : ERROR_BAD_FORMAT);
    const HWND list = m_list;
    const HWND parent = GetParent(list);
    const std::string name = m_archiveName;
    SendMessage(list, UM_LIST_FILLED, listingNumber, reinterpret_cast<LPARAM>(this));
    SendMessage(list, WM_COMMAND, ID_LIST_BACK, 0);
    SayArchiveDoesNotOpen(parent, name, readError);
}

bool CArchiveFolderController::OpenArchiveFile() {
    const CancelToken& cancel = ListingToken();
    m_openFailure.store(OPEN_FAILURE_NONE);
    m_openError.store(0);
    if (m_archiveStream == nullptr)
        return false;
    if (!m_archiveStream->IsOpen() && !m_archiveStream->Open(m_archivePath.c_str(), GENERIC_READ)) {
        if (cancel.IsCancelled())
            return false;
        // An item of an outer archive that cannot be extracted is no readable file either: it
        // is told as an archive that does not open.
        const uint32_t error = m_outerContext == nullptr ? m_archiveStream->error : 0;
        m_openError.store(error);
        m_openFailure.store(error != 0 ? OPEN_FAILURE_UNREADABLE : OPEN_FAILURE_NOT_ARCHIVE);
        return false;
    }
    // The stream stays the controller's until the archive has opened, so that a listing that
    // fails or is left can be tried again.
    const HRESULT opened = OpenArchive(m_context, m_archiveStream.get(), m_archiveType, 0, &cancel);
    const HRESULT read = opened == S_OK ? m_context->LoadItemTree(&cancel) : opened;
    if (read == S_OK && !cancel.IsCancelled()) {
        m_context->callback->OwnStream();
        (void)m_archiveStream.release(); // the callback deletes it now
        m_currentFolder.store(m_context->root);
        return true;
    }
    {
        CriticalSectionLock guard(&m_context->lock);
        m_context->ReleaseLevels();
        FreeArchiveItemTree(m_context->root);
        m_context->root = nullptr;
        m_context->currentFolder = nullptr;
    }
    // Read only: its close has nothing to say, and the next try opens it again.
    (void)m_archiveStream->Close();
    if (cancel.IsCancelled())
        return false;
    if (opened != S_OK)
        m_openFailure.store(OPEN_FAILURE_NOT_ARCHIVE);
    else // the tree could not be built: without memory for it
        m_listingError.store(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

BOOL CArchiveFolderController::RenameItem(int, const char*, sqlite3*) {
    return FALSE;
}

BOOL CArchiveFolderController::OpenItem(HWND, int row) {
    if (m_list == nullptr || m_context == nullptr)
        return FALSE;
    FileListItem* item = GetListItemData(m_list, row);
    if (item == nullptr || item->sourceEntry == nullptr)
        return FALSE;
    auto* node = static_cast<ArchiveItemNode*>(item->sourceEntry);
    if (node->flags & ARCHIVE_NODE_FOLDER) {
        std::unique_ptr<CArchiveFolderController> controller(new (std::nothrow)
                                                                 CArchiveFolderController);
        if (controller == nullptr)
            return FALSE;
        ArchiveContextLocation location = {m_context, node};
        if (!controller->Attach(m_list, m_outsideOwner, &location, 0))
            return FALSE;
        if (node->parent != nullptr && node->parent == m_context->root)
            controller->SetOuter(m_outerContext, m_outerFolder);
        SendMessage(m_list, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller.release()));
        return TRUE;
    }
    CArchiveItemFileStream stream(m_context, node);
    if (!stream.Open(nullptr, GENERIC_READ))
        return FALSE;
    if (item->fileType == -1)
        item->fileType = DetectFileType(&stream);
    std::string path = stream.TempPath();
    (void)stream.Close(); // read only: its close has nothing to say
    FileType type = item->fileType;
    if (IsImageFileType(type)) {
        // The editor opens the extracted copy.
        CWinApp* application = AfxGetApp();
        return application != nullptr && application->OpenDocumentFile(path.c_str()) != nullptr;
    }
    if (IsArchiveFileType(type)) {
        std::unique_ptr<CArchiveFolderController> controller(new (std::nothrow)
                                                                 CArchiveFolderController);
        if (controller == nullptr)
            return FALSE;
        controller->SetOuter(m_context, m_currentFolder.load());
        ArchiveLocation location = {this, item, type, path.c_str()};
        if (!controller->Attach(m_list, m_outsideOwner, &location, 1))
            return FALSE;
        SendMessage(m_list, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller.release()));
        return TRUE;
    }
    return FALSE;
}

void CArchiveFolderController::SetItemAttributes(HWND, FileListItem*, DWORD, DWORD, sqlite3*,
                                                 BOOL) {}

int CArchiveFolderController::FindItem(const FileListItem*) {
    return -1;
}

int CArchiveFolderController::Reserved(LPARAM, LPARAM) {
    return -1;
}

ULONG CArchiveFolderController::GetItemAttributes(const FileListItem*) {
    return 0;
}

const char* CArchiveFolderController::GetFileSystemPath() {
    return m_path != nullptr ? m_path.get() : "";
}

BOOL CArchiveFolderController::BeginDrag() {
    return FALSE;
}

HRESULT CArchiveFolderController::DragEnter(IDataObject*, DWORD, int, int, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CArchiveFolderController::DragOver(DWORD, int, int, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CArchiveFolderController::Drop(IDataObject*, DWORD, int, int, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

void CArchiveFolderController::DragLeave() {}

CByteStream* CArchiveFolderController::CreateItemStream(void* sourceEntry) {
    if (m_context == nullptr)
        return nullptr;
    return new (std::nothrow)
        CArchiveItemFileStream(m_context, static_cast<ArchiveItemNode*>(sourceEntry));
}

CItemEnumerator* CArchiveFolderController::CreateItemEnumerator(const char* path, int recursive) {
    ArchiveItemNode* folder = nullptr;
    ArchiveItemNode* current = m_currentFolder.load();
    if (path != nullptr && current != nullptr) {
        for (int32_t i = 0; i < ArchiveFolderCount(current) && folder == nullptr; ++i) {
            ArchiveItemNode* child = ArchiveChildFolder(current, i);
            if (strcasecmp(child->name, path) == 0)
                folder = child;
        }
    }
    auto* enumerator = new (std::nothrow) CArchiveItemEnumerator(m_context, folder, 1, recursive);
    if (enumerator != nullptr)
        enumerator->AddRef();
    return enumerator;
}

void CArchiveFolderController::FreeItem(FileListItem* item) {
    std::free(item);
}

void CArchiveFolderController::SetSelectionRating(sqlite3*, int) {}

BOOL CArchiveFolderController::GetParentFolder(CFolderController** parent) {
    ArchiveItemNode* current = m_currentFolder.load();
    // While the first listing of an archive opened from its file still reads it, the way up
    // leads to where it was opened from, and taking it stops the listing.
    if (m_context == nullptr || (current == nullptr && m_archiveName.empty()))
        return FALSE;
    CArchiveContext* targetContext = nullptr;
    ArchiveItemNode* target = nullptr;
    if (current != nullptr && current->parent != nullptr) {
        targetContext = m_context;
        target = current->parent;
    } else if (m_outerFolder != nullptr && m_outerContext != nullptr) {
        targetContext = m_outerContext;
        target = m_outerFolder;
    }
    if (target != nullptr) {
        if (parent == nullptr)
            return TRUE;
        *parent = nullptr;
        std::unique_ptr<CArchiveFolderController> controller(new (std::nothrow)
                                                                 CArchiveFolderController);
        if (controller == nullptr)
            return FALSE;
        ArchiveContextLocation location = {targetContext, target};
        if (!controller->Attach(m_list, m_outsideOwner, &location, 0))
            return FALSE;
        if (targetContext == m_context && target == m_context->root)
            controller->SetOuter(m_outerContext, m_outerFolder);
        *parent = controller.release();
        return TRUE;
    }
    // Out of the archive: the folder that holds the archive file. An archive opened from its
    // file knows its name from the attach: its context is the listing's until the listing ends.
    const char* name = nullptr;
    if (!m_archiveName.empty()) {
        name = m_archiveName.c_str();
    } else if (m_context->callback != nullptr && m_context->callback->Stream() != nullptr) {
        name = m_context->callback->Stream()->GetName();
    }
    IdListPtr idList(name != nullptr ? PathToPidl(name, nullptr) : nullptr);
    return ParentControllerAt(IdListPtr(idList != nullptr ? ILCloneParent(idList.get()) : nullptr),
                              m_outsideOwner, parent);
}

BOOL CArchiveFolderController::FileCommand(sqlite3*, int, BOOL) {
    return FALSE;
}

BOOL CArchiveFolderController::IsCatalogEligible() {
    return FALSE;
}

int CArchiveFolderController::NewFolder(const char*, BOOL) {
    return -1;
}

HGLOBAL CArchiveFolderController::GetSelectionDropFiles(BYTE**) {
    return nullptr;
}

BOOL CArchiveFolderController::EnumItems(PointerArray* items, DWORD, const StringList*) {
    if (m_context == nullptr || items == nullptr)
        return FALSE;
    m_listingError.store(0);
    ArchiveItemNode* current = m_currentFolder.load();
    if (current == nullptr) {
        // The archive is opened and its tree built once, by the first listing that gets through;
        // the listing's cancel flag stops both.
        if (!OpenArchiveFile())
            return FALSE;
        current = m_currentFolder.load();
    }
    IInArchive* archive = m_context->Innermost();
    int32_t folders = ArchiveFolderCount(current);
    int32_t total = folders + ArchiveFileCount(current);
    for (int32_t i = 0; i < total; ++i) {
        if (ListingToken().IsCancelled())
            return FALSE;
        ArchiveItemNode* node =
            i < folders ? ArchiveChildFolder(current, i) : ArchiveChildFile(current, i - folders);
        std::unique_ptr<FileListItem, FreeDeleter> item(MakeArchiveItem(this, node, archive));
        if (item == nullptr)
            return FALSE;
        if (PointerArrayInsert(items, INT32_MAX, reinterpret_cast<uintptr_t>(item.get())) < 0)
            return FALSE;
        (void)item.release(); // the array holds it now
    }
    return TRUE;
}

IDropTarget* CArchiveFolderController::GetItemDropTarget(int) {
    return nullptr;
}

IDropTarget* CArchiveFolderController::GetFolderDropTarget() {
    return nullptr;
}

void CArchiveFolderController::DragCompleted(IDataObject*, DWORD) {}

void InstallArchiveFolders() {
    GetBrowserHostCalls().newArchiveFolderController = []() -> CFolderController* {
        return new (std::nothrow) CArchiveFolderController;
    };
}
