// The metadata reader on arbitrary bytes of one kind of file: every value it takes must end in a
// record or a code, never in a crash, an endless walk or an unbounded allocation. What it reads
// also goes through the IPTC index and, for the kinds that are rewritten, through the rewrite of
// an in-memory copy, which parses the same bytes again.
#pragma once

#include "core/FileType.h"

#include <cstddef>
#include <cstdint>

int FuzzReadMetadata(const uint8_t* data, size_t size, FileType fileType);
