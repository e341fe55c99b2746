// A growable block of memory used as a stream: scratch output and input, a caller's data read
// in place, and a block handed over or saved to a file.
#pragma once

#include "core/ByteStream.h"

// The block is the buffer: bufferStart is its start, bufferEnd its capacity, the cursor the
// position, bufferSize the unit by which it grows. Blocks are malloc memory, so a block handed
// over by Detach is released with free, and one attached as owned must come from malloc.
class CMemoryByteStream : public CByteStream {
public:
    CMemoryByteStream();
    // The block size is rounded up to a multiple of STREAM_BUFFER_UNIT; 0 gives one unit.
    explicit CMemoryByteStream(int32_t blockSize);
    ~CMemoryByteStream() override;

    CByteStream* Clone() override;
    // Reopening under the stream's own name (case ignored) keeps its data for reading again.
    [[nodiscard]] int Open(const char* name, uint32_t access) override;
    [[nodiscard]] int Close() override;
    int IsOpen() override;
    [[nodiscard]] uint32_t Read(void* buffer, uint32_t count) override;
    [[nodiscard]] int Write(const void* buffer, uint32_t count) override;
    // The target is clamped into the data: a memory stream has nothing beyond its end.
    [[nodiscard]] int Seek(int64_t offset, int32_t origin) override;
    [[nodiscard]] int Seek32(int32_t offset, int32_t origin) override;
    int64_t Tell() override;
    [[nodiscard]] uint32_t GetLength() override;
    int64_t GetLength64() override;
    [[nodiscard]] int Fill(uint32_t count) override;
    [[nodiscard]] int Flush() override;
    int64_t GetBufferedBytes() override;
    [[nodiscard]] int CloseAndDelete() override;
    [[nodiscard]] int Truncate() override;

    // Takes block as the stream's data of blockLength bytes; owned = 1 lets the stream free
    // and reallocate it, 0 borrows it until the first growth copies it.
    void Attach(void* block, int64_t blockLength, uint32_t blockAccess, int32_t owned);
    // Hands the block over with its data length; the stream is left without a block.
    void* Detach(int64_t* dataLength);
    // Saves the data to a file by way of a temporary file, so that a failed save leaves an
    // existing file as it was. 1/0.
    [[nodiscard]] int SaveToFile(const char* path);
    // Makes the capacity at least bytesNeeded, in whole block sizes. 1, or 0 with 8.
    [[nodiscard]] int Grow(int64_t bytesNeeded);

    int32_t ownsBlock;

private:
    int64_t Position() const { return cursor - bufferStart; }
    int64_t EffectiveLength() const {
        int64_t position = Position();
        return length > position ? length : position;
    }
    void DropBlock();
};
