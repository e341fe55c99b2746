// Single archive items as streams and as entries of an enumerator: the file stream extracts its
// item once into the archive's temporary folder, the memory stream into a block of the item's
// size, and the enumerator walks a folder of the item tree like a folder of the disk.
#pragma once

#include "browser/ItemEnumerator.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "viewers/ArchiveClient.h"

#include <string>

// The largest item a memory stream takes.
constexpr uint64_t ARCHIVE_MEMORY_ITEM_LIMIT = 0x10000000;

// The archive stream's name and the names of the node and its ancestors, root first, joined
// with '/'; nodes with empty names (the root) are left out.
std::string BuildArchiveDisplayPath(CByteStream* archiveStream, const ArchiveItemNode* node);

// Extracts one item of the context's innermost archive into a stream; S_OK, or the library's
// result or the sink's refusal (E_FAIL).
[[nodiscard]] HRESULT ExtractItemToStream(CArchiveContext* context, int32_t itemIndex,
                                          CByteStream* target);

class CArchiveItemFileStream : public CFileByteStream {
public:
    // Holds a counted reference on the context.
    CArchiveItemFileStream(CArchiveContext* context, ArchiveItemNode* node);
    ~CArchiveItemFileStream() override;

    // Extracts the item to its temporary file unless it is there already, then opens that file
    // with the access; the name is not used. 1, or 0 with the error set (87, 8, a system code
    // or the library's HRESULT).
    [[nodiscard]] int Open(const char* name, uint32_t access) override;
    // The display path of the node.
    const char* GetName() override;
    // The temporary file's path once opened.
    const std::string& TempPath() const { return m_tempPath; }

private:
    CArchiveContext* m_context;
    ArchiveItemNode* m_node;
    std::string m_displayName;
    std::string m_tempPath;
};

class CArchiveItemMemoryStream : public CMemoryByteStream {
public:
    CArchiveItemMemoryStream();
    ~CArchiveItemMemoryStream() override;
    // Points the stream at an item (holding a counted reference on the context).
    void SetItem(CArchiveContext* context, int32_t itemIndex, uint64_t size);

    // Extracts the item into a block of exactly its size; its length is the bytes written.
    // 1, or 0 with the error set (ERROR_INVALID_PARAMETER for a missing item, an empty one or one
    // above ARCHIVE_MEMORY_ITEM_LIMIT).
    [[nodiscard]] int Open(const char* name, uint32_t access) override;

private:
    CArchiveContext* m_context = nullptr;
    int32_t m_itemIndex = -1;
    uint64_t m_size = 0;
};

class CArchiveItemEnumerator : public CItemEnumerator {
public:
    // With a root folder node, or none (then Next and Reset answer E_INVALIDARG).
    CArchiveItemEnumerator(CArchiveContext* context, ArchiveItemNode* root, int refcounted,
                           int recursive);
    ~CArchiveItemEnumerator() override;

    [[nodiscard]] HRESULT Next(const char** path, int32_t* nameOffset, ItemFindData* findData,
                               int32_t* folderStarted) override;
    [[nodiscard]] HRESULT Reset() override;
    [[nodiscard]] HRESULT GetStream(CByteStream** stream, int reuse,
                                    uintptr_t sourceEntry) override;

private:
    CArchiveItemMemoryStream m_stream;
    CArchiveContext* m_context;
    ArchiveItemNode* m_root;
    ArchiveItemNode* m_current;
    int32_t m_position = 0;
    PointerArray* m_pendingNodes = nullptr;
    int32_t m_nextPending = 0;
    ArchiveItemNode* m_lastFolder = nullptr;
};
