/*
 * Accepts files dragged onto one folder and copies or moves them there, and starts drags of files
 * out. Entering a drag takes a reference on the data object and works out once which effects the
 * folder can offer. Moving over the folder only masks the key state's effect with that answer. A
 * drop reads the paths again, runs the file operation with the folder watcher suspended, tells the
 * list and the folder tree what changed, and ends by the same route as leaving, so the target can
 * serve the next drag.
 */
#include "browser/ui/FolderDropTarget.h"

#include "browser/DropObjects.h"
#include "browser/FileOperation.h"
#include "browser/ui/FileOperationUi.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/ErrorCodes.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinThread.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The key state also carries mouse button bits. Masking with these three lets the modifiers be
// compared exactly, so the left button with Ctrl still compares equal to MK_CONTROL.
constexpr DWORD kModifiers = MK_CONTROL | MK_SHIFT | MK_ALT;

// Volume and file id together name an entry, so two different spellings of a path, or a path
// through a link, compare equal when they reach the same folder.
struct Identity {
    ULONGLONG volume = 0;
    ULONGLONG fileId = 0;
    bool operator==(const Identity& other) const {
        return volume == other.volume && fileId == other.fileId;
    }
};

[[nodiscard]] bool IdentityOf(const char* path, BOOL followLinks, Identity& identity) {
    ENTRY_STATUS status;
    if (!GetEntryStatus(path, followLinks, &status))
        return false;
    identity = {status.volume, status.fileId};
    return true;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an
// empty string. "/" gives itself, so a loop climbing with this must stop there on its own.
std::string ParentPath(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return std::string();
    return slash == path ? std::string("/") : std::string(path, static_cast<size_t>(slash - path));
}

} // namespace

// Ctrl alone copies, no modifier or Shift alone moves, and anything else, such as Ctrl with Shift
// or any use of Alt, gives no effect.
DWORD DropEffectOfKeyState(DWORD keyState) {
    DWORD modifiers = keyState & kModifiers;
    if (modifiers == MK_CONTROL)
        return DROPEFFECT_COPY;
    if (modifiers == 0 || modifiers == MK_SHIFT)
        return DROPEFFECT_MOVE;
    return DROPEFFECT_NONE;
}

// The block must be unlocked before the medium is released, since the release may free it.
CDropFilePaths::~CDropFilePaths() {
    if (m_locked)
        GlobalUnlock(m_medium.hGlobal);
    ReleaseStgMedium(&m_medium);
}

// Works once per object. The list stays valid only as long as this object, because it points into
// the locked block or into a buffer that m_made owns.
HRESULT CDropFilePaths::Read(IDataObject* data) {
    if (data == nullptr)
        return E_INVALIDARG;
    if (m_medium.tymed != TYMED_NULL)
        return E_UNEXPECTED;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    HRESULT result = data->GetData(&format, &m_medium);
    if (FAILED(result)) {
        // Whatever a failed GetData left in the medium is cleared, so that the destructor releases
        // nothing.
        m_medium = {};
        return result;
    }
    if (m_medium.tymed != TYMED_HGLOBAL)
        return E_FAIL;
    const void* block = GlobalLock(m_medium.hGlobal);
    if (block == nullptr)
        return E_FAIL;
    m_locked = true;
    BOOL allocated = FALSE;
    char* list = GetDropFilesList(static_cast<const DROPFILES*>(block),
                                  GlobalSize(m_medium.hGlobal), &allocated);
    // A list made for the purpose is ours; else it points into the block.
    if (allocated)
        m_made.reset(list);
    m_list = list;
    return list != nullptr ? S_OK : E_FAIL;
}

// Copies the whole list, so the paths outlive the data object's block. For "/a" and "/b" the walk
// stops at offset 6, on the empty string that ends the list, and 7 characters are copied so that
// this closing null is kept.
HRESULT GetDropFilePaths(IDataObject* data, std::string& paths) {
    CDropFilePaths read;
    const HRESULT result = read.Read(data);
    if (FAILED(result))
        return result;
    const char* end = read.List();
    while (*end != '\0')
        end += std::strlen(end) + 1;
    try {
        paths.assign(read.List(), static_cast<size_t>(end - read.List()) + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CFolderDropTarget* CFolderDropTarget::Create(const char* folder, sqlite3* catalog, HWND owner,
                                             HWND list, BOOL reload) {
    auto* target = new (std::nothrow) CFolderDropTarget;
    if (target == nullptr)
        return nullptr;
    // A failed copy of the path does not fail the creation. The path stays null, which DragEnter
    // reports as out of memory and Drop refuses.
    target->m_path.reset(folder != nullptr ? strdup(folder) : nullptr);
    target->m_catalog = catalog;
    target->m_owner = owner;
    target->m_list = list;
    target->m_reload = reload;
    return target;
}

CFolderDropTarget::~CFolderDropTarget() {
    if (m_data != nullptr)
        m_data->Release();
}

HRESULT CFolderDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    if (m_data != nullptr)
        return E_UNEXPECTED;
    if (m_path == nullptr)
        return E_OUTOFMEMORY;
    if (data == nullptr)
        return E_INVALIDARG;
    data->AddRef();
    m_data = data;
    m_allowed = DROPEFFECT_NONE;
    UINT drive = GetDriveType(m_path.get());
    if (drive == DRIVE_NO_ROOT_DIR)
        return E_UNEXPECTED;
    // Nothing can be written to a CD, so the drag is accepted but m_allowed stays empty and
    // DragOver keeps answering no effect.
    if (drive == DRIVE_CDROM)
        return S_OK;
    CDropFilePaths paths;
    HRESULT result = paths.Read(data);
    if (FAILED(result))
        return result;

    // The folder and every folder above it: a drop of one of them would copy a folder into
    // itself.
    std::vector<Identity> above;
    Identity target;
    bool known = IdentityOf(m_path.get(), TRUE, target);
    if (known) {
        std::string path = m_path.get();
        // For "/a/b" this records "/a/b", "/a" and "/". A folder that cannot be identified is
        // passed over and the climb goes on.
        for (;;) {
            Identity identity;
            if (IdentityOf(path.c_str(), TRUE, identity))
                above.push_back(identity);
            if (path == "/" || path.empty())
                break;
            path = ParentPath(path.c_str());
        }
    }
    ULONGLONG start = GetTickCount64();
    std::string lastParent;
    Identity lastParentIdentity;
    bool lastParentKnown = false;
    std::string lastDriveFolder;
    UINT lastDrive = DRIVE_UNKNOWN;
    // When the target itself could not be identified, no path is looked at and nothing is allowed.
    for (const char* path = paths.List(); *path != '\0' && known; path += std::strlen(path) + 1) {
        bool contributes = true;
        Identity self;
        // Links are not followed here: a dragged link is judged as the link itself, not as the
        // folder it points to.
        if (!IdentityOf(path, FALSE, self)) {
            contributes = false;
        } else {
            for (const Identity& folder : above)
                if (folder == self)
                    contributes = false;
        }
        std::string parent = ParentPath(path);
        if (contributes) {
            // Files dragged together mostly share a folder, so its identity is looked up again
            // only when the parent's text changes.
            if (parent != lastParent) {
                lastParent = parent;
                lastParentKnown = IdentityOf(parent.c_str(), TRUE, lastParentIdentity);
            }
            // An entry that already lies in the target folder has nothing to gain from a copy or a
            // move.
            if (lastParentKnown && lastParentIdentity == target)
                contributes = false;
        }
        if (contributes) {
            // One suitable entry is enough to offer an effect; the others need not qualify.
            // Entries on a CD can only be copied, so the search goes on for one that can be moved,
            // after which both effects are known and the loop ends.
            m_allowed |= DROPEFFECT_COPY;
            // The volume's kind is asked again only when the folder changes.
            if (parent != lastDriveFolder) {
                lastDriveFolder = parent;
                lastDrive = GetDriveType(parent.c_str());
            }
            if (lastDrive != DRIVE_CDROM) {
                m_allowed |= DROPEFFECT_MOVE;
                break;
            }
        }
        // Tested after each entry, so at least one is examined. When time runs out, the answer
        // rests on the entries seen so far.
        if (GetTickCount64() - start >= kEnterTimeLimit)
            break;
    }
    // A move that is not allowed does not turn into a copy: with only copy allowed, a plain drag
    // shows no effect until Ctrl is held.
    if (effect != nullptr)
        *effect = DropEffectOfKeyState(keyState) & m_allowed;
    return S_OK;
}

HRESULT CFolderDropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DropEffectOfKeyState(keyState) & m_allowed;
    return S_OK;
}

// Also called at the end of Drop, and harmless when no data object is held.
HRESULT CFolderDropTarget::DragLeave() {
    if (m_data != nullptr) {
        m_data->Release();
        m_data = nullptr;
    }
    m_allowed = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CFolderDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    if (data != nullptr) {
        // The new reference is taken before the old one is released, because both may be the same
        // object. A null argument falls back on the object kept since DragEnter.
        data->AddRef();
        if (m_data != nullptr)
            m_data->Release();
        m_data = data;
    }
    if (m_data == nullptr || m_path == nullptr)
        return E_UNEXPECTED;
    // A drop ends the drag whatever comes of it: no DragLeave follows, and the next drag must
    // find the target holding nothing.
    struct EndOfDrag {
        CFolderDropTarget* target;
        ~EndOfDrag() { target->DragLeave(); }
    } endOfDrag{this};
    std::string paths;
    HRESULT result = GetDropFilePaths(m_data, paths);
    if (FAILED(result))
        return result;
    DWORD wanted = DropEffectOfKeyState(keyState);
    if (wanted == DROPEFFECT_NONE)
        return S_OK;

    FileOperation request = {};
    request.hwnd = m_list != nullptr ? GetTopLevelOwner(m_list) : nullptr;
    request.wFunc = wanted == DROPEFFECT_COPY ? FO_COPY : FO_MOVE;
    request.pFrom = paths.c_str();
    request.pTo = m_path.get();
    request.fFlags = FOF_NOCONFIRMMKDIR;
    request.catalog = m_catalog;
    request.replaceMode = REPLACE_ASK;
    // The previous value is put back afterwards instead of zero, so an operation running inside
    // another one does not end the outer suspension early.
    int32_t suspended = g_watchSuspended.exchange(1);
    m_lastResult = RunFileOperation(&request);
    g_watchSuspended.store(suspended);
    m_folders = request.foldersDone;
    m_files = request.filesDone;

    // The counts decide, not the result: an operation that was cancelled or failed halfway has
    // still changed the folder, and the windows must hear of it.
    if (m_folders + m_files > 0) {
        if (m_reload) {
            if (m_list != nullptr)
                SendMessage(m_list, UM_RELOAD_LIST, 0, 0);
            if (m_folders > 0 && m_owner != nullptr)
                SendMessage(m_owner, UM_REFRESH_TREE, 0, 0);
        } else if (m_folders > 0 && m_owner != nullptr) {
            // Without a reload, only the tree is told, and just about this folder. SendMessage
            // returns after the message is handled, so the id list can be freed at the end of the
            // block.
            IdListPtr idList(PathToPidl(m_path.get(), nullptr));
            if (idList != nullptr)
                SendMessage(m_owner, UM_REFRESH_TREE, 0, reinterpret_cast<LPARAM>(idList.get()));
        }
        if (effect != nullptr)
            *effect = wanted;
    }
    if (m_lastResult == 0)
        return S_OK;
    return m_lastResult == ERR_CANCELLED ? E_ABORT : E_FAIL;
}

// Runs a drag with the given source, or with one made for the data object when none is given. The
// extra reference on a given source balances the Release at the end, leaving the caller's own
// reference untouched.
HRESULT DoFileDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (source != nullptr) {
        source->AddRef();
    } else {
        if (data == nullptr)
            return E_INVALIDARG;
        source = new (std::nothrow) CFileDropSource(data);
        if (source == nullptr)
            return E_OUTOFMEMORY;
    }
    HRESULT result = DoDragDrop(data, source, okEffects, effect);
    source->Release();
    return result;
}
