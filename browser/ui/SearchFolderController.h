// The search as a location: the file list shows the hits of a search the way it shows a folder.
// The listing is the search, run on the ordinary listing thread; everything else on the hits
// (opening, renaming, copying, deleting, dragging, ratings) is the shell controller's. A search
// has no parent, no folder of its own and takes no drops.
#pragma once

#include "browser/ui/FolderController.h"
#include "search/Search.h"
#include "search/SearchCriteria.h"

#include <atomic>
#include <cstdint>

class CSearchFolderController : public CFolderController {
public:
    // Takes the criteria over. The walked folders' drive kinds are noted here.
    explicit CSearchFolderController(SearchCriteria&& criteria);
    ~CSearchFolderController() override;

    // The location and the owner are not kept. Splits the keywords and the name patterns (in
    // place); FALSE without a list window or when memory runs out.
    [[nodiscard]] BOOL Attach(HWND list, HWND owner, const void* location, int kind) override;
    // Runs the search again.
    [[nodiscard]] BOOL Update(DWORD listingFlags, const StringList* filter) override;
    [[nodiscard]] BOOL GetParentFolder(CFolderController** parent) override;
    BOOL IsCatalogEligible() override;
    [[nodiscard]] int NewFolder(const char* name, BOOL queryOnly) override;
    // With a folder among the hits, a selected folder drags its selected contents with it: only
    // the outermost folders and the files outside them are listed.
    HGLOBAL GetSelectionDropFiles(BYTE** folderFlags) override;
    // The search; flags and filter are not used. TRUE when no error ended it.
    [[nodiscard]] BOOL EnumItems(PointerArray* items, DWORD skipMask,
                                 const StringList* filter) override;
    IDropTarget* GetFolderDropTarget() override { return nullptr; }

    const SearchCriteria& GetCriteria() const { return m_criteria; }
    // The code that ended the last search (0, ERR_CANCELLED or an error).
    uint32_t GetLastSearchResult() const { return m_lastResult.load(); }
    // Whether some hit of the last search is a folder.
    bool HasFolderHit() const { return m_folderHit.load(); }

private:
    SearchCriteria m_criteria;
    SearchMatcher m_matcher;
    // 1: some walked folder is not on a fixed drive; 2: some is.
    uint32_t m_driveKinds = 0;
    // Written by the listing thread, read once its listing has ended.
    std::atomic<bool> m_folderHit{false};
    std::atomic<uint32_t> m_lastResult{0};
};
