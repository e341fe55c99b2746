/*
 * Lists the brushes of a Photoshop brush stream and delivers the sampled ones as pages of grey
 * rows, or of RGB rows when asked. OpenAbrReader reads the version, walks the brush records and
 * keeps their bounds, depth and data position, without decoding pixels. SelectAbrBrush then checks
 * one entry, seeks to its data and sets the row decoder, and ReadAbrRows hands out its rows from
 * the top down. They share one AbrReader, whose pixelFormat is both request and result, so
 * LoadAbrImage sets it again before each page it reads.
 */
#include "formats/psd/AbrReader.h"

#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/RowReaders.h"
#include "formats/StreamBytes.h"
#include "formats/psd/PageSequence.h"
#include "formats/psd/PsdReader.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Rows of a brush come in runs of this many, each with its own compression word.
constexpr int32_t ABR_ROWS_PER_RUN = 16384;

// Records the code and returns 0, so a failing function can report and leave in one return
// statement. The code is held signed and cast back where LoadAbrImage returns it.
int AbrFail(AbrReader* reader, uint32_t code) {
    reader->error = static_cast<int32_t>(code);
    return 0;
}

// Bounds, long bounds and depth: the tail of every sampled brush header.
void ReadSampledTail(CByteStream* stream, AbrBrushEntry* entry, bool withShortBounds) {
    // Nothing is checked between these reads: Append tests stream->error before it stores the
    // entry, so a header cut short is not listed. Version 6 passes false because its branches deal
    // with whatever stands before the long bounds.
    if (withShortBounds)
        for (uint16_t& bound : entry->shortBounds)
            bound = stream->ReadUInt16(BYTE_ORDER_BIG);
    for (int32_t& bound : entry->longBounds)
        bound = static_cast<int32_t>(stream->ReadUInt32(BYTE_ORDER_BIG));
    entry->depth = stream->ReadUInt16(BYTE_ORDER_BIG);
}

// 0 to go on, or the code that ends the listing.
uint32_t Append(AbrReader* reader, AbrBrushEntry* entry) {
    CByteStream* stream = reader->stream;
    // Covers the unchecked header reads of the callers, before a half-filled entry can reach the
    // list.
    if (stream->error != 0)
        return stream->error;
    // The header has just been read, so the stream stands at the compression byte, to which
    // SelectAbrBrush seeks back. Computed brushes keep position 0.
    if (entry->kind == ABR_SAMPLED)
        entry->dataPosition = stream->Tell();
    return RecordArrayInsert(reader->brushes, reader->brushes->count, entry) < 0
               ? static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY)
               : 0;
}

[[nodiscard]] uint32_t SeekTo(CByteStream* stream, int64_t position) {
    // A failed seek may leave the stream's error at 0, which a caller would take as leave to go
    // on, so ERROR_SEEK is returned then.
    if (stream->Seek(position, 0))
        return 0;
    return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERROR_SEEK);
}

// Versions 1 and 2. 0 when the list ended normally, else the code that ended it.
[[nodiscard]] uint32_t ListFlatBrushes(AbrReader* reader) {
    CByteStream* stream = reader->stream;
    const uint16_t count = stream->ReadUInt16(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return stream->error;
    // A code returned from inside the loop does not discard earlier entries: they stay in
    // reader->brushes, and OpenAbrReader accepts a list that has at least one.
    for (uint16_t i = 0; i < count; i++) {
        const uint16_t type = stream->ReadUInt16(BYTE_ORDER_BIG);
        const uint32_t size = stream->ReadUInt32(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return stream->error;
        // Taken behind the type and size fields, because size counts from here. The seek to start
        // + size finds the next record however much of this one was read.
        const int64_t start = stream->Tell();
        AbrBrushEntry entry{};
        entry.kind = type;
        // The 14 bytes are exactly the fields read here: 4 for misc and 2 for each of the five
        // after it. A record that fits none of the three branches adds no entry and is stepped
        // over.
        if (reader->version == 1 && type == ABR_COMPUTED && size == 14) {
            entry.misc = stream->ReadUInt32(BYTE_ORDER_BIG);
            entry.spacing = stream->ReadUInt16(BYTE_ORDER_BIG);
            entry.diameter = stream->ReadUInt16(BYTE_ORDER_BIG);
            entry.roundness = stream->ReadUInt16(BYTE_ORDER_BIG);
            entry.angle = stream->ReadUInt16(BYTE_ORDER_BIG);
            entry.hardness = stream->ReadUInt16(BYTE_ORDER_BIG);
            if (uint32_t code = Append(reader, &entry))
                return code;
        } else if (reader->version == 1 && type == ABR_SAMPLED && size > 33) {
            // The fields take 4 + 2 + 1 + 8 + 16 + 2 = 33 bytes, so a size above 33 leaves at
            // least one byte of brush data behind them.
            entry.misc = stream->ReadUInt32(BYTE_ORDER_BIG);
            entry.spacing = stream->ReadUInt16(BYTE_ORDER_BIG);
            entry.antialias = stream->ReadByte();
            ReadSampledTail(stream, &entry, true);
            if (uint32_t code = Append(reader, &entry))
                return code;
        } else if (reader->version == 2 && type == ABR_SAMPLED && size >= 10) {
            entry.misc = stream->ReadUInt32(BYTE_ORDER_BIG);
            entry.spacing = stream->ReadUInt16(BYTE_ORDER_BIG);
            const uint32_t nameLength = stream->ReadUInt32(BYTE_ORDER_BIG);
            if (stream->error != 0)
                return stream->error;
            // Taken only when image data follows the name and the header.
            if (static_cast<int64_t>(size) - 10 > 2 * static_cast<int64_t>(nameLength) + 27) {
                // The name takes two bytes per unit of nameLength, and the header behind it 1 + 8
                // + 16 + 2 = 27. With nameLength 5 the record must be longer than 10 + 10 + 27 =
                // 47 bytes. The doubling is done in 64 bits, so a huge length cannot wrap.
                if (!stream->Seek(2 * static_cast<int64_t>(nameLength), 1))
                    return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERROR_SEEK);
                entry.antialias = stream->ReadByte();
                ReadSampledTail(stream, &entry, true);
                if (uint32_t code = Append(reader, &entry))
                    return code;
            }
        }
        if (uint32_t code = SeekTo(stream, start + size))
            return code;
    }
    return 0;
}

// Version 6: the brushes of the "8BIMsamp" section.
[[nodiscard]] uint32_t ListSampledSection(AbrReader* reader, uint16_t subVersion) {
    CByteStream* stream = reader->stream;
    char tag[8];
    // Data that ends inside the tag means this is no brush list the reader knows, so it gives
    // ERR_UNSUPPORTED; other stream errors keep their own code.
    if (stream->Read(tag, sizeof tag) != sizeof tag)
        return stream->error != 0 && stream->error != ERROR_HANDLE_EOF ? stream->error
                                                                       : ERR_UNSUPPORTED;
    if (std::memcmp(tag, "8BIMsamp", 8) != 0)
        return ERR_UNSUPPORTED;
    const int64_t sectionEnd = static_cast<int64_t>(stream->ReadUInt32(BYTE_ORDER_BIG)) + 12;
    if (stream->error != 0)
        return stream->error;
    // Room for the length word, one identifier length byte and the smallest header accepted below:
    // 4 + 1 + 28 = 33, or 4 + 1 + 282 = 287. A shorter remainder ends the loop normally.
    const int64_t headerRoom = subVersion == 2 ? 287 : 33;
    while (stream->Tell() + headerRoom < sectionEnd) {
        const int64_t start = stream->Tell();
        const uint32_t length = stream->ReadUInt32(BYTE_ORDER_BIG);
        // The identifier length: 7 bits a byte, least significant group first.
        uint32_t idLength = 0;
        int32_t lengthBytes = 0;
        uint8_t byte;
        // The high bit says that another byte follows. Bytes 0xAC 0x02 give 0x2C + (2 << 7) = 44 +
        // 256 = 300 with lengthBytes 2. The limit of five bytes keeps the shift at 28 or less and
        // ends the loop on damaged data.
        do {
            byte = stream->ReadByte();
            idLength |= static_cast<uint32_t>(byte & 0x7F) << (7 * lengthBytes);
            lengthBytes++;
        } while ((byte & 0x80) && lengthBytes < 5);
        if (stream->error != 0)
            return stream->error;
        const int64_t used = static_cast<int64_t>(idLength) + lengthBytes;
        // The identifier and its length bytes count towards length. When they alone exceed it, the
        // walk stops as if at its end and the brushes found so far stand.
        if (length < used)
            return 0;
        if (!stream->Seek(idLength, 1))
            return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERROR_SEEK);
        const int64_t left = length - used;
        AbrBrushEntry entry{};
        entry.kind = ABR_SAMPLED;
        // The 28 bytes are 8 of short bounds, 2 skipped, 16 of long bounds and 2 of depth.
        if (subVersion == 1 && left >= 28) {
            for (uint16_t& bound : entry.shortBounds)
                bound = stream->ReadUInt16(BYTE_ORDER_BIG);
            stream->ReadUInt16(BYTE_ORDER_BIG); // not used
            ReadSampledTail(stream, &entry, false);
            if (uint32_t code = Append(reader, &entry))
                return code;
        } else if (subVersion == 2 && left >= 282) {
            // These 264 bytes and the 18 of long bounds and depth make up the 282 tested above.
            if (!stream->Seek(264, 1))
                return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERROR_SEEK);
            ReadSampledTail(stream, &entry, false);
            if (uint32_t code = Append(reader, &entry))
                return code;
        }
        // Brushes are padded to a multiple of 4 bytes.
        const int64_t next = start + 4 + ((static_cast<int64_t>(length) + 3) & ~int64_t{3});
        // With start 16 and length 301 the padded body is 304 bytes, so the next record is at 16 +
        // 4 + 304 = 324.
        if (uint32_t code = SeekTo(stream, next))
            return code;
    }
    return 0;
}

// Selects the row reader for a compression code; false for an unknown one.
bool StartRun(AbrReader* reader, uint32_t compression, int32_t rowsLeft) {
    // On success the stream stands at the first row of the run. On failure rowReader is null,
    // which ReadAbrRows tests first, so no row is read with the decoder of an earlier run or
    // brush.
    if (compression == 0) {
        reader->rowReader = ReadRawRow;
        return true;
    }
    if (compression == 1) {
        // The run's byte counts are not needed: rows are decoded one after another.
        const int64_t counts = 2 * static_cast<int64_t>(std::min(rowsLeft, ABR_ROWS_PER_RUN));
        // The table has 2 bytes per row of this run. A brush of 20000 rows skips 32768 bytes here
        // for its first run and 2 * 3616 = 7232 for its second.
        if (!reader->stream->Seek(counts, 1)) {
            reader->rowReader = nullptr;
            AbrFail(reader, reader->stream->error != 0 ? reader->stream->error : ERROR_SEEK);
            return false;
        }
        reader->rowReader = UnpackBitsRow;
        return true;
    }
    reader->rowReader = nullptr;
    AbrFail(reader, ERR_UNSUPPORTED);
    return false;
}

} // namespace

int OpenAbrReader(AbrReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen())
        return AbrFail(reader, ERROR_NOT_READY);
    // A failure after this point leaves the array in the record, so FreeAbrReader is due after a
    // failed open too.
    reader->brushes = CreateRecordArray(sizeof(AbrBrushEntry), 100);
    if (reader->brushes == nullptr)
        return AbrFail(reader, ERROR_NOT_ENOUGH_MEMORY);
    reader->version = stream->ReadUInt16(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return AbrFail(reader, stream->error);
    uint32_t code;
    if (reader->version == 1 || reader->version == 2) {
        code = ListFlatBrushes(reader);
    } else if (reader->version == 6) {
        const uint16_t subVersion = stream->ReadUInt16(BYTE_ORDER_BIG);
        code = stream->error != 0 ? stream->error : ListSampledSection(reader, subVersion);
    } else {
        return AbrFail(reader, ERR_UNSUPPORTED);
    }
    // A list damaged after some brushes keeps those brushes.
    if (reader->brushes->count > 0) {
        reader->error = 0;
        return 1;
    }
    // An empty list fails even when the walk ended normally, so a successful open has at least one
    // page.
    return AbrFail(reader, code != 0 ? code : ERR_UNSUPPORTED);
}

int SelectAbrBrush(AbrReader* reader, int32_t index, int sizeOnly) {
    const auto* entry = static_cast<const AbrBrushEntry*>(RecordArrayAt(reader->brushes, index));
    if (entry == nullptr)
        return AbrFail(reader, ERROR_INVALID_PARAMETER);
    if (entry->kind != ABR_SAMPLED || entry->depth != 8)
        return AbrFail(reader, ERR_UNSUPPORTED);
    // The subtraction is done in 64 bits because the bounds can be any 32-bit values. Bounds 10,
    // 20, 110, 220 give width 220 - 20 = 200 and height 110 - 10 = 100.
    const int64_t width = static_cast<int64_t>(entry->longBounds[3]) - entry->longBounds[1];
    const int64_t height = static_cast<int64_t>(entry->longBounds[2]) - entry->longBounds[0];
    // Checked before the row buffer is sized from them.
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return AbrFail(reader, ERR_BAD_IMAGE_SIZE);
    reader->width = static_cast<int32_t>(width);
    reader->height = static_cast<int32_t>(height);
    // The size query stops before the stream, the formats and the row decoder are touched, so it
    // can be made for many brushes in a row.
    if (sizeOnly)
        return 1;
    reader->bitsPerChannel = 8;
    // Overwrites the request with the delivered format; a caller that selects several brushes has
    // to set it again each time.
    if (reader->pixelFormat != PIXEL_RGB)
        reader->pixelFormat = PIXEL_GREY;
    CByteStream* stream = reader->stream;
    if (!stream->Seek(entry->dataPosition, 0))
        return AbrFail(reader, stream->error != 0 ? stream->error : ERROR_SEEK);
    const uint8_t compression = stream->ReadByte();
    if (stream->error != 0)
        return AbrFail(reader, stream->error);
    // Comes before the size test because for PackBits it moves past the byte counts, so what lies
    // ahead are the rows themselves.
    if (!StartRun(reader, compression, reader->height))
        return 0;
    // Rows stored whole or in PackBits: a brush its data could not hold even at its densest is
    // refused before the image of its size is made.
    const bool canHold =
        compression == 0 ? StreamCanHold(stream, PictureUnits(width, height), kStoredBytes)
                         : StreamCanHold(stream, PictureUnits(LeastPackBitsRowBytes(width), height),
                                         kStoredBytes);
    if (!canHold)
        return AbrFail(reader, ERROR_HANDLE_EOF);
    if (reader->pixelFormat == PIXEL_RGB) {
        // The buffer is resized for this brush's width. The result goes to a local first, since a
        // failed realloc leaves the old block allocated and rowBuffer must still point to it for
        // FreeAbrReader.
        auto* buffer = static_cast<uint8_t*>(
            std::realloc(reader->rowBuffer, static_cast<size_t>(reader->width)));
        if (buffer == nullptr)
            return AbrFail(reader, ERROR_NOT_ENOUGH_MEMORY);
        reader->rowBuffer = buffer;
    }
    reader->currentRow = 0;
    return 1;
}

int32_t ReadAbrRows(AbrReader* reader, uint8_t** rows, int32_t n) {
    if (reader->rowReader == nullptr) {
        AbrFail(reader, ERR_UNSUPPORTED);
        return 0;
    }
    n = std::min(n, reader->height - reader->currentRow);
    const bool rgb = reader->pixelFormat == PIXEL_RGB;
    for (int32_t i = 0; i < n; i++) {
        // Grey output is decoded straight into the caller's row; RGB output goes through rowBuffer
        // and is then tripled.
        uint8_t* grey = rgb ? reader->rowBuffer : rows[i];
        if (uint32_t code = reader->rowReader(grey, reader->width, reader->stream)) {
            AbrFail(reader, code);
            return i;
        }
        if (rgb) {
            uint8_t* out = rows[i];
            for (int32_t x = 0; x < reader->width; x++, out += 3)
                out[0] = out[1] = out[2] = grey[x];
        }
        reader->currentRow++;
        // At row 16384 and its multiples a new run begins with its own compression word, read as
        // two bytes, while the first run's code is one byte. After the last row no word is looked
        // for.
        if (reader->currentRow % ABR_ROWS_PER_RUN == 0 && reader->currentRow < reader->height) {
            const uint16_t compression = reader->stream->ReadUInt16(BYTE_ORDER_BIG);
            if (reader->stream->error != 0) {
                AbrFail(reader, reader->stream->error);
                return i + 1;
            }
            // Row i itself is complete, so it is counted although the error is set.
            if (!StartRun(reader, compression, reader->height - reader->currentRow))
                return i + 1;
        }
    }
    return std::max(n, 0);
}

void FreeAbrReader(AbrReader* reader) {
    if (reader == nullptr)
        return;
    std::free(reader->rowBuffer);
    reader->rowBuffer = nullptr;
    FreeArray(reader->brushes);
    reader->brushes = nullptr;
}

uint32_t LoadAbrImage(CRasterImage* image, CByteStream* stream, CProgressSink* sink) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    AbrReader reader{};
    reader.stream = stream;
    reader.pixelFormat = image->pixelFormat;
    // Frees the list and the row buffer on each way out, the failed open included.
    struct ReaderGuard {
        AbrReader* reader;
        ~ReaderGuard() { FreeAbrReader(reader); }
    } guard{&reader};
    if (!OpenAbrReader(&reader))
        return static_cast<uint32_t>(reader.error);
    // Copied now because LoadReaderPages writes the delivered format and bits into the same image
    // with its first page.
    const int32_t format = image->pixelFormat;
    const int32_t bits = image->bitsPerChannel;
    return LoadReaderPages(
        image, reader.brushes->count, sink,
        [&](int32_t page) -> int32_t {
            // A brush that cannot be shown adds nothing.
            const int32_t rows = SelectAbrBrush(&reader, page, 1) ? reader.height : 0;
            // A brush refused while steps are counted is no failure of the load, so its code must
            // not linger.
            reader.error = 0;
            return rows;
        },
        [&](int32_t page, CodecProgress&, LoadedPageLayout* layout) -> uint32_t {
            reader.pixelFormat = format;
            reader.bitsPerChannel = bits;
            if (!SelectAbrBrush(&reader, page, 0))
                return static_cast<uint32_t>(reader.error);
            // Brushes set no resolution: a new image keeps 0.
            *layout = {reader.pixelFormat,
                       0,
                       reader.bitsPerChannel,
                       8,
                       reader.width,
                       reader.height,
                       0,
                       0,
                       nullptr,
                       0};
            return 0;
        },
        [&](uint8_t* row) -> uint32_t {
            return ReadAbrRows(&reader, &row, 1) == 1 ? 0u : static_cast<uint32_t>(reader.error);
        });
}
