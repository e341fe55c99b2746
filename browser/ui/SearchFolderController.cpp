/*
 * Lists the results of a search as if they were the content of a folder. The constructor takes
 * over the criteria, Attach prepares the matcher and binds the list window, and Update refills
 * that list. EnumItems does the searching, through folder trees or, when no folders are given,
 * through the catalogue. It records whether a folder was among the hits, which later decides how
 * GetSelectionDropFiles builds its block.
 */
#include "browser/ui/SearchFolderController.h"

#include "browser/Catalog.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOleMime.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

CSearchFolderController::CSearchFolderController(SearchCriteria&& criteria)
    : m_criteria(std::move(criteria)) {
    // The folders are null-terminated strings in a row, closed by an empty one. Bit 2 of
    // m_driveKinds records a folder on a fixed drive and bit 1 any other, so a mixture gives 3.
    if (const char* list = m_criteria.folders.get()) {
        m_fileSystem = TRUE;
        for (const char* folder = list; *folder != '\0'; folder += std::strlen(folder) + 1)
            m_driveKinds |= IsFixedDrivePath(folder) ? 2u : 1u;
    }
    m_threaded = TRUE;
}

CSearchFolderController::~CSearchFolderController() = default;

BOOL CSearchFolderController::Attach(HWND list, HWND, const void*, int) {
    if (list == nullptr || m_list != nullptr)
        return FALSE;
    // Prepared before m_list is set, so a failure leaves the controller unattached and Attach can
    // be tried again.
    if (!m_matcher.Prepare(&m_criteria))
        return FALSE;
    m_list = list;
    m_owner = nullptr;
    m_hasImageList = HasListImageList(list);
    m_threaded = TRUE;
    return TRUE;
}

BOOL CSearchFolderController::Update(DWORD listingFlags, const StringList* filter) {
    if (m_list != nullptr)
        Refill(listingFlags, filter);
    return TRUE;
}

BOOL CSearchFolderController::GetParentFolder(CFolderController** parent) {
    if (parent != nullptr)
        *parent = nullptr;
    return FALSE;
}

BOOL CSearchFolderController::IsCatalogEligible() {
    if (!m_criteria.folders)
        return FALSE;
    // Exactly 2 means every folder is on a fixed drive and exactly 1 that none is. Otherwise, as
    // with the mixture 3, the selected items decide.
    if (m_driveKinds == 2)
        return TRUE;
    if (m_driveKinds == 1)
        return FALSE;
    return IsSelectionCatalogEligible();
}

int CSearchFolderController::NewFolder(const char*, BOOL) {
    return -1;
}

HGLOBAL CSearchFolderController::GetSelectionDropFiles(BYTE** folderFlags) {
    if (!m_folderHit.load())
        return CFolderController::GetSelectionDropFiles(folderFlags);
    if (folderFlags != nullptr)
        *folderFlags = nullptr;
    // Cleared so that a null result for an empty selection can be told from one for lack of
    // memory.
    SetLastError(ERROR_SUCCESS);
    if (m_list == nullptr)
        return nullptr;
    std::string list;
    std::vector<BYTE> flags;
    try {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        for (int row = static_cast<int>(
                 SendMessage(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
             row >= 0; row = static_cast<int>(SendMessage(
                           m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) {
            FileListItem* item = GetListItemData(m_list, row);
            const char* path = ItemPath(item);
            if (path == nullptr || path[0] == '\0')
                continue;
            if ((item->flags & ITEM_FOLDER) == 0) {
                files.emplace_back(path);
                continue;
            }
            // Only the outermost folders: a folder inside a kept one goes with it.
            bool inside = false;
            // Relation 0 or 1 means the kept folder is the path or contains it; 2 means the path
            // contains the kept folder, which is dropped. Walking backwards lets erase shift only
            // entries already checked.
            for (size_t i = folders.size(); i-- > 0 && !inside;) {
                int relation = ComparePaths(folders[i].c_str(), path);
                if (relation == 0 || relation == 1)
                    inside = true;
                else if (relation == 2)
                    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (!inside)
                folders.emplace_back(path);
        }
        if (folders.empty() && files.empty())
            return nullptr;
        // Files wait until all folders are known, since a containing folder may come later in the
        // selection. With C:\a, C:\a\b and C:\a\b\c.txt selected, only C:\a remains.
        for (const std::string& file : files) {
            bool inside = false;
            for (const std::string& folder : folders)
                inside = inside || ComparePaths(folder.c_str(), file.c_str()) == 1;
            if (inside)
                continue;
            // The extra byte copies the terminator. Each path adds one flag in the same order, 0
            // for a file and 1 for a folder, so the two must grow together.
            list.append(file.c_str(), file.size() + 1);
            flags.push_back(0);
        }
        for (const std::string& folder : folders) {
            list.append(folder.c_str(), folder.size() + 1);
            flags.push_back(1);
        }
        // The empty string that ends the list.
        list.push_back('\0');
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return MakeDropFilesBlock(CreateDropFilesBlock(list.data(), list.size()), flags, folderFlags);
}

BOOL CSearchFolderController::EnumItems(PointerArray* items, DWORD, const StringList*) {
    if (items == nullptr)
        return FALSE;
    // Reset first, so a hit from an earlier listing does not linger when this one finds no folder.
    m_folderHit.store(false);
    SearchRun run(&m_criteria, &m_matcher, this, &ListingToken(), items);
    uint32_t result = 0;
    if (const char* list = m_criteria.folders.get()) {
        sqlite3* connection = m_criteria.catalogCriteria ? GetAppCatalog() : nullptr;
        // The first folder that fails ends the search, and its code becomes the result.
        for (const char* folder = list; *folder != '\0' && result == 0;
             folder += std::strlen(folder) + 1)
            result = SearchFolderTree(&run, folder, connection);
    } else {
        result = SearchCatalogFiles(&run, GetAppCatalog());
    }
    // The scratch buffer can be large (a long needle): it lives for one listing.
    m_criteria.searchBuffer.reset();
    // Must go to 0 together with the buffer, or the capacity would describe memory already freed.
    m_criteria.searchCapacity = 0;
    if (run.folderHit)
        m_folderHit.store(true);
    // Keeps the error code itself, as the return value tells only success from failure.
    m_lastResult.store(result);
    return result == 0;
}
