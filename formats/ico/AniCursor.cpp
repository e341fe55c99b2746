/*
 * Parses an animated cursor into an AniCursor record and turns its frames into image pages.
 * ReadAniCursor walks the RIFF chunks in file order and hands them to helpers: the header chunk
 * allocates the step tables, "rate" and "seq " chunks overwrite their defaults, and lists append
 * frames and texts. LoadAniImage then wraps a stored frame in a memory stream and runs
 * LoadIcoImage over it, once per page wanted. The record owns the tables and the frame blocks, so
 * FreeAniCursor has to follow ReadAniCursor even when the read fails.
 */
#include "formats/ico/AniCursor.h"

#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/StreamBytes.h"
#include "formats/ico/IconReader.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t ANI_HEADER_BYTES = 36;
constexpr uint32_t ANIF_ICON = 0x1;

// RIFF chunks are padded to an even length that the size field leaves out: 7 gives 8, and 8 stays
// 8. The sum is 64-bit, so 0xFFFFFFFF becomes 0x100000000 and does not wrap to 0.
int64_t Padded(uint32_t size) {
    return static_cast<int64_t>(size) + (size & 1);
}

// A position beyond the end counts as nothing left, so the size checks never compare against a
// negative number.
int64_t BytesLeft(CByteStream* stream) {
    int64_t left = stream->GetLength64() - stream->Tell();
    return left > 0 ? left : 0;
}

[[nodiscard]] uint32_t ReadHeaderChunk(AniCursor* cursor, CByteStream* stream, uint32_t size,
                                       bool* seen) {
    // A second header is refused, since it could change the step count after "rate" or "seq " had
    // filled the tables.
    if (size != ANI_HEADER_BYTES || *seen)
        return ERR_BAD_CHUNK;
    *seen = true;
    uint8_t header[ANI_HEADER_BYTES];
    if (uint32_t code = ReadStreamExact(stream, header, ANI_HEADER_BYTES))
        return code;
    const uint32_t frames = LoadLe32(header + 4);
    const uint32_t steps = LoadLe32(header + 8);
    const uint32_t displayTime = LoadLe32(header + 28);
    const uint32_t flags = LoadLe32(header + 32);
    // Each step has a frame of its own or a 4-byte "seq " entry, so a step count whose tables
    // the file could not hold is refused before the tables are made.
    if (!(flags & ANIF_ICON) || frames == 0 || steps > INT32_MAX / 8 ||
        steps > BytesLeft(stream) / 4 || frames > INT32_MAX)
        return ERR_ANI_FORMAT;
    // Both tables share one block, rates first: 3 steps take 24 bytes, and sequence starts at byte
    // 12. The limit on steps above keeps this product inside 31 bits. A file without steps still
    // gets 8 bytes, because malloc(0) may return null and would look like a failure.
    const size_t bytes = steps == 0 ? 8 : static_cast<size_t>(steps) * 8;
    uint32_t* tables = static_cast<uint32_t*>(std::malloc(bytes));
    if (tables == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::free(cursor->rates);
    cursor->rates = tables;
    cursor->sequence = tables + steps;
    cursor->frameCount = static_cast<int32_t>(frames);
    cursor->stepCount = static_cast<int32_t>(steps);
    for (uint32_t i = 0; i < steps; i++) {
        // Defaults for a file without the tables: step i shows frame i for the header's display
        // time.
        cursor->sequence[i] = i;
        cursor->rates[i] = displayTime;
    }
    return 0;
}

// "rate" and "seq ": as many 32-bit values as the chunk holds, up to the step count.
[[nodiscard]] uint32_t ReadStepTable(uint32_t* table, int32_t steps, CByteStream* stream,
                                     uint32_t size) {
    const uint32_t wanted = static_cast<uint32_t>(steps) * 4;
    // Two steps want 8 bytes. A 12-byte chunk then has 8 read and 4 skipped, while a 4-byte chunk
    // replaces the first entry and the second keeps its default from ReadHeaderChunk.
    const uint32_t count = size < wanted ? size : wanted;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table);
    if (uint32_t code = ReadStreamExact(stream, bytes, count))
        return code;
    // The raw bytes already lie in the table, so each group of four is decoded in place into a
    // native integer.
    for (uint32_t i = 0; i + 4 <= count; i += 4)
        table[i / 4] = LoadLe32(bytes + i);
    return SkipStreamBytes(stream, Padded(size) - count);
}

[[nodiscard]] uint32_t AppendFrame(AniCursor* cursor, CByteStream* stream, uint32_t size) {
    // A frame larger than what is left of the stream could not be read whole anyway.
    if (size > BytesLeft(stream))
        return ERROR_HANDLE_EOF;
    if (cursor->frames == nullptr) {
        cursor->frames = CreatePointerArray(8);
        if (cursor->frames == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 8));
    if (block == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The size goes in front of the data because the array holds bare pointers; LoadAniImage reads
    // it back to know how long the frame is.
    std::memcpy(block, &size, 4);
    std::memset(block + 4, 0, 4);
    if (uint32_t code = ReadStreamExact(stream, block + 8, size)) {
        std::free(block);
        return code;
    }
    // Inserting at the current count appends, which keeps the frames in file order. Once this
    // succeeds the array owns the block; until then it must be freed here.
    if (PointerArrayInsert(cursor->frames, cursor->frames->count,
                           reinterpret_cast<uintptr_t>(block)) < 0) {
        std::free(block);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return SkipStreamBytes(stream, size & 1);
}

[[nodiscard]] uint32_t ReadText(char* text, CByteStream* stream, uint32_t size) {
    const uint32_t count = size < ANI_TEXT_BYTES ? size : ANI_TEXT_BYTES;
    // Clearing all 81 bytes first keeps a NUL behind a full 80-byte text, and leaves nothing of a
    // longer text from an earlier chunk of the same kind.
    std::memset(text, 0, ANI_TEXT_BYTES + 1);
    if (uint32_t code = ReadStreamExact(stream, text, count))
        return code;
    // A 101-byte text has 80 bytes read, and the other 22 of its padded 102 are skipped.
    return SkipStreamBytes(stream, Padded(size) - count);
}

// The sub-chunks of a "LIST": frames of "fram", texts of "INFO".
[[nodiscard]] uint32_t ReadList(AniCursor* cursor, CByteStream* stream, uint32_t size,
                                int32_t* framesRead) {
    uint8_t type[4];
    if (uint32_t code = ReadStreamExact(stream, type, 4))
        return code;
    // The list's size includes the 4-byte type just read. A size of 18 leaves 14: an 8-byte
    // sub-chunk header, 5 bytes of icon and a pad byte, which brings the count to 0.
    int64_t remaining = Padded(size) - 4;
    const uint32_t listType = LoadLe32(type);
    if (listType == FourCcLe("fram") || listType == FourCcLe("INFO")) {
        while (remaining >= 8) {
            uint8_t header[8];
            if (uint32_t code = ReadStreamExact(stream, header, 8))
                return code;
            const uint32_t id = LoadLe32(header);
            const uint32_t subSize = LoadLe32(header + 4);
            remaining -= 8;
            // A sub-chunk may not reach past its list; this also keeps remaining from going
            // negative below.
            if (Padded(subSize) > remaining)
                return ERR_BAD_CHUNK;
            uint32_t code;
            if (listType == FourCcLe("fram") && id == FourCcLe("icon")) {
                code = AppendFrame(cursor, stream, subSize);
                if (code == 0)
                    ++*framesRead;
            } else if (listType == FourCcLe("INFO") && id == FourCcLe("INAM")) {
                code = ReadText(cursor->title, stream, subSize);
            } else if (listType == FourCcLe("INFO") && id == FourCcLe("IART")) {
                code = ReadText(cursor->artist, stream, subSize);
            } else {
                code = SkipStreamBytes(stream, Padded(subSize));
            }
            if (code != 0)
                return code;
            remaining -= Padded(subSize);
        }
    }
    // What remains is a tail too short for a sub-chunk header, or the whole body of a list of
    // another type.
    if (remaining > 0 && SkipStreamBytes(stream, remaining) != 0)
        return ERR_BAD_CHUNK;
    return 0;
}

} // namespace

uint32_t ReadAniCursor(AniCursor* cursor, CByteStream* stream) {
    if (cursor == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Zeroing before the first read lets FreeAniCursor find null pointers wherever the parse
    // stops.
    std::memset(cursor, 0, sizeof *cursor);
    uint8_t riff[8];
    if (uint32_t code = ReadStreamExact(stream, riff, 8))
        return code;
    uint8_t form[4];
    if (LoadLe32(riff) != FourCcLe("RIFF") || ReadStreamExact(stream, form, 4) != 0 ||
        LoadLe32(form) != FourCcLe("ACON"))
        return ERR_ANI_FORMAT;
    bool headerSeen = false;
    int32_t framesRead = 0;
    for (;;) {
        uint8_t header[8];
        uint32_t code = ReadStreamExact(stream, header, 8);
        if (code != 0) {
            // The header's frame count gives way to the number of frames really read.
            cursor->frameCount = framesRead;
            // Running out of data at a chunk header is the normal end of the file, and succeeds if
            // there was a frame. Inside a chunk the same code is passed on as an error.
            if (code == ERROR_HANDLE_EOF)
                return framesRead > 0 ? 0 : ERR_ANI_FORMAT;
            return code;
        }
        const uint32_t id = LoadLe32(header);
        const uint32_t size = LoadLe32(header + 4);
        if (id == FourCcLe("anih")) {
            code = ReadHeaderChunk(cursor, stream, size, &headerSeen);
        } else if (id == FourCcLe("rate") || id == FourCcLe("seq ")) {
            // The tables exist only once "anih" has been read.
            if (!headerSeen)
                return ERR_ANI_FORMAT;
            code = ReadStepTable(id == FourCcLe("rate") ? cursor->rates : cursor->sequence,
                                 cursor->stepCount, stream, size);
        } else if (id == FourCcLe("LIST")) {
            code = ReadList(cursor, stream, size, &framesRead);
        } else {
            code = SkipStreamBytes(stream, Padded(size));
        }
        if (code != 0)
            return code;
    }
}

void FreeAniCursor(AniCursor* cursor) {
    if (cursor == nullptr)
        return;
    if (cursor->frames != nullptr) {
        // The array's own count is used, since frameCount can still hold the header's figure after
        // a failed read.
        for (int32_t i = 0; i < cursor->frames->count; i++)
            std::free(reinterpret_cast<void*>(PointerArrayAt(cursor->frames, i)));
        FreeArray(cursor->frames);
    }
    // This releases sequence too, which points into the same block.
    std::free(cursor->rates);
    std::memset(cursor, 0, sizeof *cursor);
}

uint32_t LoadAniImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    AniCursor cursor;
    uint32_t result = ReadAniCursor(&cursor, stream);
    // Set before the result is checked, so that a partly filled record is freed as well.
    ScopeGuard guard([&] { FreeAniCursor(&cursor); });
    if (result != 0)
        return result;
    const int32_t frames = cursor.frames != nullptr ? cursor.frames->count : 0;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = frames;
        return 0;
    }
    const int32_t toLoad =
        (image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch() ? frames : 1;
    // Loading the first frame changes these fields of the image, so the caller's request is kept
    // here for the later pages.
    const int32_t pixelFormat = image->pixelFormat;
    const int32_t bitsPerChannel = image->bitsPerChannel;
    const int32_t hasAlpha = image->hasAlpha;
    const int32_t loadFlags = image->loadFlags;
    for (int32_t i = 0; i < toLoad; i++) {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(PointerArrayAt(cursor.frames, i));
        uint32_t size;
        std::memcpy(&size, block, 4);
        CMemoryByteStream frame;
        frame.Attach(const_cast<uint8_t*>(block + 8), size, GENERIC_READ, 0);
        CRasterImage* page = image;
        if (i > 0) {
            page = image->NewPage(1);
            if (page == nullptr)
                return 0;
            page->pixelFormat = pixelFormat;
            page->bitsPerChannel = bitsPerChannel;
            page->hasAlpha = hasAlpha;
        }
        // The frame is an icon file of its own: its first entry is the frame's picture.
        page->pageIndex = 0;
        // Replaces the caller's flags, because a request to count or load all pages refers to
        // frames here, not to the entries inside one frame's icon file.
        page->loadFlags = LOADFLAG_SUBIMAGE;
        result = LoadIcoImage(page, &frame, progress);
        if (result != 0) {
            // A bad first frame fails the load and gives the caller its flags back. A bad later
            // frame is removed and the pages before it are kept, with cancellation alone still
            // reported.
            if (i == 0) {
                image->loadFlags = loadFlags;
                return result;
            }
            image->RemovePage(page);
            return result == ERR_CANCELLED ? ERR_CANCELLED : 0;
        }
        // LoadIcoImage numbered the page by its entry within the frame; the page is renumbered by
        // frame.
        page->pageIndex = i;
        page->pageCount = frames;
        page->loadFlags = loadFlags;
    }
    return 0;
}
