/*
 * Keeps the tree of categories in two SQLite tables: qzCategory holds a row per category with its
 * parent, icon and name, and qzJoinFileCategory links files to categories. Trees are walked with
 * lists that grow while they are read, and damaged parent chains are caught on the way. Deleting a
 * tree, moving and copying each run inside one CatalogTransaction and return what its End answers.
 * Creating a category and changing its properties instead hold CATALOG_LOCK from the name check to
 * the write. Functions return 0 for success, and running out of memory becomes an error code.
 */
#include "browser/OrganizerCategories.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// Answered for a category whose name is NULL or not well-formed UTF-8.
constexpr uint32_t kDamagedRow = ERR_SQLITE_BASE + SQLITE_ERROR;
// Answered when a walk meets a category twice, goes too deep, or leaves the source's subtree.
constexpr uint32_t kDamagedChain = ERR_SQLITE_BASE + SQLITE_CORRUPT;

// Only A to Z change; the bytes of multi-byte UTF-8 characters pass unchanged, so accented
// capitals and small letters stay different.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folding never changes the length, so names of different sizes cannot match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// Gives a key for hash lookups: two names have the same key exactly when EqualNoCase accepts them.
std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = FoldAscii(c);
    return folded;
}

// Holds its own copy of the name, since the text SQLite returns lasts only until the statement
// moves on.
struct ChildRow {
    int64_t rowId;
    int32_t icon;
    std::string name;
};

// push_back may throw, so the listing has to run inside CatchNoMemory, as its callers in this code
// do.
[[nodiscard]] uint32_t CollectCategoryChild(int64_t, int64_t rowId, int32_t icon, const char* name,
                                            void* user) {
    static_cast<std::vector<ChildRow>*>(user)->push_back({rowId, icon, name});
    return 0;
}

// Reads the whole list before returning, so the SELECT is over when the caller starts to change
// the same table. After an error the list may hold the rows read so far.
[[nodiscard]] uint32_t ListChildren(std::vector<ChildRow>* rows, sqlite3* connection,
                                    int64_t parentId) {
    rows->clear();
    return EnumChildCategories(connection, parentId, CollectCategoryChild, rows);
}

[[nodiscard]] uint32_t CollectFile(int64_t fileId, void* user) {
    static_cast<std::vector<int64_t>*>(user)->push_back(fileId);
    return 0;
}

// Like ListChildren, finishes its reading first, so callers can rewrite the links while they go
// through the list.
[[nodiscard]] uint32_t CategoryFiles(std::vector<int64_t>* files, sqlite3* connection,
                                     int64_t categoryId) {
    files->clear();
    return EnumCategoryFiles(connection, categoryId, CollectFile, files);
}

// Breadth-first: rowIds is both the result and the queue, and depths runs parallel to it. If 5 has
// children 7 and 8, and 7 has child 9, the result is 5, 7, 8, 9 with depths 1, 2, 2, 3. Parents
// thus stand before their children, which DeleteCategoryRows relies on. The starting id is listed
// without a check that its row exists.
[[nodiscard]] uint32_t CollectCategorySubtreeImpl(std::vector<int64_t>* rowIds, sqlite3* connection,
                                                  int64_t categoryId, OrganizerProgress* progress) {
    rowIds->clear();
    std::unordered_set<int64_t> seen = {categoryId};
    std::vector<int32_t> depths = {1};
    rowIds->push_back(categoryId);
    std::vector<ChildRow> children;
    for (size_t i = 0; i < rowIds->size(); ++i) {
        if (PollOrganizerProgress(progress) != 0)
            return ERR_CANCELLED;
        uint32_t result = ListChildren(&children, connection, (*rowIds)[i]);
        if (result != 0)
            return result;
        for (const ChildRow& child : children) {
            // A category met twice, or deeper than any real tree, is a damaged chain: taking
            // it would walk for ever.
            if (depths[i] >= CATALOG_DEPTH_LIMIT || !seen.insert(child.rowId).second)
                return kDamagedChain;
            rowIds->push_back(child.rowId);
            depths.push_back(depths[i] + 1);
        }
    }
    return 0;
}

// The child of the list named like name (ASCII case folded) that lies outside the excluded
// subtree, or -1.
int64_t FindNamedChild(const std::vector<ChildRow>& children, std::string_view name,
                       const std::unordered_set<int64_t>& excluded) {
    // When several children match, the first in list order is taken.
    for (const ChildRow& child : children)
        if (excluded.count(child.rowId) == 0 && EqualNoCase(child.name, name))
            return child.rowId;
    return -1;
}

// The common walk of a move (copy false) and a copy.
[[nodiscard]] uint32_t MoveOrCopyImpl(int32_t* changed, sqlite3* connection, int64_t targetId,
                                      int64_t sourceId, OrganizerProgress* progress, bool copy) {
    // A queue that starts with the source alone and gains the children of categories that are
    // merged or copied. Say 5 "Trips" with child 7 moves under 2, which already has 9 "trips": the
    // files of 5 go to 9, 5 is marked for deletion and 7 is queued with new parent 9. If 9 has no
    // child of that name, 7 just gets 9 as its parent.
    std::vector<CategoryMoveRecord> work;
    uint32_t result = PrepareCategoryMove(&work, connection, targetId, sourceId);
    if (result != 0)
        return result;
    // Already under the target: a move or copy there would change nothing.
    if (work[0].oldParentId == targetId)
        return 0;
    // The source's subtree is never a merge target, and each of its categories is taken once:
    // a name that matches case-folded inside it could otherwise loop or cut rows off.
    std::vector<int64_t> subtree;
    result = CollectCategorySubtreeImpl(&subtree, connection, sourceId, progress);
    if (result != 0)
        return result;
    std::unordered_set<int64_t> source(subtree.begin(), subtree.end());
    std::unordered_set<int64_t> taken;

    std::vector<ChildRow> targetChildren;
    std::vector<ChildRow> sourceChildren;
    std::vector<int64_t> files;
    std::vector<int64_t> merged;
    // Children of one parent are queued side by side, so keeping the last list saves a query for
    // each sibling.
    int64_t listedParent = 0;
    bool listed = false;
    for (size_t i = 0; i < work.size(); ++i) {
        if (PollOrganizerProgress(progress) != 0)
            return ERR_CANCELLED;
        // A copy, not a reference: the push_back below may move the vector's elements.
        const CategoryMoveRecord record = work[i];
        if (source.count(record.rowId) == 0 || !taken.insert(record.rowId).second)
            return kDamagedChain;
        if (!listed || record.newParentId != listedParent) {
            result = ListChildren(&targetChildren, connection, record.newParentId);
            if (result != 0)
                return result;
            listedParent = record.newParentId;
            listed = true;
        }
        int64_t match = FindNamedChild(targetChildren, record.name, source);
        // The parent for the children queued below: the matching category, or for a copy without a
        // match the row inserted next.
        int64_t childrenParent = match;
        if (copy) {
            if (match < 0) {
                result = InsertCategoryRow(&childrenParent, connection, record.newParentId,
                                           record.icon, record.name.c_str());
                if (result != 0)
                    return result;
            }
            // Passing -1 adds links and leaves those of the source in place.
            result = CategoryFiles(&files, connection, record.rowId);
            if (result == 0)
                result = LinkFileRowsToCategory(connection, childrenParent, files.data(),
                                                files.size(), -1);
        } else if (match >= 0) {
            // Merging moves the file links to the match. Links to files the match already has stay
            // behind and go when the merged row is deleted.
            result = CategoryFiles(&files, connection, record.rowId);
            if (result == 0)
                result = LinkFileRowsToCategory(connection, match, files.data(), files.size(),
                                                record.rowId);
            merged.push_back(record.rowId);
        } else {
            // Children refer to their parent by row id, so changing this one row moves the whole
            // subtree.
            result =
                ExecuteCatalogStatement(connection, "UPDATE qzCategory SET pid = ? WHERE ROWID = ?",
                                        record.newParentId, record.rowId);
        }
        if (result != 0)
            return result;
        // A moved category takes its subtree along; the children of a merged or copied one
        // follow it one by one.
        if (copy || match >= 0) {
            result = ListChildren(&sourceChildren, connection, record.rowId);
            if (result != 0)
                return result;
            for (ChildRow& child : sourceChildren)
                work.push_back(
                    {childrenParent, child.rowId, record.rowId, child.icon, std::move(child.name)});
        }
    }
    // Deletion waits until the queue is empty: by then the children of each merged category have a
    // new parent or are merged themselves, so none is orphaned. A copy leaves the list empty and
    // this does nothing. Without a progress object this step cannot be cancelled.
    result = DeleteCategoryRows(connection, merged.data(), merged.size(), nullptr);
    if (result == 0)
        *changed = 1;
    return result;
}

[[nodiscard]] uint32_t MoveOrCopy(int32_t* changed, sqlite3* connection, int64_t targetId,
                                  int64_t sourceId, OrganizerProgress* progress, bool copy) {
    int32_t ignored = 0;
    if (changed == nullptr)
        changed = &ignored;
    *changed = 0;
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    CatalogTransaction transaction(connection);
    if (transaction.BeginResult() != 0)
        return transaction.BeginResult();
    uint32_t result = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        return MoveOrCopyImpl(changed, connection, targetId, sourceId, progress, copy);
    });
    // Ending the transaction can fail as well, so the flag is cleared by the final result and not
    // by that of the walk.
    result = transaction.End(result);
    if (result != 0)
        *changed = 0;
    return result;
}

} // namespace

// Without a progress object nothing is ever cancelled. Once the cancel flag is set, the poll
// function is not called again.
int32_t PollOrganizerProgress(OrganizerProgress* progress) {
    if (progress == nullptr)
        return 0;
    if (progress->poll != nullptr && progress->cancel.load() == 0)
        progress->poll(progress);
    return progress->cancel.load();
}

// Rows are handed over as they are read, so the callback may have seen some before a damaged one
// ends the listing. The name it gets is valid only during the call.
uint32_t EnumChildCategories(sqlite3* connection, int64_t parentId, CategoryRowCallback callback,
                             void* user) {
    if (connection == nullptr || callback == nullptr)
        return ERROR_INVALID_PARAMETER;
    CatalogStatement select;
    uint32_t result = select.PrepareBound(
        connection, "SELECT ROWID,icon,name FROM qzCategory WHERE pid = ?", parentId);
    if (result != 0)
        return result;
    return select.ReadRows([&]() -> uint32_t {
        int length = 0;
        const char* name = select.ColumnText(2, &length);
        if (name == nullptr || !IsWellFormedUtf8(name, static_cast<size_t>(length)))
            return kDamagedRow;
        return callback(parentId, select.ColumnInt64(0),
                        static_cast<int32_t>(select.ColumnInt64(1)), name, user);
    });
}

// Does not look for a sibling of the same name; NewCategoryRow and the copy walk do that before
// they call.
uint32_t InsertCategoryRow(int64_t* rowId, sqlite3* connection, int64_t parentId, int32_t icon,
                           const char* utf8Name) {
    if (connection == nullptr || utf8Name == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t result =
        ExecuteCatalogStatement(connection, "INSERT INTO qzCategory (pid,icon,name) VALUES (?,?,?)",
                                parentId, icon, utf8Name);
    // SQLite keeps this id per connection, so it has to be read before the next insert on it.
    if (result == 0 && rowId != nullptr)
        *rowId = sqlite3_last_insert_rowid(connection);
    return result;
}

// Opens no transaction of its own: after a cancel or an error, rows already deleted come back only
// if the caller's transaction is rolled back.
uint32_t DeleteCategoryRows(sqlite3* connection, const int64_t* rowIds, size_t count,
                            OrganizerProgress* progress) {
    // Tested before the pointers, because an empty vector may give a null data pointer.
    if (count == 0)
        return 0;
    if (connection == nullptr || rowIds == nullptr)
        return ERROR_INVALID_PARAMETER;
    CatalogStatement unlink;
    CatalogStatement remove;
    uint32_t result = unlink.Prepare(connection, "DELETE FROM qzJoinFileCategory WHERE cid = ?");
    if (result == 0)
        result = remove.Prepare(connection, "DELETE FROM qzCategory WHERE ROWID = ?");
    // Runs from the last id to the first, so a list with parents in front loses its children
    // before their parents.
    for (size_t i = count; i-- > 0 && result == 0;) {
        if (PollOrganizerProgress(progress) != 0)
            return ERR_CANCELLED;
        // The file links go first, so no link is left pointing at a deleted category.
        result = unlink.RunWith(rowIds[i]);
        if (result == 0)
            result = remove.RunWith(rowIds[i]);
    }
    return result;
}

// With fromCategoryId -1 new links are added; otherwise existing links are moved over from that
// category. Files already linked to the target are skipped, so a move leaves their old links for
// the caller to remove.
uint32_t LinkFileRowsToCategory(sqlite3* connection, int64_t categoryId, const int64_t* fileIds,
                                size_t count, int64_t fromCategoryId) {
    if (count == 0)
        return 0;
    if (connection == nullptr || fileIds == nullptr)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        std::vector<int64_t> linked;
        uint32_t result = CategoryFiles(&linked, connection, categoryId);
        if (result != 0)
            return result;
        std::sort(linked.begin(), linked.end());
        std::vector<int64_t> given(fileIds, fileIds + count);
        std::sort(given.begin(), given.end());
        // Without this a file given twice would be linked twice, since the list of linked files is
        // not read again.
        given.erase(std::unique(given.begin(), given.end()), given.end());

        CatalogStatement statement;
        result = fromCategoryId == -1
                     ? statement.Prepare(connection,
                                         "INSERT INTO qzJoinFileCategory (cid,fid) VALUES (?,?)")
                     : statement.Prepare(connection, "UPDATE qzJoinFileCategory SET cid = ? "
                                                     "WHERE cid = ? AND fid = ?");
        if (result != 0)
            return result;
        // Both lists are sorted, so one pass is enough and next never goes back. With linked 2, 5
        // and given 3, 5, file 3 passes over 2 and is written, then 5 is found and skipped.
        auto next = linked.begin();
        for (int64_t file : given) {
            while (next != linked.end() && *next < file)
                ++next;
            if (next != linked.end() && *next == file)
                continue;
            result = fromCategoryId == -1 ? statement.RunWith(categoryId, file)
                                          : statement.RunWith(categoryId, fromCategoryId, file);
            if (result != 0)
                return result;
        }
        return 0;
    });
}

// Checks that the move is possible and leaves one record, that of the source, in the list. Nothing
// is written to the catalog.
uint32_t PrepareCategoryMove(std::vector<CategoryMoveRecord>* work, sqlite3* connection,
                             int64_t targetId, int64_t sourceId) {
    if (work == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    work->clear();
    if (targetId == sourceId)
        return ERR_CATEGORY_ONTO_ITSELF;
    // A negative id stands for the root, and any target lies inside that.
    if (sourceId < 0)
        return ERR_CATEGORY_INSIDE_SOURCE;
    // The categories root lies inside no category: its path is not asked for.
    if (targetId >= 0) {
        CategoryPath path = {};
        uint32_t result = GetCategoryPath(&path, connection, targetId);
        bool inside = false;
        // The target's path names the categories it lies in; finding the source there means the
        // move would close a circle.
        for (int32_t i = 0; result == 0 && i < path.depth; ++i)
            inside = inside || path.rowIds[i] == sourceId;
        // Freed before either return below. The path starts out zeroed, so this also holds when no
        // path was filled in.
        std::free(path.text);
        std::free(path.rowIds);
        if (result != 0)
            return result;
        if (inside)
            return ERR_CATEGORY_INSIDE_SOURCE;
    }
    CatalogStatement select;
    uint32_t result = select.PrepareBound(
        connection, "SELECT pid,icon,name FROM qzCategory WHERE ROWID = ?", sourceId);
    // The callback does nothing: the columns are read further down, while the statement still
    // stands on its row.
    if (result == 0)
        result = select.ReadFirstRow(ERR_CATEGORY_ROW_MISSING, [] { return 0u; });
    if (result != 0)
        return result;
    int length = 0;
    const char* name = select.ColumnText(2, &length);
    if (name == nullptr || !IsWellFormedUtf8(name, static_cast<size_t>(length)))
        return kDamagedRow;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        work->push_back({targetId, sourceId, select.ColumnInt64(0),
                         static_cast<int32_t>(select.ColumnInt64(1)), std::string(name, length)});
        return 0;
    });
}

// Checks the arguments and turns an exhausted heap into an error code. After a failure the list
// may hold part of the subtree.
uint32_t CollectCategorySubtree(std::vector<int64_t>* rowIds, sqlite3* connection,
                                int64_t categoryId, OrganizerProgress* progress) {
    if (rowIds == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        return CollectCategorySubtreeImpl(rowIds, connection, categoryId, progress);
    });
}

uint32_t NewCategoryRow(int64_t* rowId, std::string* usedName, sqlite3* connection,
                        int64_t parentId, const char* name, int32_t icon) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (name == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Lives outside the lambda so that it is freed on each way out, an exception caught by
    // CatchNoMemory included.
    TextConvertBuffer text = {};
    uint32_t result = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        // Held from reading the names to the insert, so another thread that takes this lock cannot
        // use the chosen name in between.
        CriticalSectionLock lock(&CATALOG_LOCK);
        std::vector<ChildRow> children;
        uint32_t code = ListChildren(&children, connection, parentId);
        if (code != 0)
            return code;
        std::unordered_set<std::string> taken;
        for (const ChildRow& child : children)
            taken.insert(Folded(child.name));
        std::string candidate = name;
        // Each try starts from the given name, so numbers do not pile up: with "new" and "new(2)"
        // taken, "New" becomes "New(3)".
        for (uint32_t number = 2; taken.count(Folded(candidate)) != 0; ++number) {
            if (number > 0x7FFFFFFFu)
                return ERR_CATEGORY_NO_FREE_NAME;
            candidate = std::string(name) + "(" + std::to_string(number) + ")";
        }
        const char* utf8 = AnsiToUtf8(&text, candidate.c_str());
        if (utf8 == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        int64_t inserted = -1;
        code = InsertCategoryRow(&inserted, connection, parentId, icon, utf8);
        if (code != 0)
            return code;
        if (rowId != nullptr)
            *rowId = inserted;
        // The caller gets the name as it was before the conversion to UTF-8, with any number
        // added.
        if (usedName != nullptr)
            *usedName = candidate;
        return 0;
    });
    FreeTextConvertBuffer(&text);
    return result;
}

uint32_t DeleteCategoryTree(sqlite3* connection, int64_t categoryId, OrganizerProgress* progress) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    // The root is no row of its own; asking to delete it succeeds and changes nothing.
    if (categoryId < 0)
        return 0;
    CatalogTransaction transaction(connection);
    if (transaction.BeginResult() != 0)
        return transaction.BeginResult();
    // Collecting and deleting share one transaction, so a cancel in either step reaches End as an
    // error.
    uint32_t result = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        std::vector<int64_t> rowIds;
        uint32_t code = CollectCategorySubtreeImpl(&rowIds, connection, categoryId, progress);
        return code != 0 ? code
                         : DeleteCategoryRows(connection, rowIds.data(), rowIds.size(), progress);
    });
    return transaction.End(result);
}

// Writes just what differs from the stored row and reports those bits in written. If nothing
// differs, no UPDATE runs and the result is 0 with written 0.
uint32_t SetCategoryRowProperties(uint32_t* written, sqlite3* connection, int64_t categoryId,
                                  uint32_t changeBits, int32_t icon, const char* name) {
    uint32_t ignored = 0;
    if (written == nullptr)
        written = &ignored;
    *written = 0;
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (categoryId < 0 || ((changeBits & CATEGORY_CHANGE_NAME) && name == nullptr))
        return ERROR_INVALID_PARAMETER;
    TextConvertBuffer text = {};
    uint32_t result = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        CriticalSectionLock lock(&CATALOG_LOCK);
        CatalogStatement select;
        uint32_t code = select.PrepareBound(
            connection, "SELECT pid,icon,name FROM qzCategory WHERE ROWID = ?", categoryId);
        if (code == 0)
            code = select.ReadFirstRow(ERR_CATEGORY_ROW_MISSING, [] { return 0u; });
        if (code != 0)
            return code;
        // The values are taken out, and the name copied, before Finalize ends the statement that
        // owns the text.
        int64_t parentId = select.ColumnInt64(0);
        int32_t currentIcon = static_cast<int32_t>(select.ColumnInt64(1));
        const char* stored = select.ColumnText(2, nullptr);
        std::string currentName = stored != nullptr ? stored : "";
        (void)select.Finalize(); // its one row was read

        // Bits other than these two are ignored.
        uint32_t bits = changeBits & (CATEGORY_CHANGE_ICON | CATEGORY_CHANGE_NAME);
        const char* utf8 = nullptr;
        if (bits & CATEGORY_CHANGE_NAME) {
            utf8 = AnsiToUtf8(&text, name);
            if (utf8 == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
            std::vector<ChildRow> siblings;
            code = ListChildren(&siblings, connection, parentId);
            if (code != 0)
                return code;
            // The category's own row is passed over, so "trips" can be renamed to "Trips".
            for (const ChildRow& sibling : siblings)
                if (sibling.rowId != categoryId && EqualNoCase(sibling.name, utf8))
                    return ERROR_ALREADY_EXISTS;
            // Compares exact bytes, unlike the sibling check, so a change of case alone is still
            // written.
            if (currentName == utf8)
                bits &= ~CATEGORY_CHANGE_NAME;
        }
        if ((bits & CATEGORY_CHANGE_ICON) && icon == currentIcon)
            bits &= ~CATEGORY_CHANGE_ICON;
        // One UPDATE sets both columns, so an error cannot leave the icon changed and the name
        // not.
        if (bits == (CATEGORY_CHANGE_ICON | CATEGORY_CHANGE_NAME))
            code = ExecuteCatalogStatement(
                connection, "UPDATE qzCategory SET icon = ?,name = ? WHERE ROWID = ?", icon, utf8,
                categoryId);
        else if (bits == CATEGORY_CHANGE_ICON)
            code = ExecuteCatalogStatement(
                connection, "UPDATE qzCategory SET icon = ? WHERE ROWID = ?", icon, categoryId);
        else if (bits == CATEGORY_CHANGE_NAME)
            code = ExecuteCatalogStatement(
                connection, "UPDATE qzCategory SET name = ? WHERE ROWID = ?", utf8, categoryId);
        if (code == 0)
            *written = bits;
        return code;
    });
    FreeTextConvertBuffer(&text);
    return result;
}

// Categories keep their row ids unless they merge into one of the same name, in which case their
// own row is deleted. A source already directly under the target gives 0 with changed 0.
uint32_t MoveCategoryRows(int32_t* changed, sqlite3* connection, int64_t targetId, int64_t sourceId,
                          OrganizerProgress* progress) {
    return MoveOrCopy(changed, connection, targetId, sourceId, progress, false);
}

// The source and its links stay as they are. Copies get new rows or merge into categories of the
// same name, and the files end up linked to both.
uint32_t CopyCategoryRows(int32_t* changed, sqlite3* connection, int64_t targetId, int64_t sourceId,
                          OrganizerProgress* progress) {
    return MoveOrCopy(changed, connection, targetId, sourceId, progress, true);
}
