// The catalogue's cost over plain SQLite: 100,000 file rows inserted in one transaction through
// AddFileRecord with a kept statement, then each looked up by folder and name with
// FindFileRecord (each lookup its own statement and read transaction, as the browser's callers
// run them). The same functions run on a catalogue file (through the catalogue's file layer,
// with its header string) and on a plain SQLite file with the same schema, in this process;
// the ratio is the file layer's cost. Each figure is the best of several passes on new files.
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/AppServices.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 100000;
constexpr int kFolders = 100;
constexpr int kPasses = 5;

const char* const kSchema[] = {
    "CREATE TABLE qzPathTable (pid INTEGER,name TEXT)",
    "CREATE TABLE qzFileTable (dir INTEGER,name TEXT,author TEXT,caption TEXT,notes TEXT,"
    "keywords TEXT,subject TEXT,creation_time INTEGER,lastaccess_time INTEGER,lastwrite_time "
    "INTEGER,size INTEGER,attributes INTEGER,checksum INTEGER,rating INTEGER,type INTEGER,data1 "
    "INTEGER,data2 INTEGER,data3 INTEGER,data4 INTEGER,thumbnail BLOB)",
    "CREATE TABLE qzCategory (pid INTEGER,icon INTEGER,name TEXT)",
    "CREATE TABLE qzJoinFileCategory (cid INTEGER,fid INTEGER)",
    "CREATE INDEX qzPathTable_Idx ON qzPathTable (pid,name)",
    "CREATE INDEX qzFileTable_Idx ON qzFileTable (dir,name)",
    "CREATE INDEX qzCategory_Idx ON qzCategory (pid,name)",
    "CREATE INDEX qzJoinFileCategory_Idx ON qzJoinFileCategory (cid,fid)",
};

struct Times {
    double insert;
    double lookup;
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void Fail(const char* what, uint32_t code) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, code);
    std::exit(1);
}

void RemoveFiles(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
}

Times RunWork(sqlite3* db) {
    CriticalSectionLock lock(&CATALOG_LOCK);
    std::vector<int64_t> folders(kFolders);
    std::vector<std::string> names(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
        names[i] = name;
    }

    auto start = std::chrono::steady_clock::now();
    if (uint32_t rc = ExecCatalogSql(db, "BEGIN TRANSACTION"))
        Fail("BEGIN", rc);
    for (int f = 0; f < kFolders; ++f) {
        std::string path = "/home/user/Pictures/" + std::to_string(2000 + f);
        if (uint32_t rc = FindOrAddFolderPath(&folders[f], nullptr, db, path.c_str(), 0, 1, -1))
            Fail("FindOrAddFolderPath", rc);
    }
    sqlite3_stmt* kept = nullptr;
    for (int i = 0; i < kFiles; ++i) {
        // The organizer's fields of a newly linked file.
        CatalogFileRecord record{};
        record.fields = 0xF83;
        record.folderId = folders[i % kFolders];
        record.name = names[i].c_str();
        record.creationTime = 128166372000000000 + i;
        record.lastAccessTime = record.creationTime;
        record.lastWriteTime = record.creationTime;
        record.size = 1000000 + i;
        record.attributes = 0x20;
        if (uint32_t rc = AddFileRecord(nullptr, &kept, db, &record))
            Fail("AddFileRecord", rc);
    }
    sqlite3_finalize(kept);
    if (uint32_t rc = ExecCatalogSql(db, "COMMIT TRANSACTION"))
        Fail("COMMIT", rc);
    Times times{};
    times.insert = Seconds(std::chrono::steady_clock::now() - start);

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        int64_t rowId = -1;
        if (uint32_t rc = FindFileRecord(&rowId, db, names[i].c_str(), folders[i % kFolders]))
            Fail("FindFileRecord", rc);
    }
    times.lookup = Seconds(std::chrono::steady_clock::now() - start);
    return times;
}

Times CataloguePass(const std::string& path) {
    RemoveFiles(path);
    sqlite3* db = nullptr;
    if (uint32_t rc = OpenCatalog(&db, path.c_str()))
        Fail("OpenCatalog", rc);
    Times times = RunWork(db);
    CloseCatalog(db);
    return times;
}

Times PlainPass(const std::string& path) {
    RemoveFiles(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        Fail("sqlite3_open_v2", sqlite3_errcode(db));
    for (const char* sql : kSchema)
        if (uint32_t rc = ExecCatalogSql(db, sql))
            Fail(sql, rc);
    Times times = RunWork(db);
    CloseCatalog(db); // the statements the lookups kept end with the connection
    return times;
}

} // namespace

int main() {
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\nFriends\nHolidays\n" : nullptr;
    });
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr ? tmp : "/tmp";
    const std::string cataloguePath = folder + "/orvx-bench-catalog.dbf";
    const std::string plainPath = folder + "/orvx-bench-plain.sqlite";

    Times catalogue{1e9, 1e9}, plain{1e9, 1e9};
    for (int pass = 0; pass < kPasses; ++pass) {
        // Alternate the order, so that neither side always meets a warmer file system.
        for (int side = 0; side < 2; ++side) {
            bool catalogueSide = (side == 0) == (pass % 2 == 0);
            Times t = catalogueSide ? CataloguePass(cataloguePath) : PlainPass(plainPath);
            Times& best = catalogueSide ? catalogue : plain;
            best.insert = std::min(best.insert, t.insert);
            best.lookup = std::min(best.lookup, t.lookup);
        }
    }
    RemoveFiles(cataloguePath);
    RemoveFiles(plainPath);

    std::printf("catalogue (file layer with header string) against plain SQLite %s, %d rows, "
                "best of %d\n",
                sqlite3_libversion(), kFiles, kPasses);
    std::printf("  insert in one transaction: %8.1f ms  plain %8.1f ms  ratio %.3f\n",
                catalogue.insert * 1e3, plain.insert * 1e3, catalogue.insert / plain.insert);
    std::printf("  look up by folder and name: %7.1f ms  plain %8.1f ms  ratio %.3f\n",
                catalogue.lookup * 1e3, plain.lookup * 1e3, catalogue.lookup / plain.lookup);
    return 0;
}
