// A container of named entries (files and folders) inside one file: a 2048-byte header with a
// CRC-32, a block allocation table and fixed-size data blocks. Entries are opened by path with
// an access and a creation mode in the manner of the Win32 file API, then read, written,
// positioned and closed. Every operation runs inside the container's lock.
//
// Layout (little-endian): the header; at 2048 one uint32 per block (0 free, 0xFFFFFFFF the
// last block of a chain, else the next block); then the blocks. A folder's data is a sequence
// of 1024-byte directory records; the root folder's record lives in the header.
#pragma once

#include "platform/win32/WinSync.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// Win32 codes the container reports beyond those of WinError.h.
constexpr uint32_t CONTAINER_ERROR_INVALID_ACCESS = 12; // ERROR_INVALID_ACCESS
constexpr uint32_t CONTAINER_ERROR_FILE_CORRUPT = 1392; // ERROR_FILE_CORRUPT
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE_BIT = 0x20;   // FILE_ATTRIBUTE_ARCHIVE

constexpr int32_t CONTAINER_HEADER_BYTES = 2048;
constexpr int32_t CONTAINER_RECORD_BYTES = 1024;
constexpr int32_t CONTAINER_OPEN_ENTRIES = 8;

// Header fields.
constexpr int32_t CONTAINER_HEADER_CRC = 168;
constexpr int32_t CONTAINER_BLOCK_COUNT = 184;
constexpr int32_t CONTAINER_FREE_BLOCKS = 188;
constexpr int32_t CONTAINER_TABLE_CRC = 192;
constexpr int32_t CONTAINER_BLOCK_SIZE = 196;
constexpr int32_t CONTAINER_FLAGS = 200;
constexpr int32_t CONTAINER_ROOT_RECORD = 208;

// Header flags.
constexpr uint32_t CONTAINER_UNIT_TRANSFORM = 1; // entry data passes through a unit transform
constexpr uint32_t CONTAINER_LOCKED = 2;         // every entry read, write, seek fails with -1

// The I/O of the container's file, supplied by its opener. Each returns 0 or an error code;
// read and write transfer the whole count or fail (ERROR_HANDLE_EOF when the data ends first).
struct ContainerIo {
    uint32_t (*close)(void* handle);
    uint32_t (*read)(void* buffer, uint32_t count, void* handle);
    uint32_t (*write)(const void* buffer, uint32_t count, void* handle);
    uint32_t (*seek)(uint32_t offsetLow, int32_t offsetHigh, uint32_t origin, void* handle);
};

class CContainerFile;

// One open entry.
struct ContainerEntry {
    CContainerFile* container;
    uint8_t record[CONTAINER_RECORD_BYTES]; // copy of its directory record
    int32_t recordIndex;                    // in its folder; -1 for the root
    int64_t position;
    uint32_t flags; // ENTRY_WRITTEN, ENTRY_BLOCK_LOADED, ENTRY_BLOCK_DIRTY
    uint32_t access;
    int64_t storedLength;
    uint32_t firstBlock;
    uint32_t currentBlock;  // the block of chain ordinal currentOrdinal
    int64_t currentOrdinal; // -1 before any walk
    uint32_t bufferBlock;   // the block in blockBuffer
    uint8_t* blockBuffer;
    char* path;       // as given, with "/" turned into "\"
    char* folderPath; // the folder part of path
};

constexpr uint32_t ENTRY_WRITTEN = 1;
constexpr uint32_t ENTRY_BLOCK_LOADED = 2;
constexpr uint32_t ENTRY_BLOCK_DIRTY = 4;

class CContainerFile {
public:
    // Opens the container held by an open handle: checks the header's CRC, the block size (a
    // power of two from 512 to 1 MiB) and the allocation table's CRC; 0 or an error code (1392
    // for a damaged header or table, ERROR_NOT_SUPPORTED for a unit transform, which this program
    // has no callbacks for). writable says whether entries may be written. On failure the handle is
    // closed through io.
    [[nodiscard]] static uint32_t Open(CContainerFile** out, const ContainerIo& io, void* handle,
                                       int writable);
    // Writes a new empty container of blockCount blocks of blockSize bytes through io and opens
    // it for writing.
    [[nodiscard]] static uint32_t Create(CContainerFile** out, const ContainerIo& io, void* handle,
                                         uint32_t blockSize, uint32_t blockCount);
    // The same over a file of the program's platform layer.
    [[nodiscard]] static uint32_t OpenPath(CContainerFile** out, const char* path, int writable);
    [[nodiscard]] static uint32_t CreatePath(CContainerFile** out, const char* path,
                                             uint32_t blockSize, uint32_t blockCount);

    static int32_t AddRef(CContainerFile* container);
    // At the last reference: closes the open entries, writes the table and header back and
    // closes the file. Clears the variable. 0 or the first failure's code.
    [[nodiscard]] static uint32_t Release(CContainerFile** container);

    [[nodiscard]] static uint32_t OpenEntry(ContainerEntry** out, CContainerFile* container,
                                            const char* path, uint32_t access, uint32_t attributes,
                                            uint32_t mode);
    [[nodiscard]] static uint32_t CloseEntry(ContainerEntry* entry);
    [[nodiscard]] static uint32_t ReadEntry(ContainerEntry* entry, void* buffer, uint32_t count,
                                            uint32_t* got);
    [[nodiscard]] static uint32_t WriteEntry(ContainerEntry* entry, const void* buffer,
                                             uint32_t count, uint32_t* written);
    [[nodiscard]] static uint32_t SeekEntry(ContainerEntry* entry, int64_t offset,
                                            int64_t* newPosition, int32_t origin);
    [[nodiscard]] static uint32_t GetEntryLength(ContainerEntry* entry, int64_t* length);

    CContainerFile(const CContainerFile&) = delete;
    CContainerFile& operator=(const CContainerFile&) = delete;

    ContainerIo io;
    void* handle;
    uint32_t flags; // CONTAINER_TABLE_CHANGED, CONTAINER_WINDOW_DIRTY, CONTAINER_HEADER_DIRTY
    uint8_t header[CONTAINER_HEADER_BYTES];
    int32_t writable;
    ContainerEntry* openEntries[CONTAINER_OPEN_ENTRIES];
    // A window of the allocation table.
    uint32_t* window;
    uint32_t windowCapacity;
    uint32_t windowFirst;
    uint32_t windowCount;
    uint32_t searchHint;
    uint8_t* scratch; // one block
    CRITICAL_SECTION lock;
    int32_t references;

private:
    CContainerFile();
    ~CContainerFile();
    friend struct ContainerAccess;
};

constexpr uint32_t CONTAINER_TABLE_CHANGED = 1;
constexpr uint32_t CONTAINER_WINDOW_DIRTY = 4;
constexpr uint32_t CONTAINER_HEADER_DIRTY = 8;
