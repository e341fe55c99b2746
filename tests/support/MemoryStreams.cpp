/*
 * Fills a memory stream with given bytes for a reader, and copies out what a writer left in one.
 */
#include "tests/support/MemoryStreams.h"

#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

std::unique_ptr<CMemoryByteStream> MemoryOver(const std::string& bytes) {
    auto stream = std::make_unique<CMemoryByteStream>();
    EXPECT_EQ(stream->Open("memory", GENERIC_READ | GENERIC_WRITE), 1);
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    }
    EXPECT_EQ(stream->Open("memory", GENERIC_READ), 1);
    return stream;
}

std::string MemoryContents(CMemoryByteStream& stream) {
    // Copies the whole length from the buffer's start, whatever the stream's current position.
    return std::string(reinterpret_cast<const char*>(stream.bufferStart),
                       static_cast<size_t>(stream.GetLength64()));
}
