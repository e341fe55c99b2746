// File operations: copying and moving files and folders into a folder, and deleting them, with
// the catalogue's rows kept in step, the clash question, keep-both names and one clear message
// per failure. The engine runs on the calling (user-interface) thread; everything it shows goes
// through a CFileOperationUi, which the user-interface layer answers with its dialogs. Only the
// copies of small files inside a copied folder run on a few worker threads at once; their
// questions, messages, progress and catalogue rows still come on the calling thread, in the
// order of the walk.
//
// What the engine guarantees on disk:
// - a copy never takes the place of an existing entry unless the user chose to replace it, and no
//   existing file is ever truncated: a small file (up to 1 MiB, moved in one call) is made under
//   its name only where none exists; a larger one has no name until it is complete, written as
//   an unnamed file and linked under its name, or (for links, replacing copies and file systems
//   without unnamed files) written to a new temporary name and renamed into place; a failed or
//   cancelled copy leaves nothing behind;
// - a failure ends the operation as it would one file at a time: the copies of small files
//   already under way after it are removed again;
// - a move on one file system is a rename (a replacing move is one atomic rename); across file
//   systems it is a copy followed by the removal of the source;
// - walks follow no symbolic link: a link is copied, moved and deleted as itself; FIFOs,
//   sockets and devices are never opened: they are skipped and count as left behind, so their
//   folder stays;
// - whether a source and the destination are the same folder, or one lies inside the other, is
//   decided by device and inode of the resolved destination, never by comparing texts.
#pragma once

#include "core/ErrorCodes.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinTypes.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

struct WindowObject;
typedef WindowObject* HWND;

// The operations of a request.
constexpr UINT FO_MOVE = 1;
constexpr UINT FO_COPY = 2;
constexpr UINT FO_DELETE = 3;
constexpr UINT FO_RENAME = 4;

// Request flags.
typedef WORD FILEOP_FLAGS;
// No progress dialog.
constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
// Deleting: no confirmation before the work starts.
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
// Deleting: to the Trash, from where the user can restore it.
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
// Copying and moving: a missing destination folder is made without asking (it always is here).
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;

// What to do when a name exists in the destination.
constexpr int32_t REPLACE_SKIP = 0;
constexpr int32_t REPLACE_CANCEL = 1;
constexpr int32_t REPLACE_KEEP_BOTH = 2;
constexpr int32_t REPLACE_REPLACE = 3;
constexpr int32_t REPLACE_ASK = 4;
// Carried by an answer of the clash question: it holds for the rest of the operation.
constexpr int32_t REPLACE_APPLY_TO_ALL = 0x8000;

// Refusals: the operation ends before any work on that source, without a message.
constexpr uint32_t FILEOP_REFUSED_SAME_FOLDER = 1;     // the source is the destination
constexpr uint32_t FILEOP_REFUSED_INSIDE_SOURCE = 2;   // the destination lies in the source
constexpr uint32_t FILEOP_REFUSED_ALREADY_THERE = 3;   // the source lies directly in it
constexpr uint32_t FILEOP_REFUSED_MOVE_FROM_CDROM = 4; // a move from a CD-ROM
constexpr uint32_t FILEOP_REFUSED_TO_CDROM = 5;        // the destination lies on a CD-ROM

// The operation codes of ReportFileError, naming what failed; FILEOP_NAME_FIRST names the first
// path's file instead of the second's.
constexpr uint32_t FILEOP_LIST_FOLDER = 0;
constexpr uint32_t FILEOP_CREATE_FOLDER = 1;
constexpr uint32_t FILEOP_COPY_FOLDER = 2;
constexpr uint32_t FILEOP_MOVE_FOLDER = 3;
constexpr uint32_t FILEOP_REMOVE_FOLDER = 4;
constexpr uint32_t FILEOP_COPY_FILE = 5;
constexpr uint32_t FILEOP_MOVE_FILE = 6;
constexpr uint32_t FILEOP_DELETE_FILE = 7;
constexpr uint32_t FILEOP_OPEN_FILE = 8;
constexpr uint32_t FILEOP_READ_FILE = 9;
constexpr uint32_t FILEOP_WRITE_FILE = 10;
constexpr uint32_t FILEOP_RENAME = 11;
constexpr uint32_t FILEOP_NAME_FIRST = 0x8000;

// The request: the operation, its sources and destination and its options; the counts and the
// aborted flag come back in it.
struct FileOperation {
    HWND hwnd;                     // parent of the dialogs and messages
    UINT wFunc;                    // FO_COPY, FO_MOVE or FO_DELETE
    const char* pFrom;             // the sources: NUL-terminated paths, then one more NUL
    const char* pTo;               // the destination folder (copy and move)
    FILEOP_FLAGS fFlags;           //
    BOOL fAnyOperationsAborted;    // out: the user cancelled or declined something
    void* hNameMappings;           // not used
    const char* lpszProgressTitle; // not used
    uint32_t foldersDone;          // out: top-level folders copied, moved or deleted
    uint32_t filesDone;            // out: top-level files copied, moved or deleted
    sqlite3* catalog;              // the catalogue to keep in step, or none
    int32_t replaceMode;           // REPLACE_...; REPLACE_ASK asks at each clash
};

// What a poll shows of the work.
struct FileOperationProgress {
    UINT function;
    BOOL silent;         // FOF_SILENT: nothing is to be shown
    uint64_t totalUnits; // files, folders and 64 KiB blocks, weighted
    uint64_t currentUnits;
    const char* name; // the entry being worked on, or null
    const char* sourceFolder;
    const char* destinationFolder;
};

// The clash question: an entry of the name exists in the destination.
struct ReplaceQuestion {
    const char* existingPath;
    const WIN32_FIND_DATA* existing;
    BOOL existingIsFolder; // a folder is never replaced: the answer cannot be replace
    const char* sourcePath;
    const WIN32_FIND_DATA* source;
};

// Everything an operation shows or asks, answered by the user-interface layer (and by tests).
class CFileOperationUi {
public:
    virtual ~CFileOperationUi() = default;
    // Called before each entry, after each call that moved bytes and every 100 ms while a folder
    // is listed: shows the progress as it sees fit and lets the thread's messages run (not
    // necessarily at every call). Nonzero: the user cancelled.
    [[nodiscard]] virtual int Poll(const FileOperationProgress& progress) = 0;
    // REPLACE_SKIP, REPLACE_CANCEL, REPLACE_KEEP_BOTH or REPLACE_REPLACE, with
    // REPLACE_APPLY_TO_ALL when it is to answer every later clash too.
    virtual int32_t AskReplace(const ReplaceQuestion& question) = 0;
    // Shows one failure.
    virtual void ShowError(const char* caption, const char* text) = 0;
    // Before a delete: whether the paths (NUL-terminated, then one more NUL; count of them) may
    // go to the Trash (toTrash) or be deleted for good.
    [[nodiscard]] virtual BOOL ConfirmDelete(const char* paths, uint32_t count, BOOL toTrash) = 0;
    // Before deleting for good what cannot go to the Trash.
    [[nodiscard]] virtual BOOL ConfirmPermanentDelete(const char* paths, uint32_t count) = 0;
    // The operation has ended.
    virtual void Finish() = 0;
};

// Runs a request through the engine: 0, a Win32 error, ERR_CANCELLED, ERROR_NOT_ENOUGH_MEMORY (no
// memory), 87 (missing request, sources or destination, or an unknown operation),
// ERROR_FILENAME_EXCED_RANGE, ERR_MODULE_IN_USE, ERROR_BUSY (another operation is running: its
// polls let messages run, and a second operation is never nested inside it) or a refusal code.
// Every failure has been shown once through the interface. With a catalogue the rows of copied,
// moved and deleted files and folders follow inside one transaction, one savepoint per source: a
// source that is not catalogued changes no rows, and a catalogue error undoes the rows of its own
// source only.
[[nodiscard]] uint32_t ExecuteFileOperation(FileOperation* request, CFileOperationUi* ui);

// A file operation and an organizer job let messages run while they work, inside their
// catalogue transaction: one of them at a time, never one nested in another. True when none was
// running and the caller's has begun; EndBrowserJob ends it.
[[nodiscard]] bool TryBeginBrowserJob();
void EndBrowserJob();

// The state of an operation under way, for ReportFileError; made by ExecuteFileOperation.
struct FileOperationContext;

// Shows one failure through the operation's interface: the caption string, and for an operation
// code 1-11 the opening string, the code's string and the file name part of the first path
// (FILEOP_NAME_FIRST) or of the second in double quotes, else the general string and the name
// when one is given; then the
// reason: the system's text of a Win32 error, the program's message of its own codes. Nothing
// for no context or interface and for ERR_CANCELLED.
void ReportFileError(FileOperationContext* context, const char* firstPath, const char* secondPath,
                     uint32_t error, uint32_t operation);

// The text of such a message, for callers that show it themselves.
std::string FormatFileErrorText(const char* firstPath, const char* secondPath, uint32_t error,
                                uint32_t operation);

// The keep-both name of name with number n: "(n)" before the last extension, a leading dot not
// counting as one ("photo.jpg" -> "photo(2).jpg", "a.tar.gz" -> "a.tar(2).gz", ".profile" ->
// ".profile(2)"). False when the result would pass 255 bytes.
[[nodiscard]] bool FormatKeepBothName(const char* name, uint32_t number, std::string& result);

// The first keep-both path of name in folder, from number 2 up, that names no entry (a dangling
// link counts as one). 0; ERROR_FILENAME_EXCED_RANGE when the name or path would be too long;
// ERROR_FILE_EXISTS when the numbers ran out; another code when the folder cannot be looked into.
[[nodiscard]] uint32_t MakeUniqueTargetName(const char* folder, const char* name,
                                            std::string& path);
