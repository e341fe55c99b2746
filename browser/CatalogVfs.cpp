#include "browser/CatalogVfs.h"

#include "browser/Catalog.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int kHeaderBytes = 16;
constexpr char kSqliteHeaderString[kHeaderBytes] = "SQLite format 3";
static_assert(sizeof CATALOG_HEADER_STRING == kHeaderBytes);

// Our file object: the wrapper's fields, then the default layer's own file object.
struct CatalogFile {
    sqlite3_file base;
    sqlite3_file* inner;
    bool isMainDb;
};

sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

sqlite3_vfs* DefaultVfs() {
    return static_cast<sqlite3_vfs*>(g_vfs.pAppData);
}

CatalogFile* Wrapper(sqlite3_file* file) {
    return reinterpret_cast<CatalogFile*>(file);
}
sqlite3_file* Inner(sqlite3_file* file) {
    return Wrapper(file)->inner;
}

// The other of the two header strings: what the engine is shown for what is on disk, and what
// goes to disk for what the engine writes. Any other 16 bytes pass unchanged (they are refused
// by the engine either way).
const char* SwappedHeader(const void* bytes) {
    if (std::memcmp(bytes, CATALOG_HEADER_STRING, kHeaderBytes) == 0)
        return kSqliteHeaderString;
    if (std::memcmp(bytes, kSqliteHeaderString, kHeaderBytes) == 0)
        return CATALOG_HEADER_STRING;
    return nullptr;
}

int CloseFile(sqlite3_file* file) {
    return Inner(file)->pMethods->xClose(Inner(file));
}

int ReadBytes(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* inner = Inner(file);
    int rc = inner->pMethods->xRead(inner, buffer, amount, offset);
    if (!Wrapper(file)->isMainDb || offset >= kHeaderBytes ||
        (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ))
        return rc;
    unsigned char header[kHeaderBytes];
    if (offset == 0 && amount >= kHeaderBytes) {
        std::memcpy(header, buffer, kHeaderBytes);
    } else {
        // A read that covers only part of the string: which string is on disk decides.
        int headerRc = inner->pMethods->xRead(inner, header, kHeaderBytes, 0);
        if (headerRc != SQLITE_OK && headerRc != SQLITE_IOERR_SHORT_READ)
            return headerRc;
    }
    const char* shown = SwappedHeader(header);
    if (shown != nullptr) {
        sqlite3_int64 end = offset + amount < kHeaderBytes ? offset + amount : kHeaderBytes;
        for (sqlite3_int64 i = offset; i < end; ++i)
            static_cast<char*>(buffer)[i - offset] = shown[i];
    }
    return rc;
}

int WriteBytes(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* inner = Inner(file);
    if (!Wrapper(file)->isMainDb || offset >= kHeaderBytes)
        return inner->pMethods->xWrite(inner, buffer, amount, offset);
    // The engine writes the main file in whole pages, so page 1 always arrives with the whole
    // string; a write of part of it would have to be guessed at, and is refused instead.
    if (offset != 0 || amount < kHeaderBytes)
        return SQLITE_IOERR_WRITE;
    const char* stored = SwappedHeader(buffer);
    if (stored == nullptr)
        return inner->pMethods->xWrite(inner, buffer, amount, offset);
    void* copy = sqlite3_malloc(amount);
    if (copy == nullptr)
        return SQLITE_IOERR_NOMEM;
    std::memcpy(copy, buffer, amount);
    std::memcpy(copy, stored, kHeaderBytes);
    int rc = inner->pMethods->xWrite(inner, copy, amount, offset);
    sqlite3_free(copy);
    return rc;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Inner(file)->pMethods->xTruncate(Inner(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    return Inner(file)->pMethods->xSync(Inner(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Inner(file)->pMethods->xFileSize(Inner(file), size);
}
int Lock(sqlite3_file* file, int level) {
    return Inner(file)->pMethods->xLock(Inner(file), level);
}
int Unlock(sqlite3_file* file, int level) {
    return Inner(file)->pMethods->xUnlock(Inner(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* result) {
    return Inner(file)->pMethods->xCheckReservedLock(Inner(file), result);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
    return Inner(file)->pMethods->xFileControl(Inner(file), op, argument);
}
int SectorSize(sqlite3_file* file) {
    return Inner(file)->pMethods->xSectorSize(Inner(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
    return Inner(file)->pMethods->xDeviceCharacteristics(Inner(file));
}

int OpenFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CatalogFile* wrapper = Wrapper(file);
    wrapper->base.pMethods = nullptr;
    wrapper->inner = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->isMainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    int rc = DefaultVfs()->xOpen(DefaultVfs(), name, wrapper->inner, flags, outFlags);
    // The engine calls our close whenever our methods are set; set them exactly when the inner
    // file has methods that its close must see, success or not.
    if (wrapper->inner->pMethods != nullptr)
        wrapper->base.pMethods = &g_methods;
    return rc;
}

int DeleteName(sqlite3_vfs*, const char* name, int syncDir) {
    return DefaultVfs()->xDelete(DefaultVfs(), name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return DefaultVfs()->xAccess(DefaultVfs(), name, flags, result);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return DefaultVfs()->xFullPathname(DefaultVfs(), name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
    return DefaultVfs()->xDlOpen(DefaultVfs(), name);
}
void DlError(sqlite3_vfs*, int size, char* message) {
    DefaultVfs()->xDlError(DefaultVfs(), size, message);
}
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return DefaultVfs()->xDlSym(DefaultVfs(), handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) {
    DefaultVfs()->xDlClose(DefaultVfs(), handle);
}
int Randomness(sqlite3_vfs*, int size, char* out) {
    return DefaultVfs()->xRandomness(DefaultVfs(), size, out);
}
int SleepFor(sqlite3_vfs*, int microseconds) {
    return DefaultVfs()->xSleep(DefaultVfs(), microseconds);
}
int CurrentTime(sqlite3_vfs*, double* now) {
    return DefaultVfs()->xCurrentTime(DefaultVfs(), now);
}
int LastError(sqlite3_vfs*, int size, char* message) {
    return DefaultVfs()->xGetLastError(DefaultVfs(), size, message);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return DefaultVfs()->xCurrentTimeInt64(DefaultVfs(), now);
}

int Register() {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr)
        return SQLITE_ERROR;
    // Version 1 of the file methods: no shared memory (no WAL) and no memory-mapped pages,
    // whose reads would bypass the swap.
    g_methods.iVersion = 1;
    g_methods.xClose = CloseFile;
    g_methods.xRead = ReadBytes;
    g_methods.xWrite = WriteBytes;
    g_methods.xTruncate = Truncate;
    g_methods.xSync = Sync;
    g_methods.xFileSize = FileSize;
    g_methods.xLock = Lock;
    g_methods.xUnlock = Unlock;
    g_methods.xCheckReservedLock = CheckReservedLock;
    g_methods.xFileControl = FileControl;
    g_methods.xSectorSize = SectorSize;
    g_methods.xDeviceCharacteristics = DeviceCharacteristics;

    g_vfs.iVersion = base->iVersion >= 2 ? 2 : 1;
    g_vfs.szOsFile = static_cast<int>(sizeof(CatalogFile)) + base->szOsFile;
    g_vfs.mxPathname = base->mxPathname;
    g_vfs.zName = CATALOG_VFS_NAME;
    g_vfs.pAppData = base;
    g_vfs.xOpen = OpenFile;
    g_vfs.xDelete = DeleteName;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = SleepFor;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = LastError;
    g_vfs.xCurrentTimeInt64 = g_vfs.iVersion >= 2 ? CurrentTimeInt64 : nullptr;
    return sqlite3_vfs_register(&g_vfs, 0);
}

} // namespace

int RegisterCatalogVfs() {
    static std::once_flag once;
    static int result = SQLITE_OK;
    std::call_once(once, [] { result = Register(); });
    return result;
}
