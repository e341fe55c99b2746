/*
 * Keeps the catalogue's rows in step with what an operation did on disk. BeginCatalog opens one
 * transaction and EndCatalog closes it; between them, each source's row changes sit between
 * BeginSourceRows and EndSourceRows. The functions share the context: a null ctx->catalog turns
 * row work off, and ctx->catalogFailed remembers an error until EndSourceRows undoes that source's
 * rows. Folders are passed as row ids, where -1 means no usable row and makes the later steps do
 * nothing.
 */
#include "browser/FileOperationPrivate.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "platform/win32/WinError.h"

#include <sqlite3.h>

namespace file_operation {
namespace {

// The folder row of a folder path; -1 when it is not catalogued. With add, missing rows are made.
int64_t CatalogFolderId(FileOperationContext* ctx, TextConvertBuffer* text,
                        const std::string& folder, int add) {
    if (ctx->catalog == nullptr)
        return -1;
    const char* utf8 = AnsiToUtf8(text, folder.c_str());
    if (utf8 == nullptr)
        return -1;
    int64_t id = -1;
    uint32_t result = FindOrAddFolderPath(&id, nullptr, ctx->catalog, utf8, 0, add, -1);
    // These two codes only mean that the path has no row, so they leave catalogFailed alone; any
    // other error costs the source its rows.
    if (result == ERROR_PATH_NOT_FOUND || result == ERROR_INVALID_NAME)
        return -1;
    if (result != 0) {
        ctx->catalogFailed = true;
        return -1;
    }
    return id;
}

// Only ever sets the flag, so a later success cannot hide an earlier failure; BeginSourceRows
// clears it.
void NoteCatalogResult(FileOperationContext* ctx, uint32_t result) {
    if (result != 0)
        ctx->catalogFailed = true;
}

} // namespace

void CatalogFileStep(FileOperationContext* ctx, int64_t sourceId, const char* sourceName,
                     int64_t targetId, const char* targetName) {
    if (ctx->catalog == nullptr || sourceId == -1 || targetId == -1)
        return;
    // Both converted names are needed at once below, hence a buffer for each.
    const char* source = AnsiToUtf8(&ctx->sourceText, sourceName);
    const char* target = AnsiToUtf8(&ctx->targetText, targetName);
    if (source == nullptr || target == nullptr)
        return;
    if (ctx->lastState == STATE_FILE_MOVED)
        NoteCatalogResult(ctx, MoveFileRecord(ctx->catalog, targetId, target, sourceId, source));
    else if (ctx->lastState == STATE_FILE_COPIED)
        NoteCatalogResult(ctx, CopyFileRecord(&ctx->copyStatement, ctx->catalog, targetId, target,
                                              sourceId, source));
}

// The destination's rows are added only once the source is known to have one, so copying an
// uncatalogued folder adds nothing.
void CatalogFolderPair(FileOperationContext* ctx, const std::string& source,
                       const std::string& destination, int64_t* sourceId, int64_t* destinationId) {
    *sourceId = CatalogFolderId(ctx, &ctx->sourceText, source, 0);
    *destinationId = *sourceId != -1 ? CatalogFolderId(ctx, &ctx->targetText, destination, 1) : -1;
}

// The name stays the same: moving /a/x to /c looks up /a, finds or adds /c, then moves x from one
// parent to the other.
void CatalogFolderMoved(FileOperationContext* ctx, const std::string& source,
                        const std::string& destinationParent, const char* name) {
    if (ctx->catalog == nullptr)
        return;
    int64_t sourceParent = CatalogFolderId(ctx, &ctx->sourceText, ParentPath(source), 0);
    if (sourceParent == -1)
        return;
    int64_t targetParent = CatalogFolderId(ctx, &ctx->targetText, destinationParent, 1);
    // Converted only after both lookups, which use the same two buffers.
    const char* sourceName = AnsiToUtf8(&ctx->sourceText, name);
    const char* targetName = AnsiToUtf8(&ctx->targetText, name);
    if (targetParent != -1 && sourceName != nullptr && targetName != nullptr)
        NoteCatalogResult(ctx, MoveFolderRecord(ctx->catalog, targetParent, targetName,
                                                sourceParent, sourceName));
}

void CatalogFolderRemoved(FileOperationContext* ctx, int64_t sourceId) {
    if (ctx->catalog != nullptr && sourceId != -1)
        NoteCatalogResult(ctx, DeleteFolderTree(ctx->catalog, sourceId, nullptr));
}

void BeginCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction,
                  sqlite3* catalog) {
    if (catalog == nullptr)
        return;
    transaction.emplace(catalog);
    // Set only when the transaction has begun; otherwise the files are still processed, without
    // row changes.
    if (transaction->BeginResult() == 0)
        ctx->catalog = catalog;
}

void EndCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction) {
    // Finalized before the transaction ends, since SQLite refuses to commit while a write
    // statement is pending.
    if (ctx->copyStatement != nullptr) {
        sqlite3_finalize(ctx->copyStatement);
        ctx->copyStatement = nullptr;
    }
    // The files are where the operation put them whatever the catalogue answers: a catalogue
    // that cannot keep up is no failure of the operation (as with each source's rows).
    if (ctx->catalog != nullptr)
        (void)transaction->End(0);
    ctx->catalog = nullptr;
}

bool BeginSourceRows(FileOperationContext* ctx) {
    ctx->catalogFailed = false;
    return ctx->catalog != nullptr &&
           ExecCatalogSql(ctx->catalog, "SAVEPOINT file_operation_source") == 0;
}

// ROLLBACK TO undoes the rows but keeps the savepoint open, so RELEASE follows in both cases. If
// the second of three sources fails, the rows of the first and third remain.
void EndSourceRows(FileOperationContext* ctx, bool savepoint) {
    if (!savepoint)
        return;
    // A savepoint that cannot be undone or released leaves its rows to the transaction, which
    // still ends: the catalogue is no reason to stop the operation.
    if (ctx->catalogFailed)
        (void)ExecCatalogSql(ctx->catalog, "ROLLBACK TO file_operation_source");
    (void)ExecCatalogSql(ctx->catalog, "RELEASE file_operation_source");
}

} // namespace file_operation
