// The byte stream over one entry of a container file (kind STREAM_CONTAINER). It is opened
// either for reading (exactly GENERIC_READ: the entry must exist) or for writing (exactly
// GENERIC_WRITE: the entry is created or emptied), with a buffer of 8192 bytes. Reading, the
// entry's position is that of the buffer's end; writing, that of its start.
#pragma once

#include "core/ByteStream.h"
#include "core/ContainerFile.h"

class CContainerStream : public CByteStream {
public:
    // Holds a reference to the container for its lifetime.
    explicit CContainerStream(CContainerFile* container);
    ~CContainerStream() override;

    // A new closed stream over the same container.
    CByteStream* Clone() override;
    [[nodiscard]] int Open(const char* name, uint32_t access) override;
    [[nodiscard]] int Close() override;
    int IsOpen() override;
    [[nodiscard]] uint32_t Read(void* buffer, uint32_t count) override;
    [[nodiscard]] int Write(const void* buffer, uint32_t count) override;
    [[nodiscard]] int Seek(int64_t offset, int32_t origin) override;
    [[nodiscard]] int Seek32(int32_t offset, int32_t origin) override;
    int64_t Tell() override;
    [[nodiscard]] uint32_t GetLength() override;
    int64_t GetLength64() override;
    [[nodiscard]] int Fill(uint32_t count) override;
    [[nodiscard]] int Flush() override;
    int64_t GetBufferedBytes() override;
    // Closes the entry and the stream; nothing is deleted.
    [[nodiscard]] int CloseAndDelete() override;
    // Does nothing and reports no error.
    [[nodiscard]] int Truncate() override;

    CContainerFile* container;
    ContainerEntry* entry;

private:
    bool Writing() const { return access == GENERIC_WRITE; }
    bool Fail(uint32_t code);
    int64_t EntryPosition();
};
