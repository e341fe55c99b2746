/*
 * Links, unlinks and rates files of the catalogue, given as a list of paths in which folders stand
 * for the files below them. The listed paths are stepped through first; folders met on the way
 * join a queue that grows while it is worked off, so the walk is breadth-first. For each file the
 * folder and name are resolved to catalogue rows through one shared walk object, which remembers
 * the last folder and the folders already visited. Linking collects file rows per category and
 * writes the links only after the last folder, while unlinking and rating change the catalogue
 * file by file. A cancel or error ends the operation with its code, and nothing here undoes rows
 * already written.
 */
#include "browser/OrganizerLinks.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "browser/FileItems.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class EntryKind { Folder, File, Other };

// Links are entries of their own and are never followed; FIFOs, sockets and devices are no
// files of the catalogue.
EntryKind KindOf(DWORD attributes) {
    // Tested before the directory bit, because a link to a folder can carry both; the other order
    // would make the walk enter it.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::Other;
    return EntryKind::File;
}

// Joins the two halves of a FILETIME into one number: high 1 and low 5 give 4294967301. The
// widening comes before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t TimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// A name the catalogue cannot hold, or a folder the walk does not know: the entry is skipped.
bool IsSkippedEntry(uint32_t result) {
    return result == ERROR_INVALID_NAME || result == ERROR_PATH_NOT_FOUND;
}

// What the three walks share: the paths of the list, the folders still to walk, the folders
// walked, the text conversion and the folder ROWID of the files of the last folder.
class OrganizerWalk {
public:
    OrganizerWalk(sqlite3* connection, OrganizerProgress* progress)
        : m_connection(connection), m_progress(progress) {}
    // The kept insert statement belongs to the walk and is finalized here, so the connection must
    // stay open until the walk is gone.
    ~OrganizerWalk() {
        FreeTextConvertBuffer(&m_text);
        if (m_insert != nullptr)
            sqlite3_finalize(m_insert);
    }
    OrganizerWalk(const OrganizerWalk&) = delete;
    OrganizerWalk& operator=(const OrganizerWalk&) = delete;

    // The folder's entries, to the step; false when the folder was walked before, cannot be
    // looked at or lies deeper than a walk goes.
    template <typename Step>
    uint32_t WalkFolder(const std::string& folder, int32_t depth, Step&& step) {
        // These folders give 0 and not an error, so the caller simply goes on with its next
        // folder.
        if (depth > CATALOG_DEPTH_LIMIT || !IsFixedDrivePath(folder.c_str()) ||
            folder.size() >= PATH_MAX)
            return 0;
        ENTRY_STATUS status;
        // A folder is recognised by volume and file id, not by path. One that is listed twice, or
        // listed along with its parent, is therefore listed on disk only once, and a folder
        // reachable under two paths cannot send the walk round in a circle.
        if (!GetEntryStatus(folder.c_str(), FALSE, &status) ||
            !m_walked.insert({status.volume, status.fileId}).second)
            return 0;
        struct Context {
            Step* step;
            uint32_t result;
        } context = {&step, 0};
        // The step's own result is kept in the context because the callback can only say go on (1)
        // or stop (0). Any nonzero code, such as ERR_CANCELLED, stops the listing and becomes the
        // result of WalkFolder.
        auto callback = [](const char* path, int32_t, const WIN32_FIND_DATA* data, void* user) {
            auto* c = static_cast<Context*>(user);
            c->result = (*c->step)(path, data);
            return c->result == 0 ? 1 : 0;
        };
        // A folder that cannot be listed has nothing to give; it does not end the walk.
        (void)EnumFolderFiles(folder.c_str(), 0, nullptr, callback, &context);
        return context.result;
    }

    int32_t PollProgress() { return PollOrganizerProgress(m_progress); }

    // The folder ROWID and the name (UTF-8, inside the walk's buffer) of a file path; once per
    // folder the folder is looked up (with add, made). A result of IsSkippedEntry means the file
    // has no place in the catalogue.
    uint32_t ResolveFile(const char* path, int add, int64_t* folderId, const char** name) {
        // The name handed back points into this buffer, which the next call converts into again.
        // Callers must be done with it, or with a record that borrows it, before they resolve
        // another path.
        const char* utf8 = AnsiToUtf8(&m_text, path);
        if (utf8 == nullptr)
            return ERROR_INVALID_NAME;
        const char* slash = std::strrchr(utf8, '/');
        if (slash == nullptr)
            return ERROR_INVALID_NAME;
        // The length counts the slash: "/mnt/c.jpg" gives 5 for "/mnt/". With the slash included,
        // "/a/b/" cannot match a path in "/a/bc/".
        size_t folderLength = static_cast<size_t>(slash - utf8) + 1;
        int64_t known = -1;
        if (m_folderKnown && m_folder.size() == folderLength &&
            std::memcmp(m_folder.data(), utf8, folderLength) == 0)
            known = m_folderId;
        // The remembered ROWID goes in as the starting value, and -1 stands for a folder that is
        // not known yet. Files arrive folder by folder, so remembering a single folder is enough
        // to spare nearly every repeated lookup.
        int64_t id = known;
        uint32_t result = FindOrAddFolderPath(&id, name, m_connection, utf8, 1, add, -1);
        if (result != 0)
            return result;
        // Reached only after a successful lookup, so a folder that failed is not remembered and is
        // tried again for its next file.
        if (known == -1) {
            m_folder.assign(utf8, folderLength);
            m_folderId = id;
            m_folderKnown = true;
        }
        *folderId = id;
        return 0;
    }

    // The file's row, added from its find data when it has none.
    uint32_t FindOrAddFile(int64_t* rowId, const char* path, const WIN32_FIND_DATA* data) {
        int64_t folderId = -1;
        const char* name = nullptr;
        uint32_t result = ResolveFile(path, 1, &folderId, &name);
        if (result != 0)
            return result;
        result = FindFileRecord(rowId, m_connection, name, folderId);
        // Both a row found (0) and a real error return here; only a missing row goes on to the
        // insert.
        if (result != ERROR_FILE_NOT_FOUND)
            return result;
        CatalogFileRecord record = FileRecordOf(folderId, name, data);
        return AddFileRecord(rowId, &m_insert, m_connection, &record);
    }

    // Fills a record from find data. The bits in fields must match the members set below, and a
    // caller that sets a further member adds its bit, as SetRatingOfPaths does for the rating. The
    // record borrows name and does not own it. The find data must not be null.
    static CatalogFileRecord FileRecordOf(int64_t folderId, const char* name,
                                          const WIN32_FIND_DATA* data) {
        CatalogFileRecord record = {};
        record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_CREATION_TIME |
                        FILE_FIELD_LASTACCESS_TIME | FILE_FIELD_LASTWRITE_TIME | FILE_FIELD_SIZE |
                        FILE_FIELD_ATTRIBUTES;
        record.folderId = folderId;
        record.name = name;
        record.creationTime = TimeValue(data->ftCreationTime);
        record.lastAccessTime = TimeValue(data->ftLastAccessTime);
        record.lastWriteTime = TimeValue(data->ftLastWriteTime);
        // Sizes of 4 GiB and more need the high half: high 1 and low 0 make 4294967296 bytes.
        record.size = static_cast<int64_t>((static_cast<uint64_t>(data->nFileSizeHigh) << 32) |
                                           data->nFileSizeLow);
        record.attributes = data->dwFileAttributes;
        record.type = -1;
        return record;
    }

    sqlite3* Connection() const { return m_connection; }
    // Lets a caller outside the class insert through the same kept statement that FindOrAddFile
    // uses; the walk still finalizes it.
    sqlite3_stmt** KeptInsert() { return &m_insert; }

private:
    sqlite3* m_connection;
    OrganizerProgress* m_progress;
    TextConvertBuffer m_text = {};
    std::set<std::pair<ULONGLONG, ULONGLONG>> m_walked;
    std::string m_folder;
    int64_t m_folderId = -1;
    bool m_folderKnown = false;
    sqlite3_stmt* m_insert = nullptr;
};

// Calls step(path, find data) for each path of the list on a fixed drive; with mustExist a path
// that is not there is left out, else it comes with no find data.
template <typename Step> uint32_t ForEachGivenPath(const char* paths, bool mustExist, Step&& step) {
    std::string path;
    // The list is a run of terminated strings closed by an empty one, so "/a", "/b" and the empty
    // string make two steps, and a list that starts with the empty string makes none.
    for (const char* given = paths; *given != '\0'; given += std::strlen(given) + 1) {
        // A folder dropped as "/a/b/" is the folder b: its name is what a mirrored category
        // is called.
        path = given;
        // Stops at one character, so the path "/" stays as it is and does not become empty.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (!IsFixedDrivePath(path.c_str()))
            continue;
        WIN32_FIND_DATA data;
        bool exists = DescribePath(path.c_str(), &data);
        if (!exists && mustExist)
            continue;
        uint32_t result = step(path.c_str(), exists ? &data : nullptr);
        if (result != 0)
            return result;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Linking

struct PendingFolder {
    // The category the folder was found under. Its own category is worked out only when its turn
    // comes.
    int64_t categoryId;
    int32_t icon;
    std::string path;
    // A folder given in the list has depth 1, a folder directly inside it 2, and so on.
    int32_t depth;
};

struct ChildCategory {
    std::string foldedName;
    int64_t rowId;
};

// Lowers only the ASCII letters, so "Trip A" and "trip a" compare equal while the bytes of other
// UTF-8 characters stay untouched. Names that differ in the case of an accented letter remain
// different.
std::string FoldedName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Run drives the linking: Step sorts entries into the queue of folders and the file lists,
// FolderCategory picks the category of each queued folder, and WalkFolder feeds its entries back
// to Step.
class LinkWalk : public OrganizerWalk {
public:
    LinkWalk(sqlite3* connection, OrganizerProgress* progress, int32_t mode)
        : OrganizerWalk(connection, progress), m_mode(mode) {}

    // The per-entry step: a folder waits its turn; a file of a real category gets its row and
    // is collected for that category.
    uint32_t Step(const char* path, const WIN32_FIND_DATA* data, int64_t categoryId, int32_t icon,
                  bool linkFiles, int32_t depth) {
        // Polled for each entry and not just for each folder, so that a cancel takes effect inside
        // a very large folder too.
        if (PollProgress() != 0)
            return ERR_CANCELLED;
        EntryKind kind = KindOf(data->dwFileAttributes);
        if (kind == EntryKind::Folder) {
            m_pending.push_back({categoryId, icon, path, depth + 1});
            return 0;
        }
        // The categories root (-1) holds no files, so files met there are passed over without
        // getting a row.
        if (kind != EntryKind::File || !linkFiles || categoryId < 0)
            return 0;
        int64_t rowId = -1;
        uint32_t result = FindOrAddFile(&rowId, path, data);
        if (IsSkippedEntry(result))
            return 0;
        // The same row may be collected twice when a file is listed and also lies below a listed
        // folder; LinkFileRowsToCategory links each file once.
        if (result == 0)
            m_files[categoryId].push_back(rowId);
        return result;
    }

    // The category of a pending folder: itself in mode 0, else its sub-category of the
    // folder's name, made when there is none.
    uint32_t FolderCategory(const PendingFolder& folder, int64_t* categoryId) {
        *categoryId = folder.categoryId;
        if (m_mode == LINK_MODE_FILES)
            return 0;
        // The path "/" has no last part to name a category after. The invalid name makes Run leave
        // that folder out.
        const char* slash = std::strrchr(folder.path.c_str(), '/');
        if (slash == nullptr || slash[1] == '\0')
            return ERROR_INVALID_NAME;
        TextConvertBuffer text = {};
        const char* utf8 = AnsiToUtf8(&text, slash + 1);
        std::string name = utf8 != nullptr ? utf8 : "";
        FreeTextConvertBuffer(&text);
        if (name.empty())
            return ERROR_INVALID_NAME;
        // The children of a parent are read once and kept, with folded names, for the rest of the
        // walk. A parent with many sub-folders is thus not listed again for each of them.
        auto listed = m_children.find(folder.categoryId);
        if (listed == m_children.end()) {
            std::vector<ChildCategory> children;
            uint32_t result = EnumChildCategories(
                Connection(), folder.categoryId,
                [](int64_t, int64_t rowId, int32_t, const char* childName, void* user) {
                    static_cast<std::vector<ChildCategory>*>(user)->push_back(
                        {FoldedName(childName), rowId});
                    return 0u;
                },
                &children);
            if (result != 0)
                return result;
            listed = m_children.emplace(folder.categoryId, std::move(children)).first;
        }
        std::string folded = FoldedName(name);
        for (const ChildCategory& child : listed->second) {
            // Folders of the same name under one category share a sub-category: "/x/Trip" and
            // "/y/trip" both end up in the first one found or made.
            if (child.foldedName == folded) {
                *categoryId = child.rowId;
                return 0;
            }
        }
        uint32_t result = InsertCategoryRow(categoryId, Connection(), folder.categoryId,
                                            folder.icon, name.c_str());
        // The kept list must learn of the new category, or the next folder of that name would
        // insert a second one.
        if (result == 0)
            listed->second.push_back({folded, *categoryId});
        return result;
    }

    uint32_t Run(int64_t categoryId, int32_t icon, const char* paths) {
        uint32_t result =
            ForEachGivenPath(paths, true, [&](const char* path, const WIN32_FIND_DATA* data) {
                // Files named in the list itself are linked to the given category in every mode,
                // LINK_MODE_FOLDERS included; the mode governs only what lies below folders.
                return Step(path, data, categoryId, icon, true, 0);
            });
        // Goes by index and tests the size anew each round, because walking a folder appends its
        // sub-folders to this same vector.
        for (size_t i = 0; i < m_pending.size() && result == 0; ++i) {
            if (PollProgress() != 0)
                return ERR_CANCELLED;
            // A copy, since the appends during WalkFolder may move the vector's storage and leave
            // a reference dangling.
            PendingFolder folder = m_pending[i];
            int64_t folderCategory = -1;
            // Files are never linked to the categories root: there, mode 0 has nothing to do.
            if (m_mode == LINK_MODE_FILES && folder.categoryId < 0)
                continue;
            // A folder whose sub-folders would lie too deep makes no category either.
            if (folder.depth > CATALOG_DEPTH_LIMIT)
                continue;
            // Comes before the walk, so a folder that is empty or cannot be listed still gets its
            // category.
            result = FolderCategory(folder, &folderCategory);
            // A folder whose name cannot be used is left out with everything below it, and the
            // result is cleared so that the loop goes on.
            if (result == ERROR_INVALID_NAME) {
                result = 0;
                continue;
            }
            if (result != 0)
                break;
            bool linkFiles = m_mode != LINK_MODE_FOLDERS;
            result = WalkFolder(
                folder.path, folder.depth, [&](const char* path, const WIN32_FIND_DATA* data) {
                    return Step(path, data, folderCategory, folder.icon, linkFiles, folder.depth);
                });
        }
        // The files of one category are linked in one pass: its links are read once.
        for (auto& [category, files] : m_files) {
            if (result != 0)
                break;
            // A cancel or error before this point leaves the collected files unlinked, though rows
            // added for them by FindOrAddFile have already been written.
            result = LinkFileRowsToCategory(Connection(), category, files.data(), files.size(), -1);
        }
        return result;
    }

private:
    int32_t m_mode;
    std::vector<PendingFolder> m_pending;
    std::map<int64_t, std::vector<ChildCategory>> m_children;
    // Row ids of the files by category, filled by Step and written out at the end of Run.
    std::map<int64_t, std::vector<int64_t>> m_files;
};

// ---------------------------------------------------------------------------------------------
// Unlinking and ratings: the listed files, then every file below the listed folders.

template <typename FileStepFn>
[[nodiscard]] uint32_t WalkFilesOfPaths(OrganizerWalk& walk, const char* paths, bool mustExist,
                                        FileStepFn&& fileStep) {
    std::vector<std::pair<std::string, int32_t>> folders;
    auto step = [&](const char* path, const WIN32_FIND_DATA* data, int32_t depth) -> uint32_t {
        if (walk.PollProgress() != 0)
            return ERR_CANCELLED;
        // A path without find data is no longer on disk and is treated as a file, so that its
        // catalogue row can still be reached. This happens only with mustExist false; the step
        // must then cope with null data.
        EntryKind kind = data != nullptr ? KindOf(data->dwFileAttributes) : EntryKind::File;
        if (kind == EntryKind::Folder) {
            folders.emplace_back(path, depth + 1);
            return 0;
        }
        return kind == EntryKind::File ? fileStep(path, data) : 0;
    };
    uint32_t result =
        ForEachGivenPath(paths, mustExist, [&](const char* path, const WIN32_FIND_DATA* data) {
            return step(path, data, 0);
        });
    for (size_t i = 0; i < folders.size() && result == 0; ++i) {
        // Copied out because the step appends to folders while WalkFolder still reads this path.
        std::string folder = folders[i].first;
        int32_t depth = folders[i].second;
        result = walk.WalkFolder(folder, depth, [&](const char* path, const WIN32_FIND_DATA* data) {
            return step(path, data, depth);
        });
    }
    return result;
}

} // namespace

// Takes no lock or transaction itself, while LinkFileRowsToCategory needs its caller to hold both,
// so they must be in place before this call.
uint32_t LinkPathsToCategory(sqlite3* connection, int64_t categoryId, int32_t icon,
                             const char* paths, int32_t mode, OrganizerProgress* progress) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (paths == nullptr || mode < LINK_MODE_FILES || mode > LINK_MODE_FOLDER_FILES)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        LinkWalk walk(connection, progress, mode);
        // Every negative category becomes -1, the value EnumChildCategories takes for the top
        // level.
        return walk.Run(categoryId < 0 ? -1 : categoryId, icon, paths);
    });
}

// Removes only links to this one category; the file rows stay. Files that were deleted from disk
// are unlinked as well when they are listed by path, but a walk of a folder reaches only what is
// still there.
uint32_t UnlinkPathsFromCategory(sqlite3* connection, int64_t categoryId, const char* paths,
                                 OrganizerProgress* progress) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (paths == nullptr)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        OrganizerWalk walk(connection, progress);
        CatalogStatement unlink;
        // Prepared once and run again with new values for each file.
        uint32_t result =
            unlink.Prepare(connection, "DELETE FROM qzJoinFileCategory WHERE cid = ? AND fid = ?");
        if (result != 0)
            return result;
        return WalkFilesOfPaths(walk, paths, false,
                                [&](const char* path, const WIN32_FIND_DATA*) -> uint32_t {
                                    // Looking a file up adds no folder rows.
                                    int64_t folderId = -1;
                                    const char* name = nullptr;
                                    uint32_t code = walk.ResolveFile(path, 0, &folderId, &name);
                                    if (IsSkippedEntry(code))
                                        return 0;
                                    int64_t rowId = -1;
                                    if (code == 0)
                                        code = FindFileRecord(&rowId, connection, name, folderId);
                                    // A file without a row cannot have a link, so there is nothing
                                    // to delete and the walk goes on.
                                    if (code == ERROR_FILE_NOT_FOUND)
                                        return 0;
                                    return code != 0 ? code : unlink.RunWith(categoryId, rowId);
                                });
    });
}

uint32_t SetRatingOfPaths(sqlite3* connection, int32_t rating, const char* paths, int32_t filter,
                          OrganizerProgress* progress) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (paths == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Brings the rating into 0 to 5: -3 becomes 0 and 9 becomes 5.
    rating = rating < 0 ? 0 : (rating > 5 ? 5 : rating);
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        OrganizerWalk walk(connection, progress);
        return WalkFilesOfPaths(
            walk, paths, true, [&](const char* path, const WIN32_FIND_DATA* data) -> uint32_t {
                int64_t folderId = -1;
                const char* name = nullptr;
                uint32_t code = walk.ResolveFile(path, 1, &folderId, &name);
                if (IsSkippedEntry(code))
                    return 0;
                if (code != 0)
                    return code;
                CatalogFileRecord stored = {};
                // Asks for the rating alone, the one value needed to decide whether to write.
                stored.fields = FILE_FIELD_RATING;
                code = ReadFileRecord(&stored, connection, folderId, name);
                if (code == 0) {
                    // An equal rating is not written again. The filter counts only when ratings
                    // are cleared: with rating 0 and filter 3, a file rated 3 is cleared and one
                    // rated 4 keeps its rating. A filter of -1 clears them all.
                    if (stored.rating == rating ||
                        (rating == 0 && filter != -1 && stored.rating != filter))
                        return 0;
                    CatalogFileRecord update = {};
                    update.fields = FILE_FIELD_DIR | FILE_FIELD_RATING;
                    update.folderId = folderId;
                    update.rating = rating;
                    return UpdateFileRecord(connection, &update, name);
                }
                if (code != ERROR_FILE_NOT_FOUND)
                    return code;
                // A file new to the catalogue is added with its rating in one insert, also when
                // that rating is 0; the filter is not consulted. The find data is present here
                // because only existing paths are walked.
                CatalogFileRecord record = OrganizerWalk::FileRecordOf(folderId, name, data);
                record.fields |= FILE_FIELD_RATING;
                record.rating = rating;
                int64_t rowId = -1;
                return AddFileRecord(&rowId, walk.KeptInsert(), connection, &record);
            });
    });
}
