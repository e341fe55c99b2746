/*
 * Loads Paint Shop Pro files into a CRasterImage, one page for each usable composite image and
 * then one for each layer. LoadPspImage runs the sequence: OpenPspReader walks the file's blocks
 * and notes where the pages lie, ReadPspPage decodes one page's channels into planes, and
 * ConvertPspRows builds output rows from those planes with the converter chosen for that page. The
 * PspReader carries the state between these steps, and its planes, palette pointer and current row
 * belong to the page last read, so a page's rows must be converted before the next page is read.
 * Failures travel as a code in the reader's error.
 */
#include "formats/psp/PspReader.h"

#include "core/AppServices.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/ImageMemory.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "formats/ZlibSupport.h"
#include "formats/jpeg/JpegLibrary.h"
#include "formats/psd/PageSequence.h"
#include "formats/psd/PsdReader.h"
#include "platform/win32/Win32.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
// Counts the 25 characters of text, the newline and the 0x1A byte, but not the terminating zero of
// the literal.
constexpr int32_t PSP_SIGNATURE_BYTES = 27;
// The layer count in the file is a 16-bit number; this cap bounds the table that ReadLayerBank
// allocates from it.
constexpr int32_t PSP_MAX_LAYERS = 1024;
constexpr uint32_t PSP_INFLATE_INPUT_BYTES = 8192;
// The most output one inflate call is asked for, which bounds the work done between two polls for
// a cancel.
constexpr uLong PSP_INFLATE_BAND_BYTES = 1 << 20;

// The values are the identifiers stored in the block headers. Blocks with other identifiers are
// stepped over by their length, so the list need not be complete.
enum PspBlockId : uint16_t {
    PSP_IMAGE_ATTRIBUTES = 0,
    PSP_PALETTE = 2,
    PSP_LAYER_BANK = 3,
    PSP_LAYER = 4,
    PSP_CHANNEL = 5,
    PSP_COMPOSITE_IMAGE = 9,
    PSP_COMPOSITE_BANK = 16,
    PSP_COMPOSITE_ATTRIBUTES = 17,
    PSP_JPEG_IMAGE = 18,
};

struct PspBlockHeader {
    int64_t start; // of the header
    int32_t size;  // 10, or 14 up to major version 3
    uint16_t id;
    uint32_t initialLength; // only up to major version 3
    uint32_t totalLength;   // bytes after the header

    // The sum is made in 64 bits, so a length near 4 GB does not wrap. A 10-byte header at 36 with
    // a total length of 100 ends at 146.
    int64_t End() const { return start + size + totalLength; }
};

// One row of a channel is read: 0 with ERR_CANCELLED in the reader's error once the progress
// says the load is cancelled, else 1.
int ChannelRowRead(PspReader* reader) {
    // The progress object is set only while LoadPspImage reads a page. Without one there is
    // nothing to poll and the read simply goes on.
    if (reader->progress != nullptr && reader->progress->Step(0) == ERR_CANCELLED)
        return Fail(reader, ERR_CANCELLED);
    return 1;
}

// Zeroes the bytes [filled, total) of a plane that a channel's data did not reach, a band of
// rows at a time with the cancel polled between bands. 1, or 0 with the reader's error set.
constexpr int64_t PSP_CLEAR_BAND_BYTES = 1 << 20;
int ClearPlaneFrom(PspReader* reader, uint8_t* plane, int64_t filled, int64_t total) {
    // With 3,000,000 bytes in total and 500,000 filled, the bands start at 500,000, 1,548,576 and
    // 2,597,152, and the last one is cut to 402,848 bytes. A plane that was filled completely
    // skips the loop and is not polled again.
    for (int64_t at = std::max<int64_t>(filled, 0); at < total; at += PSP_CLEAR_BAND_BYTES) {
        std::memset(plane + at, 0, static_cast<size_t>(std::min(PSP_CLEAR_BAND_BYTES, total - at)));
        if (!ChannelRowRead(reader))
            return 0;
    }
    return 1;
}

bool Skip(CByteStream* stream, int64_t bytes) {
    // Nothing to skip counts as success, so callers may pass a declared length minus the bytes
    // already read even when that comes out negative. Origin 1 moves from the current position,
    // origin 0 from the start.
    return bytes <= 0 || stream->Seek(bytes, 1);
}

bool OldLayout(const PspReader* reader) {
    // Decides the header size and whether chunks carry their own size field, so majorVersion must
    // be known before the first block is read.
    return reader->majorVersion <= 3;
}

// 0, ERR_UNSUPPORTED without the "~BK" mark, or the stream's code on a short read.
[[nodiscard]] uint32_t ReadPspBlockHeader(PspReader* reader, PspBlockHeader* header) {
    CByteStream* stream = reader->stream;
    // Taken before the read, because End() and the position of a block's contents are both worked
    // out from the header's start. On success the stream stands on the first byte after the
    // header.
    header->start = stream->Tell();
    header->size = OldLayout(reader) ? 14 : 10;
    uint8_t bytes[14];
    if (stream->Read(bytes, static_cast<uint32_t>(header->size)) !=
        static_cast<uint32_t>(header->size))
        return StreamError(stream, ERROR_HANDLE_EOF);
    if (std::memcmp(bytes, "~BK\0", 4) != 0)
        return ERR_UNSUPPORTED;
    header->id = LoadLe16(bytes + 4);
    header->initialLength = OldLayout(reader) ? LoadLe32(bytes + 6) : 0;
    // The total length is the last field in both layouts: at offset 6 of a 10-byte header and at
    // offset 10 of a 14-byte one.
    header->totalLength = LoadLe32(bytes + header->size - 4);
    return 0;
}

// The length of a block's first chunk after its own size field: the chunk size less 4 from
// major version 4 on, the header's initial length before.
int64_t ChunkRest(PspReader* reader, const PspBlockHeader& header) {
    if (OldLayout(reader))
        return header.initialLength;
    // This reads the size field and so moves the stream; call it once, directly after the header.
    // The subtraction is done in 64 bits, so a stored size of 0 gives -4 and Skip treats the
    // remainder as nothing.
    return static_cast<int64_t>(reader->stream->ReadUInt32(BYTE_ORDER_LITTLE)) - 4;
}

[[nodiscard]] uint32_t ReadPspPalette(PspReader* reader, const PspBlockHeader& header,
                                      RGBQUAD* palette, int32_t* count) {
    CByteStream* stream = reader->stream;
    const int64_t rest = ChunkRest(reader, header);
    // The cap limits the read to 1024 bytes, which the caller's array must be able to hold.
    // Entries beyond it are passed over when the caller seeks to the block's end.
    const uint32_t entries = std::min<uint32_t>(stream->ReadUInt32(BYTE_ORDER_LITTLE), 256);
    if (stream->error != 0)
        return stream->error;
    // The entry count just read is 4 bytes of the chunk. Whatever the chunk holds beyond it must
    // be passed to reach the colours, which begin after the chunk.
    if (rest > 4 && !Skip(stream, rest - 4))
        return StreamError(stream, ERROR_SEEK);
    const uint32_t bytes = entries * 4;
    if (stream->Read(palette, bytes) != bytes)
        return StreamError(stream, ERROR_HANDLE_EOF);
    *count = static_cast<int32_t>(entries);
    return 0;
}

[[nodiscard]] uint32_t ReadImageAttributes(PspReader* reader) {
    CByteStream* stream = reader->stream;
    // The fields have no tags, so the reads must keep the file's order, and the values that are
    // not kept still have to be read. The stream's error is looked at once, after the last field.
    if (!OldLayout(reader))
        stream->ReadUInt32(BYTE_ORDER_LITTLE); // chunk size
    reader->imageWidth = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    reader->imageHeight = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    // Resolution is stored as a little-endian double. Reading it as an integer puts the bytes in
    // host order, and memcpy then carries the bits over without a numeric conversion.
    uint64_t bits = stream->ReadUInt64(BYTE_ORDER_LITTLE);
    std::memcpy(&reader->resolution, &bits, sizeof bits);
    reader->resolutionMetric = stream->ReadByte();
    reader->compression = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    reader->bitDepth = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    reader->planeCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    reader->colourCount = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    reader->greyscale = stream->ReadByte();
    reader->totalImageSize = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    reader->activeLayer = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    // ReadLayerBank sizes its table and limits its loop with this count, so the attributes have to
    // come before the layer bank in the file.
    reader->layerCount = std::min<uint16_t>(stream->ReadUInt16(BYTE_ORDER_LITTLE), PSP_MAX_LAYERS);
    return stream->error;
}

void ReadLayerBank(PspReader* reader, const PspBlockHeader& bank) {
    CByteStream* stream = reader->stream;
    // A second bank replaces the first, so the old table is released and the count of found layers
    // starts again at zero.
    std::free(reader->layers);
    reader->layersFound = 0;
    // At least one entry is requested, so a null table can only mean that memory ran out.
    // OpenPspReader relies on that to tell a fatal failure from a bank that merely ended early.
    reader->layers = static_cast<PspLayerEntry*>(
        std::calloc(std::max<uint16_t>(reader->layerCount, 1), sizeof(PspLayerEntry)));
    if (reader->layers == nullptr) {
        Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    // Every sub-block counts against the layer count, layers or not.
    for (uint16_t i = 0; i < reader->layerCount; i++) {
        PspBlockHeader header;
        // A bad header ends the walk with an error noted, but the table and the layers found so
        // far are kept, and OpenPspReader carries on with them.
        if (uint32_t code = ReadPspBlockHeader(reader, &header)) {
            Fail(reader, code);
            return;
        }
        if (header.id == PSP_LAYER) {
            // layersFound never passes the loop index, so the entry always lies inside the table.
            PspLayerEntry& layer = reader->layers[reader->layersFound++];
            layer.contentsPosition = header.start + header.size;
            layer.initialChunkLength = header.initialLength;
        }
        // A sub-block that reaches beyond its bank ends the walk. If it was a layer it has been
        // recorded already, and its channels are tried when the page is read.
        if (header.End() > bank.End() || !stream->Seek(header.End(), 0))
            return;
    }
}

// The composite attribute records, then the image blocks matched to them in order. 0, or the
// code that leaves the document without composites.
[[nodiscard]] uint32_t ReadPspCompositeBank(PspReader* reader) {
    CByteStream* stream = reader->stream;
    const uint32_t chunk = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    const uint32_t count = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    if (stream->error != 0)
        return stream->error;
    // The chunk size counts itself and the record count, 8 bytes together; anything more is
    // stepped over to reach the first record.
    if (chunk > 8 && !Skip(stream, static_cast<int64_t>(chunk) - 8))
        return StreamError(stream, ERROR_SEEK);
    // Each record takes at least a header and 24 bytes: a count the file cannot hold is refused
    // before the table is sized from it.
    const int64_t minimum = static_cast<int64_t>(count) * (24 + (OldLayout(reader) ? 14 : 10));
    if (count == 0 || minimum > stream->GetLength64() - stream->Tell())
        return ERR_UNSUPPORTED;
    // A second bank replaces the first.
    std::free(reader->composites);
    // Stays zero until the image blocks have been matched, so a return on the way leaves no
    // composite that looks usable.
    reader->compositeCount = 0;
    reader->composites =
        static_cast<PspCompositeEntry*>(std::calloc(count, sizeof(PspCompositeEntry)));
    if (reader->composites == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (uint32_t i = 0; i < count; i++) {
        PspBlockHeader header;
        if (uint32_t code = ReadPspBlockHeader(reader, &header))
            return code;
        // 24 bytes is exactly what the reads below take: the chunk size, width and height at 4
        // each, three 2-byte fields, a 4-byte colour count and a 2-byte type.
        if (header.id != PSP_COMPOSITE_ATTRIBUTES || header.totalLength < 24)
            return ERR_UNSUPPORTED;
        PspCompositeEntry& entry = reader->composites[i];
        stream->ReadUInt32(BYTE_ORDER_LITTLE); // chunk size
        entry.width = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        entry.height = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        entry.bitDepth = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        entry.compression = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        entry.planeCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        entry.colourCount = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        entry.compositeType = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        if (stream->error != 0)
            return stream->error;
        // Going by the block's length rather than by the bytes read lets a record be longer than
        // the fields known here.
        if (!stream->Seek(header.End(), 0))
            return StreamError(stream, ERROR_SEEK);
    }
    // Image blocks carry no reference to their record, so position is the sole link: the first
    // image goes with the first record and so on. The first block that does not fit ends the
    // matching, as everything after it could be paired wrongly.
    int32_t matched = 0;
    for (uint32_t i = 0; i < count; i++) {
        PspBlockHeader header;
        if (ReadPspBlockHeader(reader, &header) != 0)
            break;
        PspCompositeEntry& entry = reader->composites[i];
        if (header.id != PSP_COMPOSITE_IMAGE &&
            !(header.id == PSP_JPEG_IMAGE && entry.compression == 3))
            break;
        entry.contentsPosition = header.start + header.size;
        matched++;
        if (!stream->Seek(header.End(), 0))
            break;
    }
    // Only the matched records count as pages; those left without an image remain in the table but
    // are not reached.
    reader->compositeCount = matched;
    return 0;
}

void FreePlanes(PspReader* reader) {
    // Resetting the entries matters as much as freeing them: ReadPspChannels takes a non-null
    // pointer as a plane already filled and reads a size of 0 as a missing one.
    for (PspPlane& plane : reader->planes) {
        FreeImageMemory(plane.data);
        plane = {};
    }
}

// Nibbles, bits or bytes of a stored row.
uint8_t StoredSample(const uint8_t* row, int32_t x, int32_t depth) {
    // Packed samples start at the high end of the byte. At 4 bits, 0xA3 gives 10 for x = 0 and 3
    // for x = 1; at 1 bit, 0x80 gives 1 for x = 0. Depths other than 8 and 4 are read as single
    // bits.
    if (depth == 8)
        return row[x];
    if (depth == 4)
        return static_cast<uint8_t>((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    return static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
}

const uint8_t* FirstRow(const PspReader* reader) {
    // The row number is widened before the multiplication, so the offset into a large plane is not
    // computed in 32-bit signed arithmetic.
    return reader->planes[PSP_PLANE_FIRST].data +
           static_cast<size_t>(reader->currentRow) * reader->rowSize;
}

const uint8_t* AlphaRow(const PspReader* reader) {
    // Alpha takes one byte per pixel whatever the image depth, so its rows are pageWidth apart and
    // not rowSize, which for packed pixels is shorter or padded. Null tells the converters to
    // write no alpha byte.
    return reader->alpha ? reader->planes[PSP_PLANE_ALPHA].data +
                               static_cast<size_t>(reader->currentRow) * reader->pageWidth
                         : nullptr;
}

// Grey of 1, 4 or 8 bits as RGB: bit 1 white, nibbles times 17.
void GreyToRgb(uint8_t* out, PspReader* reader) {
    const int32_t depth = reader->sourceBitsPerPixel;
    const uint8_t* row = FirstRow(reader);
    const uint8_t* alpha = AlphaRow(reader);
    // The shared bit expander writes three bytes a pixel and leaves no room for alpha, so bits
    // with alpha go through the loop below.
    if (depth == 1 && alpha == nullptr) {
        ExpandBitsToRgb(out, row, reader->pageWidth, nullptr);
        return;
    }
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        const uint8_t v = StoredSample(row, x, depth);
        const uint8_t grey = depth == 8   ? v
                             : depth == 4 ? static_cast<uint8_t>(v * 17)
                                          : (v ? 255 : 0);
        *out++ = grey;
        *out++ = grey;
        *out++ = grey;
        if (alpha != nullptr)
            *out++ = alpha[x];
    }
}

void GreyToBilevel(uint8_t* out, PspReader* reader) {
    // Copies only the bytes that hold pixels and leaves out the row's padding: 10 pixels take 2
    // bytes although the stored row has 4.
    std::memcpy(out, FirstRow(reader), (static_cast<size_t>(reader->pageWidth) + 7) / 8);
}

void GreyToGrey(uint8_t* out, PspReader* reader) {
    // Single-bit pages never arrive here, since ReadPspChannels gives them GreyToBilevel; that
    // leaves nibbles to be scaled and bytes to be copied.
    const int32_t depth = reader->sourceBitsPerPixel;
    const uint8_t* row = FirstRow(reader);
    const uint8_t* alpha = AlphaRow(reader);
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        const uint8_t v = StoredSample(row, x, depth);
        *out++ = depth == 4 ? static_cast<uint8_t>(v * 17) : v;
        if (alpha != nullptr)
            *out++ = alpha[x];
    }
}

void PaletteToRgb(uint8_t* out, PspReader* reader) {
    const int32_t depth = reader->sourceBitsPerPixel;
    // No alpha is written because ReadPspChannels clears the alpha flag for pages with a palette.
    // The layout and this converter have to agree on that.
    const uint8_t* row = FirstRow(reader);
    if (depth == 1) {
        ExpandBitsToRgb(out, row, reader->pageWidth, reader->pagePalette);
        return;
    }
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        const RGBQUAD& entry = reader->pagePalette[StoredSample(row, x, depth)];
        *out++ = entry.rgbBlue;
        *out++ = entry.rgbGreen;
        *out++ = entry.rgbRed;
    }
}

void PaletteToIndices(uint8_t* out, PspReader* reader) {
    // Each index becomes a whole byte whatever the stored depth, matching the 8 bits per channel
    // set for palette pages.
    const int32_t depth = reader->sourceBitsPerPixel;
    const uint8_t* row = FirstRow(reader);
    for (int32_t x = 0; x < reader->pageWidth; x++)
        *out++ = StoredSample(row, x, depth);
}

void PlanesToRgb(uint8_t* out, PspReader* reader) {
    // One offset serves the three planes: at 24 bits each has rows of rowSize bytes, and
    // ReadPspChannels has checked that all of them are large enough.
    const size_t offset = static_cast<size_t>(reader->currentRow) * reader->rowSize;
    const uint8_t* red = reader->planes[PSP_PLANE_FIRST].data + offset;
    const uint8_t* green = reader->planes[PSP_PLANE_GREEN].data + offset;
    const uint8_t* blue = reader->planes[PSP_PLANE_BLUE].data + offset;
    const uint8_t* alpha = AlphaRow(reader);
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        *out++ = blue[x];
        *out++ = green[x];
        *out++ = red[x];
        if (alpha != nullptr)
            *out++ = alpha[x];
    }
}

void CopyDecodedRow(uint8_t* out, PspReader* reader) {
    // The decoded rows are packed without padding, at the same distance that ReadJpegComposite
    // wrote them.
    const size_t bytes = static_cast<size_t>(reader->pageWidth) * 3;
    std::memcpy(out, reader->planes[PSP_PLANE_FIRST].data + reader->currentRow * bytes, bytes);
}

// A JPEG composite, decoded whole into the first plane as blue, green, red.
int ReadJpegComposite(PspReader* reader) {
    CByteStream* stream = reader->stream;
    const uint32_t chunk = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    const uint32_t compressed = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    stream->ReadUInt32(BYTE_ORDER_LITTLE); // uncompressed size
    stream->ReadUInt16(BYTE_ORDER_LITTLE); // image type
    if (stream->error != 0)
        return Fail(reader, stream->error);
    // The fields read so far make up 14 bytes: three 4-byte numbers, the chunk size among them,
    // and a 2-byte type. The JPEG data starts after the chunk.
    if (chunk > 14 && !Skip(stream, static_cast<int64_t>(chunk) - 14))
        return Fail(reader, StreamError(stream, ERROR_SEEK));
    // Compared with what is left of the file before allocating, so a false length cannot ask for a
    // huge block.
    if (static_cast<int64_t>(compressed) > stream->GetLength64() - stream->Tell())
        return Fail(reader, ERROR_HANDLE_EOF);
    // malloc may return null for a size of zero, which would be mistaken for a lack of memory;
    // hence at least one byte.
    void* block = std::malloc(std::max<uint32_t>(compressed, 1));
    if (block == nullptr)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    if (stream->Read(block, compressed) != compressed) {
        // The block has not been attached to the memory stream yet, so this path has to free it
        // itself.
        std::free(block);
        return Fail(reader, StreamError(stream, ERROR_HANDLE_EOF));
    }
    CMemoryByteStream jpeg;
    jpeg.Attach(block, compressed, GENERIC_READ, 1);

    JpegDecoder jpegDecoder;
    // Covers every return below. Being declared after the stream, the guard runs first and takes
    // down the decoder while the stream it reads from still exists.
    ScopeGuard guard([&] { DestroyJpegDecoder(&jpegDecoder); });
    JpegDecoder* decoder = &jpegDecoder;
    if (uint32_t code = CreateJpegDecoder(decoder, &jpeg))
        return Fail(reader, code);
    if (uint32_t code = ReadJpegHeader(decoder))
        return Fail(reader, code);
    // Must be set between reading the header, which fills in the library's default, and the start,
    // which fixes the conversion. It makes the rows arrive as blue, green, red.
    decoder->info.out_color_space = JCS_EXT_BGR;
    if (decoder->info.image_width > static_cast<JDIMENSION>(MAX_IMAGE_SIDE) ||
        decoder->info.image_height > static_cast<JDIMENSION>(MAX_IMAGE_SIDE))
        return Fail(reader, ERR_BAD_IMAGE_SIZE);
    // A progressive composite is decoded inside the start, where only the library's hook
    // hears a cancel.
    decoder->monitor.progress = reader->progress;
    const uint32_t started = StartJpegDecoder(decoder);
    // The hook is needed for the start alone; during the row loop ChannelRowRead does the polling.
    decoder->monitor.progress = nullptr;
    if (started != 0)
        return Fail(reader, started);
    const int32_t width = static_cast<int32_t>(decoder->info.output_width);
    const int32_t height = static_cast<int32_t>(decoder->info.output_height);
    int64_t bytes;
    // A plane records its size in 32 bits, so anything larger is refused here instead of being cut
    // short in the cast below.
    if (!CheckedMul(static_cast<int64_t>(width) * 3, height, bytes) || bytes == 0 ||
        bytes > UINT32_MAX)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    // libjpeg hands over every row, padding what its data lacks; a failed row fails the page.
    auto* pixels = static_cast<uint8_t*>(AllocateImageMemory(static_cast<size_t>(bytes), false));
    if (pixels == nullptr)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    // Handed to the plane before decoding starts, so the error returns below need not free the
    // pixels: FreePlanes does it with the next page or at the end.
    reader->planes[PSP_PLANE_FIRST] = {pixels, static_cast<uint32_t>(bytes)};
    for (int32_t y = 0; y < height; y++) {
        if (uint32_t code = ReadJpegRow(decoder, pixels + static_cast<size_t>(y) * width * 3))
            return Fail(reader, code);
        if (!ChannelRowRead(reader))
            return 0;
    }
    if (uint32_t code = FinishJpegDecoder(decoder))
        return Fail(reader, code);
    // The page takes its size from the JPEG itself, not from the composite record. It also
    // replaces the requested format, since such a page comes out as 8-bit RGB without alpha.
    reader->pageWidth = width;
    reader->pageHeight = height;
    reader->rowSize = width * 3;
    reader->pixelFormat = PIXEL_RGB;
    reader->bitsPerChannel = 8;
    reader->alpha = 0;
    reader->sourceBitsPerPixel = 8 * decoder->info.num_components;
    reader->rowConverter = CopyDecodedRow;
    return 1;
}

// What ReadPspChannels needs to know, whether the channels belong to a composite or a layer. The
// palette is borrowed from the reader. A composite leaves left, top and greyscale at zero.
struct ChannelSource {
    uint16_t compression, depth;
    uint8_t greyscale;
    int32_t left, top, right, bottom;
    int32_t channelCount;
    const RGBQUAD* palette;
    int32_t paletteCount;
};

// Which plane a channel fills: the colour channel types first, then the bitmap type
// (transparency masks, else the first plane).
int32_t PlaneOfChannel(uint16_t bitmapType, uint16_t channelType) {
    // The channel type is tested first: channel type 2 goes to the second plane even if the bitmap
    // type is 1, while bitmap type 1 with channel type 0 goes to alpha.
    if (channelType >= 1 && channelType <= 3)
        return channelType - 1;
    if (bitmapType == 1 || bitmapType == 6 || bitmapType == 9 || bitmapType == 12)
        return PSP_PLANE_ALPHA;
    return PSP_PLANE_FIRST;
}

// The densest a channel's compression can be: stored bytes as they are, a run's two bytes for
// at most 127 (runs go on across rows), or deflate's best.
DensestCoding ChannelDensest(uint16_t compression) {
    switch (compression) {
    case 1:
        return DensestCoding{127, 2};
    case 2:
        return kDeflateDensest;
    default:
        return kStoredBytes;
    }
}

int ReadPspChannels(PspReader* reader, const ChannelSource& source) {
    CByteStream* stream = reader->stream;
    // Widened before subtracting, because the edges come from the file and the difference of two
    // 32-bit values may not fit in 32 bits.
    const int64_t width = static_cast<int64_t>(source.right) - source.left;
    const int64_t height = static_cast<int64_t>(source.bottom) - source.top;
    if (source.channelCount == 0 || source.depth == 0 || width <= 0 || height <= 0)
        return Fail(reader, ERR_EMPTY_IMAGE);
    // Checked before any plane is sized from them.
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return Fail(reader, ERR_BAD_IMAGE_SIZE);
    const int32_t depth = source.depth;
    int64_t rowSize;
    // Packed rows are padded to 4 bytes: 10 pixels take 4 bytes at 1 bit and 8 bytes at 4 bits.
    // Rows of 8 bits are not padded, and at 24 bits each colour has its own plane with one byte
    // per pixel.
    if (depth == 1 || depth == 4)
        rowSize = (width * depth + 31) / 32 * 4;
    else if (depth == 8 || depth == 24)
        rowSize = width;
    else
        return Fail(reader, ERR_UNSUPPORTED);
    const int64_t planeSize = rowSize * height;
    PspChannelReader decompress;
    // All channels of a page share one compression, so the decoder is picked once. JPEG composites
    // have branched off before this point, which makes 3 an unsupported value here.
    switch (source.compression) {
    case 0:
        decompress = ReadPspRawChannel;
        break;
    case 1:
        decompress = ReadPspRleChannel;
        break;
    case 2:
        decompress = ReadPspZlibChannel;
        break;
    default:
        return Fail(reader, ERR_UNSUPPORTED);
    }
    for (int32_t i = 0; i < source.channelCount; i++) {
        PspBlockHeader header;
        if (uint32_t code = ReadPspBlockHeader(reader, &header))
            return Fail(reader, code);
        if (header.id != PSP_CHANNEL)
            return Fail(reader, ERR_UNSUPPORTED);
        const int64_t rest = ChunkRest(reader, header);
        const uint32_t compressedLength = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        stream->ReadUInt32(BYTE_ORDER_LITTLE); // uncompressed length
        const uint16_t bitmapType = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        const uint16_t channelType = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        if (stream->error != 0)
            return Fail(reader, stream->error);
        // Two 4-byte lengths and two 2-byte types have been read after the chunk's size field, 12
        // bytes in all.
        if (rest > 12 && !Skip(stream, rest - 12))
            return Fail(reader, StreamError(stream, ERROR_SEEK));
        PspPlane& plane = reader->planes[PlaneOfChannel(bitmapType, channelType)];
        // A later channel for a plane already filled is dropped, so it is not decoded at all.
        if (plane.data == nullptr) {
            // These bitmap types are stored at the image's depth; other types, such as the masks,
            // have one byte per pixel. On a 1-bit page 10 pixels wide, that is 4 bytes a row
            // against 10.
            const bool stored = bitmapType == 0 || bitmapType == 5 || bitmapType == 8 ||
                                bitmapType == 10 || bitmapType == 11;
            const int64_t channelRow = stored ? rowSize : width;
            const int64_t bytes = channelRow * height;
            // A channel the rest of the file could not hold even at its compression's best is
            // refused before its plane is made: a few bytes that claim 30000 x 30000 pixels
            // would otherwise cost gigabytes of planes. A compressed channel that merely ends
            // early still keeps what it has, and an empty deflate channel the deflate reader's
            // own refusal.
            if (!StreamCanHold(stream, bytes, ChannelDensest(source.compression)) &&
                !(source.compression == 2 && compressedLength == 0))
                return Fail(reader, ERROR_HANDLE_EOF);
            // Not cleared first: a block the arena hands out again would be zeroed whole, a
            // quarter of a second for a large page, before anything could hear a cancel. A
            // channel whose data ends early leaves the rest of its plane black.
            auto* data =
                static_cast<uint8_t*>(AllocateImageMemory(static_cast<size_t>(bytes), false));
            if (data == nullptr)
                return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
            // Reset for every channel: the decoders report here how many bytes they wrote, the raw
            // one by adding to it, and ClearPlaneFrom blackens the plane from that point on.
            reader->channelFilled = 0;
            if (!decompress(data, static_cast<int32_t>(channelRow), static_cast<int32_t>(height),
                            compressedLength, reader, stream) ||
                !ClearPlaneFrom(reader, data, reader->channelFilled, bytes)) {
                // The buffer becomes the plane's only after decoding and clearing both succeed, so
                // until then it has to be freed here. The step that failed has already set the
                // error.
                FreeImageMemory(data);
                return 0;
            }
            plane = {data, static_cast<uint32_t>(bytes)};
        }
        // The decoders may stop early, or read ahead as the run-length one does through its
        // buffer, so the next header is found from the block's length.
        if (!stream->Seek(header.End(), 0))
            return Fail(reader, StreamError(stream, ERROR_SEEK));
    }

    // Until now pixelFormat and alpha hold what the caller asked for. Both wishes are saved here
    // because the lines below overwrite them with what the page really delivers.
    const bool rgb = reader->pixelFormat == PIXEL_RGB;
    const bool alphaWanted = reader->alpha != 0;
    reader->rowSize = static_cast<int32_t>(rowSize);
    reader->bitsPerChannel = 8;
    if (depth == 24) {
        // A plane that no channel filled has size 0 and fails this test, so PlanesToRgb never
        // meets a null plane.
        for (int32_t p = PSP_PLANE_FIRST; p <= PSP_PLANE_BLUE; p++)
            if (reader->planes[p].size < planeSize)
                return Fail(reader, ERR_UNSUPPORTED);
        reader->pixelFormat = PIXEL_RGB;
        reader->alpha = alphaWanted && reader->planes[PSP_PLANE_ALPHA].size >= planeSize;
        reader->rowConverter = PlanesToRgb;
    } else {
        if (reader->planes[PSP_PLANE_FIRST].size < planeSize)
            return Fail(reader, ERR_UNSUPPORTED);
        // A palette counts unless the image is marked greyscale. Composites leave that mark at 0,
        // so for them the presence of a palette decides; with none the samples are taken as grey.
        if (source.greyscale != 1 && source.paletteCount > 0) {
            // The pointer leads into one of the reader's own palettes, so it must not be freed and
            // is good only as long as the reader and this page are.
            reader->pagePalette = const_cast<RGBQUAD*>(source.palette);
            reader->pagePaletteCount = source.paletteCount;
            reader->alpha = 0;
            reader->pixelFormat = rgb ? PIXEL_RGB : PIXEL_PALETTE;
            reader->rowConverter = rgb ? PaletteToRgb : PaletteToIndices;
        } else {
            // Measured against one byte per pixel, not planeSize, since the mask is unpacked even
            // when the image is 1 or 4 bits deep.
            reader->alpha = alphaWanted && reader->planes[PSP_PLANE_ALPHA].size >= width * height;
            if (rgb) {
                reader->pixelFormat = PIXEL_RGB;
                reader->rowConverter = GreyToRgb;
            } else if (depth == 1) {
                // A bilevel page keeps its packed bits, which leaves no place for alpha, so the
                // flag is cleared even if a mask was read.
                reader->pixelFormat = PIXEL_BILEVEL;
                reader->bitsPerChannel = 1;
                reader->alpha = 0;
                reader->rowConverter = GreyToBilevel;
            } else {
                reader->pixelFormat = PIXEL_GREY;
                reader->rowConverter = GreyToGrey;
            }
        }
    }
    reader->pageWidth = static_cast<int32_t>(width);
    reader->pageHeight = static_cast<int32_t>(height);
    reader->sourceBitsPerPixel = depth;
    return 1;
}

int ReadPspCompositeImage(PspReader* reader, const PspCompositeEntry& entry) {
    CByteStream* stream = reader->stream;
    if (entry.compression == 3)
        return ReadJpegComposite(reader);
    const uint32_t chunk = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    stream->ReadUInt16(BYTE_ORDER_LITTLE); // bitmap count
    const uint16_t channels = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    if (stream->error != 0)
        return Fail(reader, stream->error);
    // The chunk size, bitmap count and channel count make up the first 8 bytes.
    if (chunk > 8 && !Skip(stream, static_cast<int64_t>(chunk) - 8))
        return Fail(reader, StreamError(stream, ERROR_SEEK));
    // Cleared first, so a composite without a palette does not take on the colours of the one read
    // before it.
    reader->compositePaletteCount = 0;
    if (entry.bitDepth < 24) {
        PspBlockHeader header;
        // The palette block is optional, so its header is read as a trial. If something else is
        // there, or the read fails, the stream goes back to the header's start and ReadPspChannels
        // reads it again as a channel, reporting any error itself.
        const uint32_t code = ReadPspBlockHeader(reader, &header);
        if (code == 0 && header.id == PSP_PALETTE) {
            if (uint32_t failed = ReadPspPalette(reader, header, reader->compositePalette,
                                                 &reader->compositePaletteCount))
                return Fail(reader, failed);
            if (!stream->Seek(header.End(), 0))
                return Fail(reader, StreamError(stream, ERROR_SEEK));
        } else if (!stream->Seek(header.start, 0)) {
            return Fail(reader, StreamError(stream, ERROR_SEEK));
        }
    }
    ChannelSource source{};
    source.compression = entry.compression;
    source.depth = entry.bitDepth;
    // Held at INT32_MAX so that a very large unsigned size stays positive and meets the size
    // limit, where a plain cast would turn it negative and make the image look empty.
    source.right = static_cast<int32_t>(std::min<uint32_t>(entry.width, INT32_MAX));
    source.bottom = static_cast<int32_t>(std::min<uint32_t>(entry.height, INT32_MAX));
    source.channelCount = channels;
    source.palette = reader->compositePalette;
    source.paletteCount = reader->compositePaletteCount;
    return ReadPspChannels(reader, source);
}

int ReadPspLayer(PspReader* reader, PspLayerEntry& layer) {
    CByteStream* stream = reader->stream;
    // The edges are signed: a layer may begin left of or above the canvas. ReadPspChannels uses
    // just the differences, so each layer page has the layer's own size.
    auto readRectangle = [&] {
        layer.left = static_cast<int32_t>(stream->ReadUInt32(BYTE_ORDER_LITTLE));
        layer.top = static_cast<int32_t>(stream->ReadUInt32(BYTE_ORDER_LITTLE));
        layer.right = static_cast<int32_t>(stream->ReadUInt32(BYTE_ORDER_LITTLE));
        layer.bottom = static_cast<int32_t>(stream->ReadUInt32(BYTE_ORDER_LITTLE));
    };
    if (OldLayout(reader)) {
        Skip(stream, 256); // name
        layer.layerType = stream->ReadByte();
        Skip(stream, 16); // image rectangle
        readRectangle();
        Skip(stream, 82);
        layer.bitmapCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        layer.channelCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        // The fields up to here take 256 + 1 + 16 + 16 + 82 + 2 + 2 = 375 bytes; the rest of the
        // chunk is passed over to reach the channels.
        Skip(stream, static_cast<int64_t>(layer.initialChunkLength) - 375);
        if (stream->error != 0)
            return Fail(reader, stream->error);
    } else {
        // The name has a variable length, so the chunk's start is kept and its end computed from
        // it. The stored size includes the size field, which is why counting begins before that
        // field.
        const int64_t chunkStart = stream->Tell();
        const uint32_t chunk = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        Skip(stream, stream->ReadUInt16(BYTE_ORDER_LITTLE)); // name
        layer.layerType = stream->ReadByte();
        Skip(stream, 16); // image rectangle
        readRectangle();
        if (stream->error != 0)
            return Fail(reader, stream->error);
        if (!stream->Seek(chunkStart + chunk, 0))
            return Fail(reader, StreamError(stream, ERROR_SEEK));
        // Vector, adjustment and other special layers carry one sub-block before the bitmaps.
        if (layer.layerType >= 3 && layer.layerType <= 6) {
            PspBlockHeader header;
            if (uint32_t code = ReadPspBlockHeader(reader, &header))
                return Fail(reader, code == ERR_UNSUPPORTED ? code : StreamError(stream, code));
            if (!stream->Seek(header.End(), 0))
                return Fail(reader, StreamError(stream, ERROR_SEEK));
        }
        const uint32_t bitmapChunk = stream->ReadUInt32(BYTE_ORDER_LITTLE);
        layer.bitmapCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        layer.channelCount = stream->ReadUInt16(BYTE_ORDER_LITTLE);
        if (stream->error != 0)
            return Fail(reader, stream->error);
        // Here too the size field and the two counts account for 8 bytes, and the channel blocks
        // follow the chunk.
        if (bitmapChunk > 8 && !Skip(stream, static_cast<int64_t>(bitmapChunk) - 8))
            return Fail(reader, StreamError(stream, ERROR_SEEK));
    }
    // Layers have no compression, depth or grey mark of their own; the values come from the file's
    // image attributes and apply to each of them.
    layer.compression = reader->compression;
    layer.bitDepth = reader->bitDepth;
    layer.greyscale = reader->greyscale;
    ChannelSource source{};
    source.compression = layer.compression;
    source.depth = layer.bitDepth;
    source.greyscale = layer.greyscale;
    source.left = layer.left;
    source.top = layer.top;
    source.right = layer.right;
    source.bottom = layer.bottom;
    source.channelCount = layer.channelCount;
    // Layers share the document's palette. Without a palette block the count is 0, and
    // ReadPspChannels treats the samples as grey.
    source.palette = reader->palette;
    source.paletteCount = reader->paletteCount;
    return ReadPspChannels(reader, source);
}

// The file's unit is inches or, with metric 2, centimetres.
int32_t ResolutionToFixed(double value, uint8_t metric) {
    // Infinite, NaN, zero and negative values all give 0 and never reach the conversion to an
    // integer.
    if (!std::isfinite(value) || value <= 0.0)
        return 0;
    if (metric == 2)
        return PixelsPerCentimetreToFixed(value);
    // The result has 16 fraction bits: 72 per inch becomes 4718592. The minimum is taken while the
    // value is still a double, so 40000 per inch ends at 2147483647 and does not overflow the
    // cast.
    return static_cast<int32_t>(std::min(std::nearbyint(value * 65536.0), 2147483647.0));
}

} // namespace

int OpenPspReader(PspReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(reader, ERROR_NOT_READY);
    uint8_t header[32] = {};
    // A short header reads as zeros and is refused below; a read that failed says why.
    if (stream->Read(header, sizeof header) != sizeof header && stream->error != 0 &&
        stream->error != ERROR_HANDLE_EOF)
        return Fail(reader, stream->error);
    // Read before the signature is checked because the version follows the 32-byte header
    // directly. It must be set before the block loop, since it decides how long each block header
    // is.
    reader->majorVersion = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    reader->minorVersion = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    if (std::memcmp(header, kSignature, PSP_SIGNATURE_BYTES) != 0)
        return Fail(reader, ERR_UNSUPPORTED);
    // Clears what the reads above may have left, so that an old code is not taken for a failure of
    // the blocks that follow.
    stream->error = 0;
    reader->error = 0;
    const int64_t fileLength = stream->GetLength64();
    for (;;) {
        PspBlockHeader block;
        // The file gives no count of blocks, so the list ends at the first header that cannot be
        // read or that claims to reach beyond the file. That is no error by itself; the pages
        // found so far decide the outcome.
        if (ReadPspBlockHeader(reader, &block) != 0 || block.End() > fileLength)
            break;
        switch (block.id) {
        case PSP_IMAGE_ATTRIBUTES:
            if (uint32_t code = ReadImageAttributes(reader))
                return Fail(reader, code);
            break;
        case PSP_PALETTE:
            if (uint32_t code =
                    ReadPspPalette(reader, block, reader->palette, &reader->paletteCount))
                return Fail(reader, code);
            break;
        case PSP_LAYER_BANK:
            ReadLayerBank(reader, block);
            // Only a missing table is fatal. A bank that broke off partway has left its error in
            // the reader but still offers the layers it found.
            if (reader->layers == nullptr)
                return 0;
            break;
        case PSP_COMPOSITE_BANK:
            // Bad composites do not stop the load, because the layers may still be readable. The
            // code is kept for the case where no page turns up at all.
            if (uint32_t code = ReadPspCompositeBank(reader)) {
                reader->error = static_cast<int32_t>(code);
                reader->compositeCount = 0;
            }
            break;
        default:
            break;
        }
        // The handlers leave the stream wherever they stopped. A block's end lies at least a
        // header's length past its start, so each round moves forward and the loop finishes.
        if (!stream->Seek(block.End(), 0))
            break;
    }
    // Composites come first in the page order, then the layers; ReadPspPage relies on the same
    // order when it turns a page number into an entry.
    reader->pageCount = reader->compositeCount + reader->layersFound;
    if (reader->pageCount == 0)
        return Fail(reader,
                    reader->error != 0 ? static_cast<uint32_t>(reader->error) : ERR_EMPTY_IMAGE);
    return 1;
}

int ReadPspPage(PspReader* reader, int32_t page) {
    // The caller sets pixelFormat, bitsPerChannel and alpha to the wanted output before every
    // call, since reading a page replaces them with the page's real layout.
    if (page < 0 || page >= reader->pageCount)
        return Fail(reader, ERROR_INVALID_PARAMETER);
    FreePlanes(reader);
    reader->currentRow = 0;
    // Stays null until the page has been decoded, so ConvertPspRows refuses to run after a failed
    // read.
    reader->rowConverter = nullptr;
    reader->pagePalette = nullptr;
    reader->pagePaletteCount = 0;
    if (page < reader->compositeCount) {
        const PspCompositeEntry& entry = reader->composites[page];
        if (!reader->stream->Seek(entry.contentsPosition, 0))
            return Fail(reader, StreamError(reader->stream, ERROR_SEEK));
        return ReadPspCompositeImage(reader, entry);
    }
    // With 2 composites, page 3 is the layer at index 1.
    PspLayerEntry& layer = reader->layers[page - reader->compositeCount];
    if (!reader->stream->Seek(layer.contentsPosition, 0))
        return Fail(reader, StreamError(reader->stream, ERROR_SEEK));
    return ReadPspLayer(reader, layer);
}

int32_t ConvertPspRows(PspReader* reader, uint8_t** rows, int32_t n) {
    if (reader->rowConverter == nullptr) {
        Fail(reader, ERROR_NOT_READY);
        return 0;
    }
    // Trimmed to the rows that are left: with 100 rows and 98 done, a request for 5 converts 2.
    // Past the end nothing is converted and 0 is returned.
    n = std::min(n, reader->pageHeight - reader->currentRow);
    for (int32_t i = 0; i < n; i++) {
        reader->rowConverter(rows[i], reader);
        // The converters find their source through currentRow, so it may advance only after the
        // row has been written.
        reader->currentRow++;
    }
    return std::max(n, 0);
}

void FreePspReader(PspReader* reader) {
    if (reader == nullptr)
        return;
    // Each pointer is set to null once freed, so calling this twice does no harm. The stream and
    // the reader object itself stay with the caller.
    std::free(reader->layers);
    reader->layers = nullptr;
    std::free(reader->composites);
    reader->composites = nullptr;
    std::free(reader->inflateInput);
    reader->inflateInput = nullptr;
    FreePlanes(reader);
}

int ReadPspRawChannel(uint8_t* destination, int32_t rowBytes, int32_t rows, uint32_t,
                      PspReader* reader, CByteStream* stream) {
    for (int32_t y = 0; y < rows; y++) {
        const uint32_t got = stream->Read(destination + static_cast<size_t>(y) * rowBytes,
                                          static_cast<uint32_t>(rowBytes));
        // A partial row counts too. Running out of data is not a failure: the loop ends, the
        // result is 1, and ClearPlaneFrom zeroes the plane from this byte on.
        reader->channelFilled += got;
        if (got != static_cast<uint32_t>(rowBytes))
            break;
        if (!ChannelRowRead(reader))
            return 0;
    }
    return 1;
}

int ReadPspRleChannel(uint8_t* destination, int32_t rowBytes, int32_t rows, uint32_t,
                      PspReader* reader, CByteStream* stream) {
    BufferedByteReader input(stream);
    // Computed in 64 bits, as row size times height can exceed a 32-bit integer.
    const int64_t total = static_cast<int64_t>(rowBytes) * rows;
    int64_t done = 0;
    // Runs cross rows: the cancel is polled whenever the data passes the end of a row.
    int64_t rowEnd = rowBytes;
    uint8_t count;
    while (done < total && input.Next(count)) {
        // One run can finish several short rows, so this catches up with one poll for each row end
        // that has been passed.
        for (; done >= rowEnd && rowEnd < total; rowEnd += rowBytes)
            if (!ChannelRowRead(reader))
                return 0;
        // Counts above 128 repeat the next byte count - 128 times: 200 followed by 7 writes 72
        // sevens. Counts from 1 to 127 announce that many literal bytes; 0 and 128 write nothing.
        if (count > 128) {
            uint8_t value;
            if (!input.Next(value))
                break;
            // Cut to the space left in the plane, so a run that is too long ends exactly at the
            // last byte.
            const int64_t run = std::min<int64_t>(count - 128, total - done);
            std::memset(destination + done, value, static_cast<size_t>(run));
            done += run;
        } else if (count > 0 && count < 128) {
            const int64_t literal = std::min<int64_t>(count, total - done);
            for (int64_t i = 0; i < literal; i++) {
                if (!input.Next(destination[done]))
                    break;
                // Updated with every literal byte, so if the input ends in the middle the cleared
                // part begins right after the last byte received.
                reader->channelFilled = ++done;
            }
        }
        reader->channelFilled = done;
    }
    return 1;
}

int ReadPspZlibChannel(uint8_t* destination, int32_t rowBytes, int32_t rows,
                       uint32_t compressedLength, PspReader* reader, CByteStream* stream) {
    if (compressedLength == 0)
        return Fail(reader, ERR_UNSUPPORTED);
    // Allocated for the first deflate channel and reused by later ones; FreePspReader releases it.
    if (reader->inflateInput == nullptr) {
        reader->inflateInput = static_cast<uint8_t*>(std::malloc(PSP_INFLATE_INPUT_BYTES));
        if (reader->inflateInput == nullptr)
            return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    }
    z_stream z{};
    // inflateInit passes this build's own version and record size.
    int result = inflateInit(&z);
    if (result != Z_OK) {
        inflateEnd(&z);
        return Fail(reader, ZlibResultToError(result));
    }
    // The output is asked for a band at a time with the cancel polled between bands: a buffer
    // of zeros inflates to eight megabytes, tens of milliseconds of fresh pages unheard.
    const auto total = static_cast<uLong>(static_cast<int64_t>(rowBytes) * rows);
    uint32_t left = compressedLength;
    bool shortRead = false;
    uint8_t* buffer = reader->inflateInput;
    for (;;) {
        // Moves the unread input to the front of the buffer and tops it up behind. After a short
        // read no further read is tried, and inflate works through what is left.
        if (left > 0 && !shortRead && z.avail_in < PSP_INFLATE_INPUT_BYTES) {
            if (z.avail_in > 0 && z.next_in != buffer)
                std::memmove(buffer, z.next_in, z.avail_in);
            // Limited to the channel's compressed length as well as the free space, so input never
            // comes from the next block.
            const uint32_t want = std::min(left, PSP_INFLATE_INPUT_BYTES - z.avail_in);
            const uint32_t got = stream->Read(buffer + z.avail_in, want);
            left -= got;
            shortRead = got < want;
            z.next_in = buffer;
            z.avail_in += got;
        }
        // The output position is derived from total_out in each round, and the room is limited to
        // what the plane still lacks, so the data cannot run past its end.
        z.next_out = destination + z.total_out;
        z.avail_out =
            static_cast<uInt>(std::min<uLong>(total - z.total_out, PSP_INFLATE_BAND_BYTES));
        result = inflate(&z, Z_SYNC_FLUSH);
        // On damaged data zlib looks for the next flush point and decoding resumes from there. If
        // it finds none, the result is not Z_OK and the loop ends with what was decoded before.
        if (result == Z_DATA_ERROR)
            result = inflateSync(&z);
        // A finished stream returns Z_STREAM_END and leaves here like an error does. Either way
        // the channel counts as read, and the remainder of its plane is cleared by the caller.
        if (result != Z_OK || z.total_out >= total || (z.avail_in == 0 && (left == 0 || shortRead)))
            break;
        if (!ChannelRowRead(reader)) {
            inflateEnd(&z);
            return 0;
        }
    }
    reader->channelFilled = static_cast<int64_t>(z.total_out);
    inflateEnd(&z);
    return 1;
}

uint32_t LoadPspImage(CRasterImage* image, CByteStream* stream, CProgressSink* sink) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Zeroed as a whole, so the guard can free the reader even if opening it fails before anything
    // has been allocated.
    PspReader reader{};
    reader.stream = stream;
    reader.storage = GetAppTempStorage();
    ScopeGuard guard([&] { FreePspReader(&reader); });
    if (!OpenPspReader(&reader))
        return static_cast<uint32_t>(reader.error);
    const int32_t resolution = ResolutionToFixed(reader.resolution, reader.resolutionMetric);
    // The output the image asks for, kept apart from the reader because each page overwrites the
    // reader's copies; the layout callback puts them back before every page.
    const int32_t format = image->pixelFormat;
    const int32_t bits = image->bitsPerChannel;
    const int32_t alpha = image->hasAlpha;
    return LoadReaderPages(
        image, reader.pageCount, sink,
        // Every page counts the rows of the document, as the file announces them: once for
        // each plane its channels are read into (a colour composite's three, up to four of a
        // layer's, whose channels are known only when it is read) and once converted.
        [&](int32_t page) {
            // For a document 100 rows high a layer counts 500 steps, a 24-bit composite 400 and a
            // shallower one 200.
            int64_t planes = 4;
            if (page < reader.compositeCount)
                planes = reader.composites[page].bitDepth >= 24 ? 3 : 1;
            return static_cast<int64_t>(reader.imageHeight) * (1 + planes);
        },
        [&](int32_t page, CodecProgress& progress, LoadedPageLayout* layout) -> uint32_t {
            reader.pixelFormat = format;
            reader.bitsPerChannel = bits;
            reader.alpha = alpha;
            reader.progress = &progress;
            const int read = ReadPspPage(&reader, page);
            // The progress object belongs to this one call, so the pointer is dropped before the
            // callback returns, on failure as well.
            reader.progress = nullptr;
            if (!read)
                return static_cast<uint32_t>(reader.error);
            *layout = {reader.pixelFormat,
                       reader.alpha,
                       reader.bitsPerChannel,
                       reader.sourceBitsPerPixel,
                       reader.pageWidth,
                       reader.pageHeight,
                       resolution,
                       resolution,
                       reader.pagePalette,
                       reader.pagePaletteCount};
            return 0;
        },
        [&](uint8_t* row) -> uint32_t {
            return ConvertPspRows(&reader, &row, 1) == 1 ? 0u : static_cast<uint32_t>(reader.error);
        });
}
