// The search engine: the walk over folders on disk or over the catalogue's file rows, the tests
// of one entry against a SearchCriteria record, and the text search inside files and catalogue
// fields. It runs on a listing thread; the listing token of its controller is polled between
// entries, rows and reads.
//
// The walk follows no links, visits a folder (device, inode) once, stops at a depth limit and
// does not enter the kernel's pseudo file systems. Only regular files are opened, read-only,
// never following a link and without touching their access times; nothing is written back.
#pragma once

#include "browser/Catalog.h"
#include "core/CancelToken.h"
#include "core/SortedStringSet.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinTypes.h"
#include "search/SearchCriteria.h"

#include <sqlite3.h>

#include <cstdint>
#include <vector>

class CFolderController;
struct PointerArray;

// Folder levels below a start folder that a walk enters.
constexpr int32_t SEARCH_DEPTH_LIMIT = 256;
// Catalogue rows read under one hold of CATALOG_LOCK.
constexpr int32_t SEARCH_ROWS_PER_LOCK = 256;
// Bytes (or 16-bit units) of data a text search reads at a time besides the carried tail.
constexpr uint32_t SEARCH_READ_UNITS = 256 * 1024;

// The criteria's name patterns and keywords made ready for the tests (Prepare), pointing into
// the criteria's texts, which are split in place.
struct SearchMatcher {
    struct PatternPair {
        const char* name;      // never null
        const char* extension; // null: the pattern has no extension
    };
    // Empty: every name passes.
    std::vector<PatternPair> patterns;
    // Compared ignoring case.
    CSortedStringSet keywords;

    // Splits keywords at "," and ";" (pieces kept as they are, a piece already present is not
    // added again) and the name patterns at their last "." with a character after it; "*.*"
    // clears the pairs. False when memory runs out.
    [[nodiscard]] bool Prepare(SearchCriteria* criteria);
};

// What one search run shares between its steps.
struct SearchRun {
    SearchCriteria* criteria;
    const SearchMatcher* matcher;
    CFolderController* controller; // stamped into the hits
    const CancelToken* cancel;     // never null
    PointerArray* items;           // receives the hits
    // Some hit is a folder.
    bool folderHit = false;
    TextConvertBuffer convert = {};

    SearchRun(SearchCriteria* criteriaIn, const SearchMatcher* matcherIn,
              CFolderController* controllerIn, const CancelToken* cancelIn, PointerArray* itemsIn)
        : criteria(criteriaIn), matcher(matcherIn), controller(controllerIn), cancel(cancelIn),
          items(itemsIn) {}
    ~SearchRun() { FreeTextConvertBuffer(&convert); }
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    bool Cancelled() const { return cancel->IsCancelled(); }
};

// One entry to test. The walk fills the find data only when a test needs it (described false
// until then), so that names failing the name test cost no status call.
struct SearchEntry {
    const char* path;   // the full path
    int32_t nameOffset; // of the name in path
    WIN32_FIND_DATA data;
    bool described;
    bool directory;
    bool regular; // a regular file (only those are opened)
    int dirFd;    // the folder the walk read the entry from; -1 for a catalogue row
};

// Every file row of the catalogue, rows paged by ROWID. No connection: nothing found, 0.
// 0, ERR_CANCELLED, or the catalogue's code.
[[nodiscard]] uint32_t SearchCatalogFiles(SearchRun* run, sqlite3* connection);
// The folder and, with sub-folders included, the tree below it, breadth-first. connection only
// with catalogue criteria: folders missing from the catalogue are skipped with their contents.
// Unreadable folders are skipped. 0, ERR_CANCELLED or the first code that ends the walk.
[[nodiscard]] uint32_t SearchFolderTree(SearchRun* run, const char* start, sqlite3* connection);
// Tests one entry and adds it as a hit when every test passes. 0 to go on (hit or not), else
// ERR_CANCELLED or an error that ends the search.
[[nodiscard]] uint32_t TestAndAddSearchHit(SearchRun* run, SearchEntry* entry, sqlite3* connection,
                                           int64_t folderId);
// Whether the entry's file kind is the criteria's; *file receives the open file (or stays -1)
// for the content test. fileType is the known type or -1.
[[nodiscard]] bool TestFileKind(SearchRun* run, const SearchEntry* entry, int32_t fileType,
                                int* file);
// Whether the file holds the content text; file is an open descriptor or -1.
[[nodiscard]] bool SearchFileContents(SearchRun* run, const SearchEntry* entry, int* file);

// The reader of SearchText: fills buffer with up to wanted units; 0 with the count read, or a
// code that ends the search.
typedef uint32_t (*SearchTextReader)(void* context, void* buffer, uint32_t wanted, uint32_t* got);
// Looks for needle (length in bytes, -1 for its string length) in what reader gives, with the
// criteria's case and whole-word rules, in time linear in the data. *found tells whether it
// occurs. 0, ERROR_NOT_ENOUGH_MEMORY without memory for the buffer, or the reader's code.
[[nodiscard]] uint32_t SearchText(const char* needle, int32_t needleLength,
                                  SearchCriteria* criteria, SearchTextReader reader, void* context,
                                  bool* found);
// The same on 16-bit units (needleLength in units); the reader counts units.
[[nodiscard]] uint32_t SearchText16(const WCHAR* needle, int32_t needleLength,
                                    SearchCriteria* criteria, SearchTextReader reader,
                                    void* context, bool* found);

// The folders of a "|"-separated text: trailing "/" removed ("/" itself kept), empty and
// relative pieces dropped, repeats dropped, and with sub-folders a folder inside another kept
// one dropped. A NUL-separated list with one more NUL (malloc), or null when none is left.
char* ParseFolderList(const char* text, BOOL includeSubfolders);
// Two paths compared byte by byte: 0 equal, 1 when a contains b, 2 when b contains a, else -1.
int ComparePaths(const char* a, const char* b);
