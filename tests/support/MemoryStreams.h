// Memory streams for the tests: one that reads given bytes as a file would give them, and the
// bytes a writer left in one.
#pragma once

#include "core/MemoryByteStream.h"

#include <memory>
#include <string>

// A stream positioned at the start of the bytes, open for reading only: the bytes go in through
// Write and the stream is opened again, as a codec meets a file.
std::unique_ptr<CMemoryByteStream> MemoryOver(const std::string& bytes);

// Everything written to the stream.
std::string MemoryContents(CMemoryByteStream& stream);
