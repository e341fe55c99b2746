#include "viewers/ui/ArchiveFolderController.h"

#include "browser/ui/BrowserHost.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Arrays.h"
#include "core/FileByteStream.h"
#include "core/FileType.h"
#include "formats/FileTypeDetection.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinShell.h"
#include "viewers/ArchiveItemStreams.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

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

CArchiveFolderController::~CArchiveFolderController() {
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
    CByteStream* stream = m_context != nullptr && m_context->callback != nullptr
                              ? m_context->callback->Stream()
                              : nullptr;
    try {
        std::string path = BuildArchiveDisplayPath(stream, m_currentFolder.load());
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
        std::unique_ptr<CByteStream> stream(
            archive->controller->CreateItemStream(archive->item->sourceEntry));
        if (stream == nullptr || !stream->Open(archive->path, GENERIC_READ))
            return FALSE;
        // The context takes the stream over, also when the archive does not open.
        if (OpenArchive(context, stream.release(), archive->fileType, 1) != S_OK)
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
    if (m_context == nullptr || current == nullptr)
        return FALSE;
    CArchiveContext* targetContext = nullptr;
    ArchiveItemNode* target = nullptr;
    if (current->parent != nullptr) {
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
    // Out of the archive: the folder that holds the archive file.
    CByteStream* stream = m_context->callback != nullptr ? m_context->callback->Stream() : nullptr;
    const char* name = stream != nullptr ? stream->GetName() : nullptr;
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
    ArchiveItemNode* current = m_currentFolder.load();
    if (current == nullptr) {
        // The tree is built once, by the first listing; the listing's cancel flag stops it.
        if (m_context->root == nullptr) {
            if (m_context->LoadItemTree(&ListingToken()) != S_OK)
                return FALSE;
        }
        current = m_context->root;
        if (current == nullptr)
            return FALSE;
        m_currentFolder.store(current);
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
