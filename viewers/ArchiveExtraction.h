// Writing archive items: the item sinks through which the library hands over each item's bytes
// (to files under a destination folder, or into one stream), and the extraction worker. Files
// are made only below the destination, through descriptors (mkdirat/openat, no link followed),
// each new one under its own name (never over an existing entry) and removed again when the item
// fails; a replacing one under a temporary name beside its target, renamed into place when
// complete.
#pragma once

#include "platform/archive/ArchiveInterfaces.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinSync.h"
#include "viewers/ArchiveClient.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

class CByteStream;

// The question of UM_ASK_OVERWRITE: the answer (in: OVERWRITE_RENAME), the existing entry, the
// new item's known fields (0x1 attributes, 0x2 size, 0x4 last-write time, 0x8 creation time)
// and the target path.
struct OverwriteRequest {
    int32_t answer;
    WIN32_FIND_DATA existing;
    uint32_t newItemFlags;
    WIN32_FIND_DATA newItem;
    const char* targetPath;
};

// What UM_EXTRACT_STATUS shows: the archive's name, the folder of the item in the archive, the
// item's file name and the full target path; each may be null.
struct ExtractStatusInfo {
    const char* archiveName;
    const char* folder;
    const char* fileName;
    const char* targetPath;
};

// What an extraction did not write, for the message at its end: the count, every name and the
// first reason (a Win32 code: 161 an unsafe name, 50 a link or device, 112 no space, 86 a wrong
// password, 1223 cancelled...).
struct ExtractOutcome {
    uint32_t written = 0;
    uint32_t failed = 0;
    DWORD firstReason = 0;
    std::vector<std::string> failedNames;
    void Fail(const std::string& name, DWORD reason);
};

// The owned flags of ExtractRequest.
constexpr uint32_t EXTRACT_OWNS_DESTINATION = 0x2;
constexpr uint32_t EXTRACT_OWNS_INDICES = 0x4;

// One extraction, shared by the thread that asks for it and the worker.
struct ExtractRequest {
    CRITICAL_SECTION* lock = nullptr;
    CArchiveOpenCallback* callback = nullptr;
    IInArchive* archive = nullptr;
    IExtractionQuestions* questions = nullptr;
    std::atomic<int32_t> done{0};
    char* destination = nullptr;
    uint32_t* indices = nullptr;
    uint32_t count = 0xFFFFFFFFu;
    int32_t overwriteMode = OVERWRITE_ASK;
    uint32_t ownedFlags = 0;
    // The library's result (not shown) and what was not written.
    HRESULT result = S_OK;
    ExtractOutcome outcome;
};

// The sinks: COM-style objects answering ISequentialOutStream, made on the stack uncounted.
class CArchiveItemSink
    : public CComUncountedObject<ComInterface<ISequentialOutStream, &IID_ISequentialOutStream>> {
public:
    CArchiveItemSink() = default;
    virtual ~CArchiveItemSink() = default;
    CArchiveItemSink(const CArchiveItemSink&) = delete;
    CArchiveItemSink& operator=(const CArchiveItemSink&) = delete;

    // result: 0 write, 2 skip, 4 cancel.
    [[nodiscard]] virtual HRESULT PrepareItem(int* skip, int* result,
                                              CArchiveOpenCallback* callback, const char* levelName,
                                              const char* extension, uint32_t index) = 0;
    virtual void FinishItem() = 0;
    virtual void AbortItem(int32_t operationResult) = 0;
};

// Writes every item into one stream: the item streams' extraction for viewing. No item gives
// more than its declared size, and the whole gives no more than the viewing budget.
class CArchiveStreamSink final : public CArchiveItemSink {
public:
    CArchiveStreamSink(IInArchive* archive, CByteStream* target);
    ~CArchiveStreamSink() override;

    [[nodiscard]] HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
    [[nodiscard]] HRESULT PrepareItem(int* skip, int* result, CArchiveOpenCallback* callback,
                                      const char* levelName, const char* extension,
                                      uint32_t index) override;
    void FinishItem() override {}
    void AbortItem(int32_t operationResult) override { m_lastFailure = operationResult; }

    uint64_t Written() const { return m_written; }
    int32_t LastFailure() const { return m_lastFailure; }

private:
    IInArchive* m_archive;
    CByteStream* m_target;
    CArchiveOpenCallback* m_callback = nullptr;
    uint64_t m_limit = UINT64_MAX; // the item's declared size
    uint64_t m_itemWritten = 0;
    uint64_t m_written = 0;
    uint64_t m_readAtStart = 0;
    int32_t m_lastFailure = 0;
};

// Writes every item to a file below the destination folder.
class CArchiveFileSink final : public CArchiveItemSink {
public:
    CArchiveFileSink(IInArchive* archive, IExtractionQuestions* questions, const char* destination,
                     int32_t overwriteMode, ExtractOutcome* outcome);
    ~CArchiveFileSink() override;

    [[nodiscard]] HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
    [[nodiscard]] HRESULT PrepareItem(int* skip, int* result, CArchiveOpenCallback* callback,
                                      const char* levelName, const char* extension,
                                      uint32_t index) override;
    void FinishItem() override;
    void AbortItem(int32_t operationResult) override;

private:
    enum class Placement { New, Replace };
    // Opens (making it when missing) each folder of the item's path below the destination,
    // never following a link; -1 with the reason. The folders stay open for the next item, which
    // mostly lies in the same folder; the answer belongs to the sink and is never closed by the
    // caller.
    [[nodiscard]] int OpenFolderChain(const std::vector<std::string>& folders, DWORD* reason);
    // Closes the open folders from the given depth on.
    void CloseFolders(size_t keep);
    // Creates the file the item's bytes go to, under its name or a temporary one.
    [[nodiscard]] bool CreateItemFile(DWORD* reason);
    // The item's permission bits.
    mode_t ItemMode() const;
    // Whether a file made in the current folder with ItemMode() has exactly those bits.
    [[nodiscard]] bool CreatedWithItemMode();
    // Whether an item of m_size bytes fits the free space, asking the file system only when the
    // room left from its last answer may not hold it.
    [[nodiscard]] bool ItemFits();
    void CloseItem();
    void Fail(DWORD reason);
    // The parts of PrepareItem. The item's path in the archive and its attributes, mode, time,
    // size and whether it is a link; E_OUTOFMEMORY or S_OK.
    [[nodiscard]] HRESULT ReadItemProperties(uint32_t index, std::string* path, bool* isLink);
    // Refuses (failed and skipped) a path that could land outside the destination and an item
    // that is no regular file; otherwise the folders below the destination and m_finalName.
    [[nodiscard]] HRESULT CheckItemPath(std::string path, bool isLink, const char* levelName,
                                        const char* extension, uint32_t index,
                                        std::vector<std::string>* folders, int* skip);
    // Makes the folders and the item's file, asking what to do when its name is taken;
    // *result 2 when the user skips the item, 4 when the extraction is cancelled.
    [[nodiscard]] HRESULT OpenItemFile(const std::vector<std::string>& folders,
                                       const std::string& folderText, int* result);
    // The answer for a name that is taken (the mode, or the user's): replace it, skip, cancel or
    // the first free numbered name.
    [[nodiscard]] HRESULT ChooseItemName(const struct stat& existing, const std::string& folderText,
                                         int* result);
    // Tells the questions' window which item is being written where.
    void ShowItemStatus(CArchiveOpenCallback* callback, const std::string& folderText);

    IInArchive* m_archive;
    IExtractionQuestions* m_questions;
    std::string m_destination;
    int m_destinationFd = -1;
    int32_t m_mode;
    ExtractOutcome* m_outcome;
    CArchiveOpenCallback* m_callback = nullptr;
    std::string m_archiveName;
    // The folders below the destination the last item lay in, each with its descriptor.
    std::vector<std::string> m_folderNames;
    std::vector<int> m_folderFds;
    // The room left below the current folder by the file system's last answer, less the items
    // written since; invalid whenever the folder changes (it may lie on another file system).
    uint64_t m_roomLeft = 0;
    bool m_roomKnown = false;
    // The process's umask (-1 unknown), and whether the current folder has a default ACL, which
    // decides the bits of new files in its place.
    int m_umask = -1;
    bool m_folderRulesKnown = false;
    bool m_folderHasDefaultAcl = false;
    std::string m_itemName; // its path in the archive, for the failure list
    int m_folderFd = -1;
    int m_fileFd = -1;
    bool m_direct = false; // the file was made under its final name
    std::string m_tempName;
    std::string m_finalName;
    std::string m_targetPath;
    Placement m_placement = Placement::New;
    bool m_renameOnCollision = false;
    uint32_t m_itemFlags = 0;
    uint32_t m_attributes = 0;
    uint32_t m_posixMode = 0;
    FILETIME m_lastWriteTime = {};
    uint64_t m_size = 0;
    bool m_sizeKnown = false;
    uint64_t m_itemWritten = 0;
    DWORD m_writeError = 0;
};

// Fills lock, callback and archive from the context and runs the worker on a thread of its own
// (after waiting for the previous one), or in place when no thread can be made. Nothing without
// a callback or an archive.
void StartExtraction(CArchiveContext* context, ExtractRequest* request);
// The worker: holds the context lock for the whole extraction. Returns 0.
[[nodiscard]] DWORD ExtractionWorkerProc(LPVOID request);

// The file name of a nameless item: "Content[<index>].<extension>", or "Content[<index>]".
std::string MakeContentName(uint32_t index, const char* extension);
