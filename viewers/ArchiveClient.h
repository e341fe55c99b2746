// The archive client: the table of archive formats, the callback object through which the
// archive library reads the program's streams and asks for passwords, the archive context of
// one opened archive with its nested levels, the item tree of the innermost level, the naming
// rules of items without a path and the archive's temporary folder.
#pragma once

#include "core/CancelToken.h"
#include "core/FileType.h"
#include "platform/archive/ArchiveInterfaces.h"
#include "platform/win32/TaskThread.h"
#include "platform/win32/WinSync.h"
#include "platform/win32/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CByteStream;
class CArchiveItemSink;
struct PointerArray;

// One row of the archive format table: the format byte of its class id, whether the library
// could write it (read by nothing), its NUL-separated lower-case extensions ending with an
// empty string, and the extension given to its content when that has no name of its own.
struct ArchiveFormat {
    uint8_t formatByte;
    int32_t updatable;
    const char* extensions;
    const char* defaultInnerExtension;
};

constexpr int ARCHIVE_FORMAT_COUNT = 43;
extern const ArchiveFormat ArchiveFormatTable[ARCHIVE_FORMAT_COUNT];
constexpr int ARCHIVE_MAX_LEVELS = 32;
// Folder levels of the item tree; items below are left out of it.
constexpr int ARCHIVE_TREE_MAX_DEPTH = 256;

// The class id of a row of the table.
GUID ArchiveClassId(int row);

// The maker of archive handlers: CreateObject unless a test puts its own handlers in (null
// restores CreateObject).
typedef HRESULT (*ArchiveObjectFactory)(const GUID* classId, const GUID* interfaceId, void** object)
    __attribute__((warn_unused_result));
void SetArchiveObjectFactory(ArchiveObjectFactory factory);

// Item flags of the tree; the same bits as the file items'.
constexpr uint32_t ARCHIVE_NODE_FOLDER = 0x1;
constexpr uint32_t ARCHIVE_NODE_READONLY = 0x80;
constexpr uint32_t ARCHIVE_NODE_HIDDEN = 0x100;
constexpr uint32_t ARCHIVE_NODE_ENCRYPTED = 0x200;

// A time the archive does not give: both halves all ones.
constexpr FILETIME ARCHIVE_NO_TIME = {0xFFFFFFFFu, 0xFFFFFFFFu};

// One folder or file of the item tree: one heap block of this record followed by its name.
struct ArchiveItemNode {
    uint32_t flags;
    FILETIME lastWriteTime;
    uint64_t size;
    uint64_t packedSize;
    char* name;
    const char* typeName;  // filled on first display
    uint32_t crc;          // 0 when the archive gives none
    int32_t itemIndex;     // -1 for a folder that exists only inside item paths
    PointerArray* folders; // child folders sorted by name without case, or null
    PointerArray* files;   // child files in archive order, or null
    ArchiveItemNode* parent;
};

// The children of a folder node (null arrays count as empty).
int32_t ArchiveFolderCount(const ArchiveItemNode* node);
int32_t ArchiveFileCount(const ArchiveItemNode* node);
ArchiveItemNode* ArchiveChildFolder(const ArchiveItemNode* node, int32_t i);
ArchiveItemNode* ArchiveChildFile(const ArchiveItemNode* node, int32_t i);

// An item path split at '/' and '\': empty and "." parts and a leading drive ("X:") are
// dropped. A ".." part or a NUL in the path is noted, never kept.
struct ArchivePathParts {
    std::vector<std::string> parts;
    bool hasParent = false; // a ".." part
    bool hasNul = false;
    bool tooDeep = false;
};
void SplitArchivePath(const std::string& path, ArchivePathParts* out);

// The child folder of that name (found without case), its item index set when one is given;
// made in sorted place with create. Null when absent or without memory.
ArchiveItemNode* FindArchiveFolder(ArchiveItemNode* folder, const char* name, int32_t itemIndex,
                                   int create);
// Builds the tree of the archive's items. The root and what was built stay also on failure.
[[nodiscard]] HRESULT BuildArchiveItemTree(ArchiveItemNode** root, int32_t* hasEncrypted,
                                           IInArchive* archive, const char* levelName,
                                           const char* defaultInnerExtension, IProgress* progress);
// Frees a tree without recursion.
void FreeArchiveItemTree(ArchiveItemNode* root);

// An item name from another name: the folder and '/', the name up to its last '.', then '.'
// and an extension: without replace the name's own extension wins when it has one.
[[nodiscard]] HRESULT MakeArchiveItemName(const char* folder, const char* name,
                                          const char* extension, int replace, std::string* out);
// The text of a text property; empty for VT_EMPTY; E_FAIL for other types.
[[nodiscard]] HRESULT PropVariantToAnsi(std::string* out, const PROPVARIANT* value);
// The number, boolean and time forms of a property; false when it has another type.
[[nodiscard]] bool PropVariantToUInt64(const PROPVARIANT* value, uint64_t* out);
[[nodiscard]] bool PropVariantIsTrue(const PROPVARIANT* value);

// A password question: the answerer writes the text into buffer (capacity bytes), or replaces
// buffer by a larger malloc block that the asker frees. Wiped after use.
struct ArchivePasswordRequest {
    char* buffer;
    uint32_t capacity;
    char inlineBuffer[256];
};

// Overwrite modes and answers.
constexpr int32_t OVERWRITE_ASK = 0;
constexpr int32_t OVERWRITE_ALL = 1;
constexpr int32_t OVERWRITE_SKIP = 2;
constexpr int32_t OVERWRITE_RENAME = 3;
constexpr int32_t OVERWRITE_CANCEL = 4;
constexpr int32_t OVERWRITE_FOR_ALL = 0x8000;

// What a running extraction asks and tells: its progress dialog answers through it (the tests
// answer directly). Each is called on the worker thread.
struct OverwriteRequest;
struct ExtractStatusInfo;
class IExtractionQuestions {
public:
    virtual ~IExtractionQuestions() = default;
    // The percentage done.
    virtual void ShowProgress(int percent) = 0;
    // The item being written.
    virtual void ShowStatus(const ExtractStatusInfo* info) = 0;
    // An OVERWRITE_* answer, possibly with OVERWRITE_FOR_ALL.
    virtual int32_t AskOverwrite(OverwriteRequest* request) = 0;
    // 1 when a password was given, 0 when cancelled.
    [[nodiscard]] virtual int AskPassword(ArchivePasswordRequest* request) = 0;
};

// The answerer of password questions outside an extraction (the main frame's); it decides
// itself whether it can ask from the calling thread and answers 0 when not.
typedef int (*ArchivePasswordAsker)(ArchivePasswordRequest* request, void* user)
    __attribute__((warn_unused_result));
void SetArchivePasswordAsker(ArchivePasswordAsker asker, void* user);

// The program's private temporary folder, under which "Archives" holds the extracted items.
// Empty: no temporary items.
void SetArchiveTempRoot(const char* folder);
// The folder SetArchiveTempRoot gave last, or empty.
std::string GetArchiveTempRoot();

// The object through which the library reads the archive file, asks for passwords and volumes,
// and hands items to extraction.
class CArchiveOpenCallback final
    : public CComObjectBase<
          ComInterface<IInStream, &IID_ISequentialInStream, &IID_IInStream>,
          ComInterface<IStreamGetSize, &IID_IStreamGetSize>,
          ComInterface<ICryptoGetTextPassword, &IID_ICryptoGetTextPassword>,
          ComInterface<IArchiveOpenCallback, &IID_IArchiveOpenCallback>,
          ComInterface<IArchiveOpenSetSubArchiveName, &IID_IArchiveOpenSetSubArchiveName>,
          ComInterface<IArchiveOpenVolumeCallback, &IID_IArchiveOpenVolumeCallback>,
          ComInterface<IArchiveExtractCallback, &IID_IProgress, &IID_IArchiveExtractCallback>> {
public:
    // A callback over the stream, deleting it with itself when it owns it. One reference.
    CArchiveOpenCallback(CByteStream* stream, int ownsStream);

    [[nodiscard]] HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
    [[nodiscard]] HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    [[nodiscard]] HRESULT GetSize(uint64_t* size) override;
    [[nodiscard]] HRESULT CryptoGetTextPassword(BSTR* password) override;
    [[nodiscard]] HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) override;
    [[nodiscard]] HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) override;
    [[nodiscard]] HRESULT SetSubArchiveName(const WCHAR* name) override;
    [[nodiscard]] HRESULT GetProperty(PROPID property, PROPVARIANT* value) override;
    [[nodiscard]] HRESULT GetStream(const WCHAR* name, IInStream** stream) override;
    [[nodiscard]] HRESULT SetTotal(uint64_t total) override;
    [[nodiscard]] HRESULT SetCompleted(const uint64_t* completed) override;
    [[nodiscard]] HRESULT GetStream(uint32_t index, ISequentialOutStream** stream,
                                    int32_t askMode) override;
    [[nodiscard]] HRESULT PrepareOperation(int32_t askMode) override;
    [[nodiscard]] HRESULT SetOperationResult(int32_t result) override;

    // The archive's temporary folder ("<root>/Archives/<32 hex digits>"), or empty.
    std::string MakeArchiveTempPath();

    CByteStream* Stream() const { return m_stream; }
    // Makes the stream the callback's, deleted with it: for an opener that kept it until the
    // open succeeded.
    void OwnStream() { m_ownsStream = 1; }
    // Bytes the library has read from the archive file, for the viewing budget.
    uint64_t BytesRead() const { return m_bytesRead.load(); }
    void ForgetPassword();
    bool HasPassword() const { return m_password != nullptr; }

    std::atomic<int32_t> cancel{0};
    // The listing's cancel flag while a listing opens the archive or builds its tree, or null:
    // it stops the library's reads and its progress calls.
    const CancelToken* listingCancel = nullptr;
    CArchiveItemSink* itemSink = nullptr;
    IExtractionQuestions* questions = nullptr;
    uint64_t extractionTotal = 0;
    std::string defaultInnerExtension;
    std::string innermostName;
    bool hasInnermostName = false;

private:
    ~CArchiveOpenCallback() override;
    bool StopAsked() const {
        return cancel.load() != 0 || (listingCancel != nullptr && listingCancel->IsCancelled());
    }

    CByteStream* m_stream;
    int32_t m_ownsStream;
    std::atomic<uint64_t> m_bytesRead{0};
    std::string m_tempPath;
    std::string m_subArchiveName;
    bool m_subArchiveNameSet = false;
    BSTR m_password = nullptr;
};

struct ArchiveLevel {
    IInArchive* archive;
    int32_t row;
    char* name; // heap text or null
};

// All state of one opened archive. A context held by folder controllers is counted and deleted
// by its last Release; the archive viewer's own list owns an uncounted one.
class CArchiveContext {
public:
    explicit CArchiveContext(int notCounted);
    ~CArchiveContext();
    CArchiveContext(const CArchiveContext&) = delete;
    CArchiveContext& operator=(const CArchiveContext&) = delete;

    void AddRef();
    void Release();

    // Builds the tree of the innermost level and makes its root the current folder; the token
    // of a listing stops it. E_FAIL when no level is open.
    [[nodiscard]] HRESULT LoadItemTree(const CancelToken* listingCancel);
    // Releases the levels and the callback; the tree stays.
    void ReleaseLevels();

    IInArchive* Innermost() const {
        return levelCount > 0 ? levels[levelCount - 1].archive : nullptr;
    }

    int32_t notCounted;
    std::atomic<int32_t> references{1};
    int32_t hasEncrypted = 0;
    ArchiveItemNode* root = nullptr;
    ArchiveItemNode* currentFolder = nullptr;
    CArchiveOpenCallback* callback = nullptr;
    int32_t levelCount = 0;
    ArchiveLevel levels[ARCHIVE_MAX_LEVELS] = {};
    // The extraction worker; started and waited for by the thread that asks for extractions.
    CTaskThread extractionThread;
    // Held by the extraction worker for its whole run, and by the user-interface thread (the
    // list, the item streams of viewers, the context's end) while it reads or changes the
    // archive, its levels and its tree; so a second extraction or a close waits for the first.
    CRITICAL_SECTION lock;
};

// Opens the archive of the stream into the context, descending into an archive's main content
// up to 32 levels. format: an archive FileType (1000 + row) or -1 to detect it. The levels opened
// so far stay in the context, also after a failure. A cancel token, when given, stops the
// library's reads: E_ABORT once it is cancelled.
[[nodiscard]] HRESULT OpenArchive(CArchiveContext* context, CByteStream* stream, FileType format,
                                  int ownsStream, const CancelToken* cancel = nullptr);
