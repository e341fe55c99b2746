// The organizer against the sqlite3 tool, on a tree of 100,000 small files in 1,000 folders made
// once (sizes and times differ from file to file).
//
// 1. All the files linked to one category: EnumItems of the category's view, and UM_SHOW_FOLDER
//    of the view to every row in the file list, against the tool on a plain copy of the
//    catalogue running one join (folder paths by a recursive query) to /dev/null. Checked by
//    equal (path, size, last-write time) sets of the items, of the list's rows and of the
//    tool's output.
// 2. Linking 10,000 files in 100 folders that have no rows yet, through the job the organizer
//    tree runs, against the tool running the same inserts (folder rows, file rows, links) in
//    one transaction on a plain copy of the same start. The tool is handed the facts of the
//    files that the link reads from the disk; building its SQL is outside its time. Checked by
//    equal rows of both results and 10,000 links. Linking the same files again is timed too.
//
// Each figure is the best of five with the spread, wall and CPU time.
//
// organizer_bench [folder]      (default /work/tmp/orgbench; the trees are made when missing)
#include "BenchFileList.h"
#include "BenchTiming.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/OrganizerCategories.h"
#include "browser/OrganizerLinks.h"
#include "browser/ui/CatalogFolderController.h"
#include "browser/ui/OrganizerJob.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinFolder.h"
#include "resources/ResourceIds.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProgram = "organizer_bench";
constexpr int kRuns = 5;
constexpr int kShowFolders = 1000;
constexpr int kShowFiles = 100000;
constexpr int kLinkFolders = 100;
constexpr int kLinkFiles = 10000;
constexpr UINT kListId = 1023;

std::string FolderName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%04d", i);
    return name;
}

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
    return name;
}

// folders folders of files / folders files each below root, unless its last file is there.
void MakeTree(const std::string& root, int folders, int files, int seed) {
    const int perFolder = files / folders;
    std::string last = root + "/" + FolderName(folders - 1) + "/" + FileName(files - 1);
    struct stat st;
    if (::stat(last.c_str(), &st) == 0)
        return;
    std::filesystem::create_directories(root);
    for (int f = 0; f < folders; ++f) {
        std::string folder = root + "/" + FolderName(f);
        ::mkdir(folder.c_str(), 0755);
        for (int k = 0; k < perFolder; ++k) {
            int i = f * perFolder + k;
            std::string path = folder + "/" + FileName(i);
            int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, (i * 7919 + seed) % 100000) != 0)
                BenchFail(kProgram, "cannot make " + path);
            struct timespec times[2] = {{1500000000 + i + seed, (i % 1000) * 1000000L + 100},
                                        {1500000000 + i + seed, (i % 1000) * 1000000L + 100}};
            ::futimens(fd, times);
            ::close(fd);
        }
    }
}

std::string PathList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += path;
        list += '\0';
    }
    return list + '\0';
}

void RemoveCatalog(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
}

// A copy of a catalogue file; with plain, its first 16 bytes are SQLite's own header string
// again, so that the tool reads it.
void CopyCatalog(const std::string& from, const std::string& to, bool plain) {
    RemoveCatalog(to);
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        BenchFail(kProgram, "cannot read " + from);
    if (plain && bytes.size() >= 16)
        bytes.replace(0, 16, std::string("SQLite format 3", 16));
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        BenchFail(kProgram, "cannot write " + to);
}

// The tool's standard output of one SQL text (or dot command) on a file.
std::string RunTool(const std::string& file, const std::string& sql) {
    std::string command = "sqlite3 -batch '" + file + "' \"" + sql + "\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        BenchFail(kProgram, "cannot run sqlite3");
    std::string output;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    if (::pclose(pipe) != 0)
        BenchFail(kProgram, "sqlite3 failed on: " + sql.substr(0, 200));
    return output;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The folder paths of every folder row, from the root row "/" down.
const char* const kFolders =
    "WITH RECURSIVE folders(id, path) AS (SELECT ROWID, '' FROM qzPathTable WHERE pid = -1 "
    "UNION ALL SELECT p.ROWID, f.path || '/' || p.name FROM qzPathTable p JOIN folders f ON "
    "p.pid = f.id) ";

// Path, size and last-write time of the files linked to a category, one join.
std::string ViewJoin(int64_t category) {
    return std::string(kFolders) +
           "SELECT folders.path || '/' || t.name || '|' || t.size || '|' || t.lastwrite_time "
           "FROM qzJoinFileCategory j JOIN qzFileTable t ON t.ROWID = j.fid JOIN folders ON "
           "folders.id = t.dir WHERE j.cid = " +
           std::to_string(category) + ";";
}

// Every stored fact of the files below a folder path and their links, by path.
std::string RowFacts(const std::string& below) {
    return std::string(kFolders) +
           "SELECT folders.path || '/' || t.name, t.creation_time, t.lastaccess_time, "
           "t.lastwrite_time, t.size, t.attributes, t.checksum, t.rating, t.type, t.author, "
           "t.caption, t.notes, t.keywords, t.subject, t.data1, t.data2, t.data3, t.data4, "
           "t.thumbnail IS NULL, j.cid FROM qzFileTable t JOIN folders ON folders.id = t.dir LEFT "
           "JOIN qzJoinFileCategory j ON j.fid = t.ROWID WHERE folders.path LIKE '" +
           below + "%';";
}

int64_t TimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

std::string Fact(const FileListItem* item) {
    return std::string(item->path) + "|" + std::to_string(item->size) + "|" +
           std::to_string(TimeValue(item->lastWriteTime));
}

// The (path, size, last-write time) set the disk holds for the tree, in the catalogue's units.
std::vector<std::string> DiskFacts(const std::string& root, int folders, int files) {
    std::vector<std::string> facts;
    const int perFolder = files / folders;
    for (int f = 0; f < folders; ++f)
        for (int k = 0; k < perFolder; ++k) {
            std::string path = root + "/" + FolderName(f) + "/" + FileName(f * perFolder + k);
            struct stat st;
            if (::stat(path.c_str(), &st) != 0)
                BenchFail(kProgram, "gone: " + path);
            int64_t time = (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000 +
                           st.st_mtim.tv_nsec / 100;
            facts.push_back(path + "|" + std::to_string(st.st_size) + "|" + std::to_string(time));
        }
    std::sort(facts.begin(), facts.end());
    return facts;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The inserts the link makes in the start catalogue, as one transaction for the tool: the rows
// of the folders below an existing folder row, the file rows with the facts the link reads, and
// the links. Lookups of the folder rows by (pid, name), as the link makes them.
std::string LinkSql(int64_t parentRow, const std::string& topName, const std::string& root,
                    int64_t category) {
    std::string sql = "BEGIN TRANSACTION;\n";
    std::string topRow = "(SELECT ROWID FROM qzPathTable WHERE pid = " + std::to_string(parentRow) +
                         " AND name = " + Quoted(topName) + ")";
    sql += "INSERT INTO qzPathTable (pid,name) VALUES (" + std::to_string(parentRow) + "," +
           Quoted(topName) + ");\n";
    const int perFolder = kLinkFiles / kLinkFolders;
    for (int f = 0; f < kLinkFolders; ++f) {
        sql += "INSERT INTO qzPathTable (pid,name) VALUES (" + topRow + "," +
               Quoted(FolderName(f)) + ");\n";
        std::string folderRow = "(SELECT ROWID FROM qzPathTable WHERE pid = " + topRow +
                                " AND name = " + Quoted(FolderName(f)) + ")";
        for (int k = 0; k < perFolder; ++k) {
            std::string name = FileName(f * perFolder + k);
            std::string path = root + "/" + FolderName(f) + "/" + name;
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data))
                BenchFail(kProgram, "gone: " + path);
            uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            // Every column, as the catalogue writes a new row: empty texts, no thumbnail.
            sql += "INSERT INTO qzFileTable (dir,name,author,caption,notes,keywords,subject,"
                   "creation_time,lastaccess_time,lastwrite_time,size,attributes,checksum,"
                   "rating,type,data1,data2,data3,data4,thumbnail) VALUES (" +
                   folderRow + "," + Quoted(name) + ",'','','','',''," +
                   std::to_string(TimeValue(data.ftCreationTime)) + "," +
                   std::to_string(TimeValue(data.ftLastAccessTime)) + "," +
                   std::to_string(TimeValue(data.ftLastWriteTime)) + "," + std::to_string(size) +
                   "," + std::to_string(data.dwFileAttributes) + ",0,0,-1,-1,0,0,0,NULL);\n";
            sql += "INSERT INTO qzJoinFileCategory (cid,fid) VALUES (" + std::to_string(category) +
                   ",last_insert_rowid());\n";
        }
    }
    return sql + "COMMIT TRANSACTION;\n";
}

int64_t Scalar(const std::string& file, const std::string& sql) {
    return std::atoll(RunTool(file, sql).c_str());
}

void Print(const char* label, const bench::RunTimes& times) {
    std::printf("  %-34s wall %s, CPU %s\n", label, bench::RunTimes::Describe(times.wall).c_str(),
                bench::RunTimes::Describe(times.cpu).c_str());
}

void PrintRatio(const char* label, const bench::RunTimes& ours, const bench::RunTimes& tool) {
    std::printf("  %-34s wall %.3f, CPU %.3f (organizer / tool; below 1 is ahead)\n", label,
                ours.BestWall() / tool.BestWall(), ours.BestCpu() / tool.BestCpu());
}

sqlite3* Open(const std::string& path) {
    sqlite3* db = nullptr;
    if (uint32_t rc = OpenCatalog(&db, path.c_str()))
        BenchFail(kProgram, "OpenCatalog " + path + ": " + std::to_string(rc));
    return db;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\nFriends\nHolidays\n" : nullptr;
    });
    const std::string base = argc > 1 ? argv[1] : "/work/tmp/orgbench";
    const std::string showRoot = base + "/show";
    const std::string linkRoot = base + "/link";
    const std::string work = base + "/work";
    std::filesystem::create_directories(work);
    MakeTree(showRoot, kShowFolders, kShowFiles, 0);
    MakeTree(linkRoot, kLinkFolders, kLinkFiles, 7);

    // The start: every file of the first tree linked to one category.
    const std::string start = work + "/start.dbf";
    RemoveCatalog(start);
    sqlite3* db = Open(start);
    int64_t showCategory = -1, linkCategory = -1;
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        if (InsertCategoryRow(&showCategory, db, -1, 6, "Everything") != 0 ||
            InsertCategoryRow(&linkCategory, db, -1, 6, "Linked") != 0)
            BenchFail(kProgram, "no category rows");
    }
    bench::RunTimes firstLink;
    std::string showList = PathList({showRoot});
    bench::TimeInProcess(firstLink, [&] {
        if (uint32_t rc =
                RunLinkFilesJob(nullptr, db, showCategory, 6, showList.data(), LINK_MODE_FILES))
            BenchFail(kProgram, "linking the first tree: " + std::to_string(rc));
    });
    CloseCatalog(db);

    const std::vector<std::string> showFacts = DiskFacts(showRoot, kShowFolders, kShowFiles);
    const std::string plain = work + "/plain.sqlite";
    CopyCatalog(start, plain, true);
    if (SortedLines(RunTool(plain, ViewJoin(showCategory))) != showFacts)
        BenchFail(kProgram, "the tool's join differs from the disk");

    // 1. The view of the category.
    CFileListCtrl* list = bench::MakeFileList(kProgram, kListId);
    HWND owner = ::GetParent(list->m_hWnd);

    db = Open(start);
    CatalogLocation location = {db, CATALOG_VIEW_CATEGORY, showCategory};
    auto viewController = [&] {
        CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_CATALOG);
        if (controller == nullptr || !controller->Attach(list->m_hWnd, owner, &location, 0))
            BenchFail(kProgram, "no catalogue controller");
        return controller;
    };

    bench::RunTimes enumTimes, showTimes, joinTimes;
    for (int run = 0; run < kRuns; ++run) {
        // Alternate the order, so that neither side always meets warmer caches.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (run % 2 == 0)) {
                if (!bench::TimeProcess(joinTimes,
                                        {"sqlite3", "-batch", "-cmd", ".output /dev/null", plain,
                                         ViewJoin(showCategory)}))
                    BenchFail(kProgram, "sqlite3 failed");
                continue;
            }
            CFolderController* controller = viewController();
            PointerArray* items = CreatePointerArray(1024);
            bool listed = false;
            bench::TimeInProcess(enumTimes,
                                 [&] { listed = controller->EnumItems(items, 0, nullptr); });
            if (!listed || items == nullptr)
                BenchFail(kProgram, "EnumItems failed");
            std::vector<std::string> facts;
            for (int32_t i = 0; i < items->count; ++i) {
                auto* item = reinterpret_cast<FileListItem*>(PointerArrayAt(items, i));
                facts.push_back(Fact(item));
                controller->FreeItem(item);
            }
            FreeArray(items);
            delete controller;
            std::sort(facts.begin(), facts.end());
            if (facts != showFacts)
                BenchFail(kProgram, "EnumItems' items differ from the tool's join");
        }
    }
    for (int run = 0; run < kRuns; ++run) {
        CFolderController* controller = viewController();
        // The list of the run before goes first, outside the time.
        list->DeleteAllItems();
        bench::TimeInProcess(showTimes, [&] {
            list->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
            while (list->CListCtrl::GetItemCount() < kShowFiles)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        if (list->CListCtrl::GetItemCount() != kShowFiles)
            BenchFail(kProgram, "rows missing");
        std::vector<std::string> facts;
        for (int row = 0; row < kShowFiles; ++row)
            facts.push_back(Fact(GetListItemData(list->m_hWnd, row)));
        std::sort(facts.begin(), facts.end());
        if (facts != showFacts)
            BenchFail(kProgram, "the list's rows differ from the tool's join");
    }
    list->DeleteAllItems();
    CloseCatalog(db);

    // 2. Linking the second tree, then linking it again.
    int64_t parentRow = -1;
    {
        // The folder row the second tree's top lies in; the start has it from the first tree.
        std::string parentPath = base + "/x";
        const char* name = nullptr;
        db = Open(start);
        CriticalSectionLock lock(&CATALOG_LOCK);
        if (FindOrAddFolderPath(&parentRow, &name, db, parentPath.c_str(), 1, 0, -1) != 0)
            BenchFail(kProgram, "no folder row for " + base);
        CloseCatalog(db);
    }
    const std::string sqlFile = work + "/link.sql";
    {
        std::ofstream out(sqlFile, std::ios::trunc);
        out << LinkSql(parentRow, "link", linkRoot, linkCategory);
        if (!out.good())
            BenchFail(kProgram, "cannot write " + sqlFile);
    }
    const std::string linked = work + "/linked.dbf";
    const std::string toolLinked = work + "/tool.sqlite";
    const std::string linkList = PathList({linkRoot});
    const std::vector<std::string> linkFacts = DiskFacts(linkRoot, kLinkFolders, kLinkFiles);
    const std::string factsSql = RowFacts(linkRoot);
    const std::string countSql =
        "SELECT COUNT(*) FROM qzJoinFileCategory WHERE cid = " + std::to_string(linkCategory);
    const std::string totalsSql = "SELECT (SELECT COUNT(*) FROM qzPathTable) || '|' || (SELECT "
                                  "COUNT(*) FROM qzFileTable) || '|' || (SELECT COUNT(*) FROM "
                                  "qzJoinFileCategory);";
    bench::RunTimes linkTimes, relinkTimes, toolTimes;
    for (int run = 0; run < kRuns; ++run) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (run % 2 == 0)) {
                CopyCatalog(start, toolLinked, true);
                if (!bench::TimeProcess(toolTimes,
                                        {"sqlite3", "-batch", toolLinked, ".read " + sqlFile}))
                    BenchFail(kProgram, "sqlite3 failed on the inserts");
                continue;
            }
            CopyCatalog(start, linked, false);
            db = Open(linked);
            bench::TimeInProcess(linkTimes, [&] {
                if (uint32_t rc = RunLinkFilesJob(nullptr, db, linkCategory, 6, linkList.data(),
                                                  LINK_MODE_FILES))
                    BenchFail(kProgram, "linking: " + std::to_string(rc));
            });
            bench::TimeInProcess(relinkTimes, [&] {
                if (uint32_t rc = RunLinkFilesJob(nullptr, db, linkCategory, 6, linkList.data(),
                                                  LINK_MODE_FILES))
                    BenchFail(kProgram, "relinking: " + std::to_string(rc));
            });
            CloseCatalog(db);
        }
        // Both results: the same rows, 10,000 links, no more rows after the relink.
        const std::string linkedPlain = work + "/linked.sqlite";
        CopyCatalog(linked, linkedPlain, true);
        std::vector<std::string> ours = SortedLines(RunTool(linkedPlain, factsSql));
        if (ours.size() != static_cast<size_t>(kLinkFiles) ||
            ours != SortedLines(RunTool(toolLinked, factsSql)))
            BenchFail(kProgram, "the linked rows differ from the tool's");
        if (RunTool(linkedPlain, totalsSql) != RunTool(toolLinked, totalsSql))
            BenchFail(kProgram, "the row counts differ from the tool's");
        if (Scalar(linkedPlain, countSql) != kLinkFiles ||
            Scalar(toolLinked, countSql) != kLinkFiles)
            BenchFail(kProgram, "not 10,000 links");
        if (SortedLines(RunTool(linkedPlain, ViewJoin(linkCategory))) != linkFacts)
            BenchFail(kProgram, "the linked files differ from the disk");
    }

    std::printf("organizer: %d files in %d folders linked to one category (first link %.1f ms)\n",
                kShowFiles, kShowFolders, firstLink.BestWall() * 1e3);
    Print("EnumItems", enumTimes);
    Print("UM_SHOW_FOLDER to all rows", showTimes);
    Print("sqlite3 join to /dev/null", joinTimes);
    PrintRatio("EnumItems against sqlite3", enumTimes, joinTimes);
    std::printf("linking %d uncatalogued files in %d folders (start: the catalogue above)\n",
                kLinkFiles, kLinkFolders);
    Print("link job", linkTimes);
    Print("sqlite3 inserts, one transaction", toolTimes);
    Print("link job again (all rows there)", relinkTimes);
    PrintRatio("link against sqlite3", linkTimes, toolTimes);
    list->DestroyWindow();
    delete list;
    DestroyWindow(owner);
    return 0;
}
