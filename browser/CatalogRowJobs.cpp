#include "browser/CatalogRowJobs.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "platform/win32/WinError.h"

uint32_t RenameCatalogRows(sqlite3* catalog, const char* oldPath, const char* newName, int folder) {
    if (catalog == nullptr || oldPath == nullptr || newName == nullptr)
        return ERROR_INVALID_PARAMETER;
    TextConvertBuffer oldText = {};
    TextConvertBuffer newText = {};
    const char* oldUtf8 = AnsiToUtf8(&oldText, oldPath);
    const char* newUtf8 = AnsiToUtf8(&newText, newName);
    uint32_t result = ERROR_NOT_ENOUGH_MEMORY;
    if (oldUtf8 != nullptr && newUtf8 != nullptr) {
        CriticalSectionLock lock(&CATALOG_LOCK);
        result = ExecCatalogSql(catalog, "BEGIN TRANSACTION");
        if (result == 0) {
            int64_t folderId = -1;
            const char* oldName = nullptr;
            result = FindOrAddFolderPath(&folderId, &oldName, catalog, oldUtf8, 1, 0, -1);
            if (result == 0)
                result = RenameCatalogItem(catalog, folderId, oldName, newUtf8, folder ? 0 : 1);
            ExecCatalogSql(catalog, "COMMIT TRANSACTION");
        }
    }
    FreeTextConvertBuffer(&oldText);
    FreeTextConvertBuffer(&newText);
    return result;
}
