// The program's own RTF reader: paragraphs, tabs, fonts, character formats, colours, alignment,
// text in the code pages of the document and its fonts (through iconv), \u characters, fields
// as their shown text, PNG and JPEG pictures and tables, into an RtfDocument.
#pragma once

#include "core/ErrorCodes.h"
#include "platform/win32/WinTypes.h"
#include "viewers/RtfDocument.h"

#include <cstdint>

class CByteStream;

// The most characters the view takes in (16 MiB of text); the rest of a longer document is not
// read.
constexpr int64_t RTF_TEXT_LIMIT = 0xFFFFFF;
// Groups nested deeper than this are read past without effect.
constexpr int32_t RTF_MAX_GROUP_DEPTH = 200;
// Runs, paragraphs, table cells and rows, and tab stops together: the document's size in memory
// stays bounded however its formats change. Past it the document ends as at the text limit.
constexpr int64_t RTF_ITEM_LIMIT = 1000000;
// The bytes of all pictures together; a picture past it is left out.
constexpr int64_t RTF_PICTURE_LIMIT = int64_t{64} << 20;
// The largest \uc fallback count taken.
constexpr int32_t RTF_MAX_FALLBACK = 16;

// Reads the stream from its position into doc (emptied first), a piece at a time. 0 when the
// document was read to its end or to one of the limits (doc->truncated); a read error's code
// (the end of the data is no error), with what was read before it kept in doc; ERR_RTF_FORMAT;
// ERROR_INVALID_PARAMETER for a missing argument or a stream not open for reading only;
// ERROR_NOT_ENOUGH_MEMORY without memory.
[[nodiscard]] DWORD ReadRtf(CByteStream* stream, RtfDocument* doc);
