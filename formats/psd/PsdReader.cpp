/*
 * Reads Photoshop documents as a sequence of pages: page 0 is the composite and the further pages
 * are the layers that can be read. OpenPsdReader walks the header, colour data, resources and
 * layer records in file order, notes where the pixel data lies and picks the row converter.
 * ReadPsdPage then decodes the channels of one page into the reader's planes, and ConvertPsdRows
 * turns them into image rows, so a page must be read before its rows are asked for. The format,
 * bits and alpha in PsdReader start as the caller's wishes and become what is delivered.
 */
#include "formats/psd/PsdReader.h"

#include "core/AppServices.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/RowReaders.h"
#include "formats/psd/PageSequence.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Values of the header's colour mode word; any value not listed ends in the default case of
// ChoosePsdLayout and is refused.
enum PsdColourMode : uint16_t {
    PSD_BITMAP = 0,
    PSD_GREY = 1,
    PSD_INDEXED = 2,
    PSD_RGB = 3,
    PSD_CMYK = 4,
    PSD_MULTICHANNEL = 7,
    PSD_DUOTONE = 8,
    PSD_LAB = 9,
};

constexpr int32_t PSD_HEADER_BYTES = 26;
// The row window handed to each plane's paged buffer.
constexpr int32_t PSD_WINDOW_ROWS = 50;
constexpr uint16_t PSD_RESOLUTION_RESOURCE = 1005;

// Returns 0 so that a failing function can store its code and leave in one statement.
int PsdFail(PsdReader* reader, uint32_t code) {
    reader->error = static_cast<int32_t>(code);
    return 0;
}

// A short read inside the resource section: the end of the data means the section promised
// more than the file holds.
[[nodiscard]] uint32_t ResourceReadError(CByteStream* stream) {
    return stream->error == 0 || stream->error == ERROR_HANDLE_EOF ? ERR_PSD_TRUNCATED
                                                                   : stream->error;
}

// A section or channel length: 4 bytes, or 8 in a large document.
uint64_t ReadLength(PsdReader* reader) {
    // Depends on isLarge, so the version must have been read first. Read errors are left for the
    // caller to test.
    return reader->isLarge ? reader->stream->ReadUInt64(BYTE_ORDER_BIG)
                           : reader->stream->ReadUInt32(BYTE_ORDER_BIG);
}

// For calls that can fail without setting a stream error: the fallback keeps the reported code
// from being 0.
[[nodiscard]] uint32_t StreamErrorOr(CByteStream* stream, uint32_t fallback) {
    return stream->error != 0 ? stream->error : fallback;
}

void FreeLayerTable(PsdReader* reader) {
    if (reader->layerTable != nullptr) {
        // The first layerCount slots own the records. The slots behind them repeat some of the
        // same pointers for the usable layers, so freeing those too would free records twice.
        // Slots not yet filled are null from calloc.
        for (int32_t i = 0; i < reader->layerCount; i++)
            std::free(reader->layerTable[i]);
        std::free(reader->layerTable);
    }
    reader->layerTable = nullptr;
    reader->layerCount = 0;
    reader->usableLayers = 0;
    reader->allocations &= ~PSD_HOLDS_LAYER_TABLE;
}

// Reads the layer records. A damaged list is dropped and the document opens with its composite
// alone; only a table that cannot be allocated fails the open (0 with error
// ERROR_NOT_ENOUGH_MEMORY).
int ReadLayerRecords(PsdReader* reader, int32_t count) {
    CByteStream* stream = reader->stream;
    // Twice the count: the first half holds the records, the second is filled by OpenPsdReader
    // with the layers that become pages.
    reader->layerTable =
        static_cast<PsdLayerRecord**>(std::calloc(static_cast<size_t>(count) * 2, sizeof(void*)));
    if (reader->layerTable == nullptr)
        return PsdFail(reader, ERROR_NOT_ENOUGH_MEMORY);
    // Flag and count are set before any record is read, so that FreeLayerTable can clean up a list
    // abandoned halfway.
    reader->allocations |= PSD_HOLDS_LAYER_TABLE;
    reader->layerCount = count;
    // Channel data follows the records in the same order, so a block's offset is the sum of the
    // lengths before it. Lengths 100, 50 and 70 give offsets 0, 100 and 150, counted on across
    // layers.
    int64_t running = 0;
    for (int32_t i = 0; i < count; i++) {
        uint8_t fixed[18];
        if (stream->Read(fixed, sizeof fixed) != sizeof fixed)
            goto abandon;
        {
            const uint16_t channels = LoadBe16(fixed + 16);
            if (channels == 0)
                goto abandon;
            // The record ends in its channel array, so it is allocated for exactly the channels it
            // has.
            auto* record = static_cast<PsdLayerRecord*>(std::calloc(
                1, offsetof(PsdLayerRecord, channels) + sizeof(PsdLayerChannel) * channels));
            if (record == nullptr)
                goto abandon;
            // Stored at once, so that a jump to abandon from the steps below frees this record as
            // well.
            reader->layerTable[i] = record;
            record->top = static_cast<int32_t>(LoadBe32(fixed));
            record->left = static_cast<int32_t>(LoadBe32(fixed + 4));
            record->bottom = static_cast<int32_t>(LoadBe32(fixed + 8));
            record->right = static_cast<int32_t>(LoadBe32(fixed + 12));
            record->channelCount = channels;
            for (uint16_t c = 0; c < channels; c++) {
                PsdLayerChannel& channel = record->channels[c];
                channel.id = static_cast<int16_t>(stream->ReadUInt16(BYTE_ORDER_BIG));
                const uint64_t length = ReadLength(reader);
                // Tested before the cast, because an 8-byte length can exceed what a signed offset
                // holds.
                if (stream->error != 0 || length > static_cast<uint64_t>(INT64_MAX))
                    goto abandon;
                channel.length = static_cast<int64_t>(length);
                channel.offset = running;
                if (!CheckedAdd(running, channel.length, running))
                    goto abandon;
            }
            uint8_t blend[16];
            if (stream->Read(blend, sizeof blend) != sizeof blend)
                goto abandon;
            std::memcpy(record->blendSignature, blend, 4);
            std::memcpy(record->blendMode, blend + 4, 4);
            record->opacity = blend[8];
            record->clipping = blend[9];
            record->flags = blend[10];
            record->filler = blend[11];
            record->extraLength = LoadBe32(blend + 12);
            // Steps over the variable part of the record, which is not read, to reach the next
            // one.
            if (!stream->Seek(record->extraLength, 1))
                goto abandon;
        }
    }
    // Behind the last record the channel data begins; the channel offsets are relative to this
    // position.
    reader->layerDataOffset = stream->Tell();
    return 1;

abandon:
    FreeLayerTable(reader);
    // The open goes on after a damaged list, so the error must not reach its later checks. The
    // stream may stand anywhere, since ReadPsdPage seeks to the composite by its absolute offset.
    // storedLayerCount keeps its sign for the alpha rule.
    stream->error = 0;
    return 1;
}

// Picks channelsUsed, the delivered format and bits and the converter. 0 with error when the
// mode or depth is not read.
int ChoosePsdLayout(PsdReader* reader) {
    const int32_t depth = reader->depth;
    const bool rgb = reader->pixelFormat == PIXEL_RGB;
    // Any request other than 8 gives 16 bits for deeper files: a depth of 32 with 0 asked for is
    // delivered as 16, while a depth of 8 stays 8.
    const bool sixteen = reader->bitsPerChannel != 8 && depth > 8;
    int32_t mode = reader->colourMode;
    bool alphaPossible = true;
    // Multichannel files have no colour meaning of their own: three or more channels are treated
    // as CMYK inks, fewer as grey from the first channel. Extra channels are not taken for alpha.
    if (mode == PSD_MULTICHANNEL) {
        alphaPossible = false;
        mode = reader->channelCount >= 3 ? PSD_CMYK : PSD_GREY;
    }
    bool depthOk = false;
    int32_t format = PIXEL_RGB;
    int32_t bits = sixteen ? 16 : 8;
    switch (mode) {
    case PSD_BITMAP:
        depthOk = depth == 1;
        reader->channelsUsed = 1;
        alphaPossible = false;
        format = rgb ? PIXEL_RGB : PIXEL_BILEVEL;
        bits = rgb ? 8 : 1;
        break;
    case PSD_GREY:
    case PSD_DUOTONE:
        depthOk = depth == 8 || depth == 16 || depth == 32;
        reader->channelsUsed = 1;
        format = rgb ? PIXEL_RGB : PIXEL_GREY;
        break;
    case PSD_INDEXED:
        depthOk = depth == 8;
        reader->channelsUsed = 1;
        alphaPossible = false;
        format = rgb ? PIXEL_RGB : PIXEL_PALETTE;
        bits = 8;
        break;
    case PSD_RGB:
        depthOk = depth == 8 || depth == 16 || depth == 32;
        reader->channelsUsed = 3;
        break;
    case PSD_CMYK:
        depthOk = depth == 8 || depth == 16;
        // A multichannel file of three channels has no fourth plane to read, so 3 are used; with
        // five channels the first 4 are.
        reader->channelsUsed =
            reader->colourMode == PSD_MULTICHANNEL && reader->channelCount < 4 ? 3 : 4;
        format = rgb ? PIXEL_RGB : PIXEL_CMYK;
        break;
    case PSD_LAB:
        depthOk = depth == 8 || depth == 16;
        reader->channelsUsed = 3;
        format = rgb ? PIXEL_RGB : PIXEL_LAB;
        break;
    default:
        break;
    }
    if (!depthOk)
        return PsdFail(reader, ERR_UNSUPPORTED);
    // Chosen by the substituted mode, not the file's, so multichannel data gets a CMYK or grey
    // converter.
    reader->rowConverter = ChoosePsdRowConverter(mode, depth, rgb, bits == 16);
    if (reader->rowConverter == nullptr)
        return PsdFail(reader, ERR_UNSUPPORTED);
    // From here on the reader holds the delivered format and bits instead of the request.
    reader->pixelFormat = format;
    reader->bitsPerChannel = bits;
    if (!alphaPossible)
        reader->alpha = 0;
    if (mode == PSD_LAB && rgb) {
        // The table has to match the output depth chosen above.
        reader->labTable.maximum = bits == 16 ? 65535 : 255;
        // The D65 white, scaled so that Y is 1.
        reader->referenceWhite[0] = 0.3127 / 0.3290;
        // X is x / y and Z is (1 - x - y) / y, which gives about 0.9505 and 1.0891 beside this 1.
        reader->referenceWhite[1] = 1.0;
        reader->referenceWhite[2] = 0.3583 / 0.3290;
        if (uint32_t code = InitXyzToSrgbTable(&reader->labTable))
            return PsdFail(reader, code);
        // Set after the table has been made, so FreePsdReader does not release one whose setup
        // failed.
        reader->allocations |= PSD_HOLDS_LAB_TABLE;
    }
    return 1;
}

// Turns one row of big-endian 16-bit or 32-bit samples into host order.
void SamplesToHostOrder(uint8_t* row, int32_t bytes, int32_t depth) {
    // Works in place and goes through memcpy, so the row needs no alignment. Samples of 1 or 8
    // bits are left as they are, and 32-bit samples move as plain bits whatever they encode.
    if (depth == 16) {
        for (int32_t i = 0; i + 1 < bytes; i += 2) {
            const uint16_t value = LoadBe16(row + i);
            std::memcpy(row + i, &value, 2);
        }
    } else if (depth == 32) {
        for (int32_t i = 0; i + 3 < bytes; i += 4) {
            const uint32_t value = LoadBe32(row + i);
            std::memcpy(row + i, &value, 4);
        }
    }
}

// A channel block of a layer: the one whose id is the plane's number, for the alpha plane also
// the transparency mask (-1); else the channel at the plane's position.
const PsdLayerChannel& FindLayerChannel(const PsdLayerRecord* layer, int32_t plane,
                                        bool alphaPlane) {
    // In a layer with ids -1, 0, 1, 2 plane 0 finds the second entry, and alpha plane 3 finds the
    // first through its id of -1. The fallback needs plane to be below channelCount, which the
    // callers' channel count tests ensure.
    for (uint16_t c = 0; c < layer->channelCount; c++) {
        const int16_t id = layer->channels[c].id;
        if (id == plane || (alphaPlane && id == -1))
            return layer->channels[c];
    }
    return layer->channels[plane];
}

// Whether the blocks a layer's page would read are stored raw or PackBits, the compressions
// the rows are read in. ImageMagick writes the layers it takes from PNG files deflated (2), and
// such a layer would be counted as a page whose read then fails: it is no page, so that the
// count announces only pages a load delivers. A word that cannot be read is left to the page
// read, which reports the damage as before.
bool LayerBlocksReadable(PsdReader* reader, const PsdLayerRecord* layer) {
    CByteStream* stream = reader->stream;
    // The same alpha rule as in ReadPsdPage, so the blocks inspected are those the page would
    // read. It needs channelsUsed, hence ChoosePsdLayout must have run.
    const bool alpha = reader->alpha && layer->channelCount >= reader->channelsUsed + 1;
    const int32_t planeCount = reader->channelsUsed + (alpha ? 1 : 0);
    for (int32_t i = 0; i < planeCount; i++) {
        const PsdLayerChannel& channel = FindLayerChannel(layer, i, alpha && i == planeCount - 1);
        int64_t position;
        if (!CheckedAdd(reader->layerDataOffset, channel.offset, position) ||
            !stream->Seek(position, 0)) {
            // The stream is shared with the open that is still running, so a failed probe must not
            // leave its error behind.
            stream->error = 0;
            continue;
        }
        const uint16_t compression = stream->ReadUInt16(BYTE_ORDER_BIG);
        if (stream->error != 0)
            stream->error = 0;
        else if (compression > 1)
            return false;
    }
    return true;
}

int ReadPlaneRows(PsdReader* reader, CPagedRowBuffer* plane, int32_t rows, int32_t rowBytes,
                  uint16_t compression) {
    CByteStream* stream = reader->stream;
    // Just 0 (raw) and 1 (PackBits) are decoded.
    if (compression > 1)
        return PsdFail(reader, ERR_UNSUPPORTED);
    // Expects the stream at the first row, behind any byte-count table, and leaves it behind the
    // last one. The composite's planes rely on this, as they follow each other without a seek.
    for (int32_t y = 0; y < rows; y++) {
        int32_t count = 1;
        uint8_t** entry = plane->LockRows(y, &count, ROWLOCK_WRITE);
        if (entry == nullptr)
            return PsdFail(reader, plane->lastError != 0 ? plane->lastError : ERR_GENERAL);
        uint8_t* row = *entry;
        plane->dirty = 1;
        if (compression == 0) {
            const uint32_t got = stream->Read(row, static_cast<uint32_t>(rowBytes));
            if (got < static_cast<uint32_t>(rowBytes)) {
                if (stream->error != 0)
                    return PsdFail(reader, stream->error);
                // A short raw row without a stream error is completed with zeros; with an error
                // the page fails.
                std::memset(row + got, 0, static_cast<size_t>(rowBytes) - got);
            }
        } else if (uint32_t code = UnpackBitsRow(row, rowBytes, stream)) {
            return PsdFail(reader, code);
        }
        // Done once the row is unpacked, because PackBits works on bytes and the samples are whole
        // again only after it.
        SamplesToHostOrder(row, rowBytes, reader->depth);
        // A callback that returns 0 stops the page with ERR_READ_CANCELLED, which LoadPsdImage
        // turns into the user's cancel.
        if (reader->rowCallback != nullptr && !reader->rowCallback(reader, y))
            return PsdFail(reader, ERR_READ_CANCELLED);
    }
    return 1;
}

// Skips a PackBits byte-count table of rows entries of 2 bytes (4 in a large document).
int SkipByteCounts(PsdReader* reader, int64_t rows) {
    // The counts are not needed, since rows are decoded one after another. For 100 rows of 4
    // channels 800 bytes are skipped, or 1600 in a large document.
    int64_t bytes;
    if (!CheckedMul(rows, reader->isLarge ? 4 : 2, bytes) || !reader->stream->Seek(bytes, 1))
        return PsdFail(reader, StreamErrorOr(reader->stream, ERR_PSD_TRUNCATED));
    return 1;
}

// The fewest bytes a row of rowBytes takes: raw, all of them; PackBits, runs of 128 bytes.
int64_t LeastRowBytes(uint16_t compression, int64_t rowBytes) {
    return compression == 0 ? rowBytes : LeastPackBitsRowBytes(rowBytes);
}

// Whether the file holds the channel data a page reads, checked before any plane is made for
// it: data that runs past the end of the file fails as its rows would once they got there,
// with the end of the data; a layer block shorter than its rows can be is damaged. For the
// composite, compression is its word, already read, and the stream stands behind it.
int CheckPageData(PsdReader* reader, const PsdLayerRecord* layer, int32_t planeCount,
                  int64_t height, int64_t rowBytes, uint16_t compression) {
    CByteStream* stream = reader->stream;
    const int64_t countBytes = reader->isLarge ? 4 : 2;
    if (layer == nullptr) {
        if (compression > 1)
            return PsdFail(reader, ERR_UNSUPPORTED);
        // The composite's byte-count table counts the rows of every channel, read or not.
        const int64_t table = compression == 1 ? height * reader->channelCount * countBytes : 0;
        // Counts the planes that will be read, while the table counts them all. A raw 100 by 100
        // page with three 8-bit planes needs 3 * 100 * 100 = 30000 bytes. ReadPsdPage has limited
        // both sides before these products are formed.
        const int64_t rows = planeCount * height * LeastRowBytes(compression, rowBytes);
        if (reader->fileLength - stream->Tell() < table + rows)
            return PsdFail(reader, ERROR_HANDLE_EOF);
        return 1;
    }
    for (int32_t i = 0; i < planeCount; i++) {
        // The same lookup as in ReadPsdPage, so the block checked is the block read.
        const PsdLayerChannel& channel =
            FindLayerChannel(layer, i, reader->alpha && i == planeCount - 1);
        int64_t start, end;
        if (!CheckedAdd(reader->layerDataOffset, channel.offset, start) ||
            !CheckedAdd(start, channel.length, end) || end > reader->fileLength)
            return PsdFail(reader, ERROR_HANDLE_EOF);
        if (!stream->Seek(start, 0))
            return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));
        // Moves the stream, which does no harm: ReadPsdPage seeks again for each layer channel.
        const uint16_t blockCompression = stream->ReadUInt16(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return PsdFail(reader, stream->error);
        if (blockCompression > 1)
            return PsdFail(reader, ERR_UNSUPPORTED);
        // The block's length includes its compression word. Ten raw rows of 50 bytes need 2 + 500
        // = 502 bytes; a PackBits block needs 2 more bytes per row for its counts, or 4 in a large
        // document.
        const int64_t least = 2 + (blockCompression == 1 ? height * countBytes : 0) +
                              height * LeastRowBytes(blockCompression, rowBytes);
        if (channel.length < least)
            return PsdFail(reader, ERR_BAD_IMAGE_SIZE);
    }
    return 1;
}

// A plane of at least the size asked for: the one from an earlier page when it is large
// enough, else a new one.
int PreparePlane(PsdReader* reader, int32_t index, int32_t rowBytes, int32_t rows) {
    // A reference, so that the new pointer lands in the reader, which owns the planes and frees
    // them in FreePsdReader.
    CPagedRowBuffer*& plane = reader->planes[index];
    // Both extents must suffice: a plane of more rows but narrower ones is replaced. Pages of
    // falling size therefore share one set of planes.
    if (plane != nullptr && plane->rowCount >= rows && plane->rowBytes >= rowBytes)
        return 1;
    delete plane;
    plane = new (std::nothrow) CPagedRowBuffer(reader->storage);
    if (plane == nullptr)
        return PsdFail(reader, ERROR_NOT_ENOUGH_MEMORY);
    // Rows wider than 30000 pixels would take a smaller window, but pages are never that wide.
    if (!plane->Create(rowBytes, rows, PSD_WINDOW_ROWS, 0)) {
        const uint32_t code = plane->lastError != 0 ? plane->lastError : ERROR_NOT_ENOUGH_MEMORY;
        // A plane whose Create failed must not stay in the reader, where a later page could take
        // it for a usable one.
        delete plane;
        plane = nullptr;
        return PsdFail(reader, code);
    }
    return 1;
}

} // namespace

int OpenPsdReader(PsdReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen())
        return PsdFail(reader, ERROR_NOT_READY);
    // Kept for the later tests of section, channel and row sizes against what the file holds.
    reader->fileLength = stream->GetLength64();
    uint8_t header[PSD_HEADER_BYTES];
    if (stream->Read(header, sizeof header) != sizeof header) {
        if (stream->error != 0 && stream->error != ERROR_HANDLE_EOF)
            return PsdFail(reader, stream->error);
        return PsdFail(reader, ERR_PSD_FORMAT);
    }
    const uint16_t version = LoadBe16(header + 4);
    if (std::memcmp(header, "8BPS", 4) != 0 || (version != 1 && version != 2))
        return PsdFail(reader, ERR_PSD_FORMAT);
    // Decides the width of section and channel lengths and of PackBits counts from here on.
    reader->isLarge = version == 2;
    reader->channelCount = LoadBe16(header + 12);
    reader->fileHeight = LoadBe32(header + 14);
    reader->fileWidth = LoadBe32(header + 18);
    reader->depth = LoadBe16(header + 22);
    reader->colourMode = LoadBe16(header + 24);
    if (reader->fileWidth == 0 || reader->fileHeight == 0)
        return PsdFail(reader, ERR_EMPTY_IMAGE);

    const uint32_t colourLength = stream->ReadUInt32(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return PsdFail(reader, stream->error);
    // The section must be exactly 768 bytes, stored as 256 reds, 256 greens and 256 blues. Entry 5
    // takes red from byte 5, green from byte 261 and blue from byte 517, put in RGBQUAD order.
    if (reader->colourMode == PSD_INDEXED) {
        uint8_t table[768];
        if (colourLength != sizeof table || stream->Read(table, sizeof table) != sizeof table)
            return PsdFail(reader, ERR_PSD_PALETTE);
        auto* palette = static_cast<RGBQUAD*>(std::calloc(256, sizeof(RGBQUAD)));
        if (palette == nullptr)
            return PsdFail(reader, ERROR_NOT_ENOUGH_MEMORY);
        for (int i = 0; i < 256; i++)
            palette[i] = {table[512 + i], table[256 + i], table[i], 0};
        reader->colourData = palette;
        // Counts palette entries here; for duotone data the same field counts bytes.
        reader->colourDataSize = 256;
        reader->allocations |= PSD_HOLDS_COLOUR_DATA;
    } else if (reader->colourMode == PSD_DUOTONE && colourLength > 0) {
        // Sized only when the file can hold it, so a damaged length cannot ask for gigabytes.
        if (static_cast<int64_t>(colourLength) > reader->fileLength - stream->Tell())
            return PsdFail(reader, ERR_PSD_TRUNCATED);
        void* data = std::malloc(colourLength);
        if (data == nullptr)
            return PsdFail(reader, ERROR_NOT_ENOUGH_MEMORY);
        // Handed to the reader before the read, so that FreePsdReader releases it if the data
        // turns out short.
        reader->colourData = data;
        reader->colourDataSize = static_cast<int32_t>(std::min<uint32_t>(colourLength, INT32_MAX));
        reader->allocations |= PSD_HOLDS_COLOUR_DATA;
        if (stream->Read(data, colourLength) != colourLength)
            return PsdFail(reader, ERR_PSD_TRUNCATED);
    } else if (colourLength > 0 && !stream->Seek(colourLength, 1)) {
        return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));
    }

    reader->resourcesLength = stream->ReadUInt32(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return PsdFail(reader, stream->error);
    // The 26 header bytes and two 4-byte length fields make 34. With a palette of 768 bytes the
    // resources start at 802.
    reader->resourcesOffset = 34 + static_cast<int64_t>(colourLength);
    if (!ReadPsdImageResources(reader))
        return 0;
    const int64_t resourcesEnd = reader->resourcesOffset + reader->resourcesLength;
    // An absolute seek, so the layer section is found wherever the resource handlers left the
    // stream.
    if (!stream->Seek(resourcesEnd, 0))
        return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));

    const uint64_t sectionLength = ReadLength(reader);
    if (stream->error != 0)
        return PsdFail(reader, stream->error);
    // The section's length counts from behind its own field, which takes 8 bytes in a large
    // document and 4 otherwise. Adding the length gives the start of the composite.
    reader->layerSectionOffset = resourcesEnd + (reader->isLarge ? 8 : 4);
    if (sectionLength > static_cast<uint64_t>(INT64_MAX) ||
        !CheckedAdd(reader->layerSectionOffset, static_cast<int64_t>(sectionLength),
                    reader->imageDataOffset))
        return PsdFail(reader, ERR_PSD_TRUNCATED);
    reader->layerSectionLength = static_cast<int64_t>(sectionLength);
    if (sectionLength != 0) {
        ReadLength(reader); // the layer info length, which the records make redundant
        // The sign is a flag: a negative count such as -3 stands for three layers and lets the
        // composite's first extra channel be taken as alpha. The number of records is its absolute
        // value.
        reader->storedLayerCount = static_cast<int16_t>(stream->ReadUInt16(BYTE_ORDER_BIG));
        if (stream->error != 0)
            return PsdFail(reader, stream->error);
        const int32_t count = std::abs(reader->storedLayerCount);
        if (count != 0 && !ReadLayerRecords(reader, count))
            return 0;
    }

    // Must precede the choice of layers below, which depends on channelsUsed and alpha.
    if (!ChoosePsdLayout(reader))
        return 0;

    // Collects the layers that have enough channels, a rectangle that is not empty and readable
    // blocks. Of five layers with 0, 2 and 4 usable, slots 5, 6 and 7 point to them, pageCount is
    // 4, and page 2 is slot 5 + 2 - 1 = 6, layer 2. At most layerCount slots are added, so the
    // second half suffices.
    int32_t usable = 0;
    for (int32_t i = 0; i < reader->layerCount; i++) {
        PsdLayerRecord* layer = reader->layerTable[i];
        if (layer->channelCount >= reader->channelsUsed && layer->right > layer->left &&
            layer->bottom > layer->top && LayerBlocksReadable(reader, layer))
            reader->layerTable[reader->layerCount + usable++] = layer;
    }
    reader->usableLayers = usable;
    reader->pageCount = 1 + usable;
    // Alpha is not counted: an 8-bit RGB file gives 24 with or without it.
    reader->sourceBitsPerPixel = reader->channelsUsed * reader->depth;
    return 1;
}

int32_t CountPsdPageSteps(PsdReader* reader, int32_t page) {
    if (page < 0 || page >= reader->pageCount)
        return 0;
    int64_t rows = reader->fileHeight;
    int64_t channels = reader->channelCount;
    bool alphaPossible = reader->storedLayerCount < 0;
    if (page > 0) {
        const PsdLayerRecord* layer = reader->layerTable[reader->layerCount + page - 1];
        rows = static_cast<int64_t>(layer->bottom) - layer->top;
        channels = layer->channelCount;
        alphaPossible = true;
    }
    // Has to agree with the alpha rule of ReadPsdPage, or the announced total would not match the
    // steps made.
    const bool alpha = reader->alpha && alphaPossible && channels >= reader->channelsUsed + 1;
    // One step for a row of each plane read and one for its conversion: 100 rows of RGB with alpha
    // make 100 * (3 + 1 + 1) = 500.
    const int64_t steps = rows * (reader->channelsUsed + 1 + (alpha ? 1 : 0));
    return static_cast<int32_t>(std::min<int64_t>(steps, INT32_MAX));
}

int ReadPsdPage(PsdReader* reader, int32_t page) {
    if (page < 0 || page >= reader->pageCount)
        return PsdFail(reader, ERROR_INVALID_PARAMETER);
    CByteStream* stream = reader->stream;
    const PsdLayerRecord* layer = nullptr;
    int64_t width = reader->fileWidth;
    int64_t height = reader->fileHeight;
    int32_t available = reader->channelCount;
    bool alphaPossible = reader->storedLayerCount < 0;
    if (page > 0) {
        layer = reader->layerTable[reader->layerCount + page - 1];
        width = static_cast<int64_t>(layer->right) - layer->left;
        height = static_cast<int64_t>(layer->bottom) - layer->top;
        available = layer->channelCount;
        alphaPossible = true;
    }
    // Layers were tested for this when the file was opened; the composite is tested here, so that
    // missing channels do not fail the open.
    if (available < reader->channelsUsed)
        return PsdFail(reader, ERR_UNSUPPORTED);
    // Checked before any plane is sized from them: a large document may claim 300000 pixels a
    // side, and a layer rectangle any 32-bit extent.
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return PsdFail(reader, ERR_BAD_IMAGE_SIZE);
    // Narrowed for this page and left so, which is why a caller reading several pages restores it
    // before each.
    reader->alpha = reader->alpha && alphaPossible && available >= reader->channelsUsed + 1;
    const int32_t planeCount = reader->channelsUsed + (reader->alpha ? 1 : 0);
    // Rounded up to whole bytes: 13 pixels of 1 bit take 2 bytes, 10 pixels of 16 bits take 20.
    const int32_t rowBytes = static_cast<int32_t>((width * reader->depth + 7) / 8);
    reader->pageWidth = static_cast<int32_t>(width);
    reader->pageHeight = static_cast<int32_t>(height);
    reader->currentRow = 0;
    reader->currentPage = page;

    // The composite has one compression word for its channels together, read before the loop; a
    // layer has one at the head of each channel block, read inside it.
    uint16_t compression = 0;
    if (layer == nullptr) {
        if (!stream->Seek(reader->imageDataOffset, 0))
            return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));
        compression = stream->ReadUInt16(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return PsdFail(reader, stream->error);
    }
    if (!CheckPageData(reader, layer, planeCount, height, rowBytes, compression))
        return 0;
    // Skipped after CheckPageData, which counts this table from the position right behind the
    // compression word.
    if (layer == nullptr && compression == 1 &&
        !SkipByteCounts(reader, height * reader->channelCount))
        return 0;
    for (int32_t i = 0; i < planeCount; i++) {
        if (!PreparePlane(reader, i, rowBytes, reader->pageHeight))
            return 0;
        if (layer != nullptr) {
            const PsdLayerChannel& channel =
                FindLayerChannel(layer, i, reader->alpha && i == planeCount - 1);
            int64_t position;
            if (!CheckedAdd(reader->layerDataOffset, channel.offset, position) ||
                !stream->Seek(position, 0))
                return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));
            compression = stream->ReadUInt16(BYTE_ORDER_BIG);
            if (stream->error != 0)
                return PsdFail(reader, stream->error);
            if (compression == 1 && !SkipByteCounts(reader, height))
                return 0;
        }
        // For the composite the next plane starts where this one ended, so the planes must be read
        // in file order; channels beyond planeCount are left unread.
        if (!ReadPlaneRows(reader, reader->planes[i], reader->pageHeight, rowBytes, compression))
            return 0;
    }
    return 1;
}

int32_t ConvertPsdRows(PsdReader* reader, uint8_t** rows, int32_t n) {
    if (reader->rowConverter == nullptr) {
        PsdFail(reader, ERROR_NOT_READY);
        return 0;
    }
    // Limited to the rows left on the page. At its end, or with a negative n, nothing is converted
    // and the result is 0.
    n = std::min(n, reader->pageHeight - reader->currentRow);
    for (int32_t i = 0; i < n; i++) {
        if (!reader->rowConverter(rows[i], reader))
            return i;
        // Advances after a row has converted, so a failed row is not counted.
        reader->currentRow++;
    }
    return std::max(n, 0);
}

int ReadPsdImageResources(PsdReader* reader) {
    CByteStream* stream = reader->stream;
    int64_t end;
    // The whole section must lie inside the file, so the sizes found in it can be tested against
    // remaining alone.
    if (!CheckedAdd(reader->resourcesOffset, reader->resourcesLength, end) ||
        end > reader->fileLength)
        return PsdFail(reader, ERR_PSD_TRUNCATED);
    int64_t remaining = end - stream->Tell();
    // A resource starts with 7 bytes: signature, id and name length. Up to 6 bytes left over
    // cannot be one and are skipped after the loop.
    while (remaining > 6) {
        uint8_t head[7];
        if (stream->Read(head, sizeof head) != sizeof head)
            return PsdFail(reader, ResourceReadError(stream));
        if (std::memcmp(head, "8BIM", 4) != 0)
            return PsdFail(reader, ERR_PSD_FORMAT);
        const uint16_t id = LoadBe16(head + 4);
        const uint8_t nameLength = head[6];
        // The length byte and the name together are padded to an even size.
        const int32_t nameField = nameLength % 2 == 0 ? nameLength + 1 : nameLength;
        // An empty name still takes 1 padding byte, a name of 3 takes 3, and a name of 4 takes 5.
        remaining -= 7;
        if (nameField > remaining)
            return PsdFail(reader, ERR_PSD_TRUNCATED);
        char name[257];
        if (stream->Read(name, static_cast<uint32_t>(nameField)) !=
            static_cast<uint32_t>(nameField))
            return PsdFail(reader, ResourceReadError(stream));
        // nameLength is at most 255, so the terminator stays inside the 257 bytes. For an even
        // length it replaces the padding byte.
        name[nameLength] = 0;
        remaining -= nameField;
        const uint32_t size = stream->ReadUInt32(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return PsdFail(reader, ResourceReadError(stream));
        // The size field itself, the data and a pad byte for odd sizes: a size of 5 takes 4 + 5 +
        // 1 = 10.
        const int64_t dataField = 4 + static_cast<int64_t>(size) + (size & 1);
        if (dataField > remaining)
            return PsdFail(reader, ERR_PSD_TRUNCATED);
        // A handler set by the caller replaces both built-in ones and gets each resource. It must
        // consume the data with its padding, and set an error when it returns 0.
        PsdResourceCallback handler = reader->resourceHandler;
        if (handler == nullptr)
            handler = id == PSD_RESOLUTION_RESOURCE ? ReadPsdResolutionResource : SkipPsdResource;
        if (!handler(id, name, size, reader))
            return 0;
        // Measured from the stream instead of subtracting, so it reflects what the handler really
        // consumed.
        remaining = end - stream->Tell();
    }
    if (remaining > 0 && !stream->Seek(remaining, 1))
        return PsdFail(reader, StreamErrorOr(stream, ERR_PSD_TRUNCATED));
    return 1;
}

int ReadPsdResolutionResource(unsigned, const char*, unsigned size, PsdReader* reader) {
    if (size < 16)
        return PsdFail(reader, ERR_PSD_TRUNCATED);
    uint8_t data[16];
    if (reader->stream->Read(data, sizeof data) != sizeof data)
        return PsdFail(reader, ResourceReadError(reader->stream));
    // The two values are the 32-bit words at bytes 0 and 8, stored as they stand; the other words
    // are ignored.
    reader->xResolution = static_cast<int32_t>(LoadBe32(data));
    reader->yResolution = static_cast<int32_t>(LoadBe32(data + 8));
    // The handler has to leave the stream behind the padding: a size of 17 is padded to 18, so 2
    // bytes are left to skip, and a size of 16 leaves none.
    const int64_t rest = (static_cast<int64_t>(size) + 1) / 2 * 2 - 16;
    if (rest > 0 && !reader->stream->Seek(rest, 1))
        return PsdFail(reader, StreamErrorOr(reader->stream, ERR_PSD_TRUNCATED));
    return 1;
}

int SkipPsdResource(unsigned, const char*, unsigned size, PsdReader* reader) {
    // Rounds up to an even size, so 5 bytes of data skip 6.
    const int64_t padded = (static_cast<int64_t>(size) + 1) / 2 * 2;
    if (padded > 0 && !reader->stream->Seek(padded, 1))
        return PsdFail(reader, StreamErrorOr(reader->stream, ERR_PSD_TRUNCATED));
    return 1;
}

void FreePsdReader(PsdReader* reader) {
    if (reader == nullptr)
        return;
    // The flags say what the reader holds, so a record from an open that failed early can be
    // passed. Pointers and flags are cleared along the way, and a second call frees nothing twice.
    if (reader->allocations & PSD_HOLDS_COLOUR_DATA)
        std::free(reader->colourData);
    reader->colourData = nullptr;
    reader->allocations &= ~PSD_HOLDS_COLOUR_DATA;
    FreeLayerTable(reader);
    for (CPagedRowBuffer*& plane : reader->planes) {
        delete plane;
        plane = nullptr;
    }
    if (reader->allocations & PSD_HOLDS_LAB_TABLE)
        FreeXyzToSrgbTable(&reader->labTable);
    reader->allocations &= ~PSD_HOLDS_LAB_TABLE;
}

int PsdRowProgress(PsdReader* reader, int32_t) {
    // The context is the CodecProgress of LoadReaderPages, set by LoadPsdImage before the page is
    // read.
    auto* progress = static_cast<CodecProgress*>(reader->callbackContext);
    // Just a cancel stops the read; any other result of the step lets it go on.
    return progress->Step(0) == ERR_CANCELLED ? 0 : 1;
}

uint32_t LoadPsdImage(CRasterImage* image, CByteStream* stream, CProgressSink* sink) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    PsdReader reader{};
    // These fields carry the image's wishes into the open, which replaces them with what the file
    // allows.
    reader.pixelFormat = image->pixelFormat;
    reader.bitsPerChannel = image->bitsPerChannel;
    reader.alpha = image->hasAlpha;
    reader.stream = stream;
    reader.storage = GetAppTempStorage();
    // Releases the planes, tables and records on each return, also when the open fails halfway.
    struct ReaderGuard {
        PsdReader* reader;
        ~ReaderGuard() { FreePsdReader(reader); }
    } guard{&reader};
    if (!OpenPsdReader(&reader))
        return static_cast<uint32_t>(reader.error);
    // Saved after the open, so they hold the chosen layout and not the request. The converter was
    // picked for exactly this format and depth.
    const int32_t format = reader.pixelFormat;
    const int32_t bits = reader.bitsPerChannel;
    const int32_t alpha = reader.alpha;
    return LoadReaderPages(
        image, reader.pageCount, sink,
        [&](int32_t page) { return CountPsdPageSteps(&reader, page); },
        [&](int32_t page, CodecProgress& progress, LoadedPageLayout* layout) -> uint32_t {
            // An earlier page may have cleared alpha.
            reader.pixelFormat = format;
            reader.bitsPerChannel = bits;
            reader.alpha = alpha;
            // Without a sink no callback is set, and ReadPlaneRows then runs without reporting.
            if (sink != nullptr) {
                reader.rowCallback = PsdRowProgress;
                reader.callbackContext = &progress;
            }
            if (!ReadPsdPage(&reader, page)) {
                // The user's cancel reaches the caller as such, on any page.
                return reader.error == static_cast<int32_t>(ERR_READ_CANCELLED)
                           ? ERR_CANCELLED
                           : static_cast<uint32_t>(reader.error);
            }
            *layout = {reader.pixelFormat,
                       reader.alpha,
                       reader.bitsPerChannel,
                       reader.sourceBitsPerPixel,
                       reader.pageWidth,
                       reader.pageHeight,
                       reader.xResolution,
                       reader.yResolution,
                       static_cast<const RGBQUAD*>(reader.colourData),
                       256};
            return 0;
        },
        [&](uint8_t* row) -> uint32_t {
            // One row per call: currentRow in the reader keeps the place between calls, so the
            // rows must be asked for in order from the top.
            return ConvertPsdRows(&reader, &row, 1) == 1 ? 0u : static_cast<uint32_t>(reader.error);
        });
}
