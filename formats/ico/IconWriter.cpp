/*
 * Builds icon files from a single master picture. PrepareIconMasterImage fits a source image into
 * a transparent square with alpha, and WriteIconFile then resizes that master for each requested
 * format and appends it as a DIB or PNG entry. The file is assembled in a memory stream behind a
 * zeroed directory, because an entry's size is known only once it is written; SaveIconFile puts
 * the finished directory over the placeholder and saves the result. PNG entries of low depth go
 * through the DIB writer and LoadIcoImage first, so both kinds show the same reduced colours.
 */
#include "formats/ico/IconWriter.h"

#include "core/AppServices.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ico/IconReader.h"
#include "formats/palette/PaletteFiles.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "processing/ColorMapper.h"
#include "processing/ColorValue.h"
#include "processing/ImageOperation.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RectHelpers.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t ICON_HEADER_BYTES = 6;
constexpr uint32_t ICON_ENTRY_BYTES = 16;

// For use after a call that has already failed: an image without an error of its own reports lack
// of memory, so the failure cannot come back as 0.
uint32_t Failed(const CRasterImage* image) {
    const uint32_t code = ImageError(image);
    return code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY;
}

// A new, uncreated image in the layout of another (its palette included).
ImagePtr NewImageLike(const CRasterImage* model) {
    ImagePtr image(CreateRasterImage(0));
    if (!image)
        return image;
    image->pixelFormat = model->pixelFormat;
    image->bitsPerChannel = model->bitsPerChannel;
    image->hasAlpha = model->hasAlpha;
    // If the palette cannot be set the image is dropped, so callers have just one failure to test
    // for: a null pointer.
    if (model->paletteEntries > 0 && model->palette != nullptr &&
        !image->SetPalette(model->palette, model->paletteEntries))
        image.reset();
    return image;
}

// Stores the low 16 bits, low byte first, and drops the rest; PutLe32 relies on that for its first
// half. 0x12345678 is written as 78 56 34 12.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The directory entry of an icon (planes 1, bit count = depth).
void FillDirectoryEntry(uint8_t* entry, int32_t width, int32_t height, int32_t depth,
                        uint32_t bytes, uint32_t offset) {
    // The size fields are one byte wide, and the format reads 0 as 256, which is what the cast
    // makes of 256.
    entry[0] = static_cast<uint8_t>(width);
    entry[1] = static_cast<uint8_t>(height);
    // The colour count is also a single byte: depth 4 gives 16, while the 256 colours of depth 8
    // do not fit and are written as 0.
    entry[2] = depth < 8 ? static_cast<uint8_t>(1u << depth) : 0;
    entry[3] = 0;
    PutLe16(entry + 4, 1);
    PutLe16(entry + 6, static_cast<uint32_t>(depth));
    // LoadIcoImage takes the size and the offset from these same positions, 8 and 12.
    PutLe32(entry + 8, bytes);
    PutLe32(entry + 12, offset);
}

void FillIconHeader(uint8_t* header, uint32_t type, uint32_t count) {
    PutLe16(header, 0);
    PutLe16(header + 2, type);
    PutLe16(header + 4, count);
}

// The weight of an alpha in 16.16, for composing over white.
uint32_t AlphaWeight(uint32_t alpha) {
    // The ends are exact: 0 gives 0 and 255 gives 65536. An alpha of 128 gives 8388735 / 255 =
    // 32897.
    return (alpha * 65536 + 127) / 255;
}

// Computes 255 + weight * (c - 255) with rounding. Full weight returns c and zero weight returns
// 255; black at weight 32897 gives 8355713 >> 16 = 127. The arithmetic is signed because c - 255
// is never positive.
uint8_t OverWhite(uint32_t weight, uint32_t c) {
    const int64_t v =
        static_cast<int64_t>(weight) * (static_cast<int64_t>(c) - 255) + 255 * 65536 + 32768;
    return static_cast<uint8_t>(v >> 16);
}

// The directory stores the depth in 16 bits, so the depth checks and the directory both work from
// this same reduced value.
uint32_t Depth(int32_t depth) {
    return static_cast<uint32_t>(depth) & 0xFFFF;
}

} // namespace

uint32_t PrepareIconMasterImage(CRasterImage* master, const CRasterImage* source,
                                const ColorValue* transparent, int32_t tolerance) {
    if (master == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (source->bitsPerChannel > 8)
        return ERR_UNSUPPORTED;
    // These own the intermediate pictures until the function returns; working merely points at the
    // latest one, or at the source if no step was needed.
    ImagePtr keyed, resized, converted;
    const CRasterImage* working = source;
    // The key colour is used only for a source without alpha; an existing alpha channel takes
    // precedence.
    if (source->hasAlpha == 0 && transparent != nullptr) {
        keyed.reset(CreateRasterImage(0));
        if (!keyed)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (const int code = ColorKeyToAlpha(keyed.get(), source, transparent, tolerance, nullptr);
            code != 0)
            return static_cast<uint32_t>(code);
        working = keyed.get();
    }
    // Size and position come from the selection, not from the full image. It has to be fetched
    // again whenever working moves to another image, or the placement below would use the old
    // rectangle.
    ImageSelection s = working->GetSelection();
    const SIZE box = {ICON_MASTER_SIDE, ICON_MASTER_SIDE};
    const SIZE picture = {s.width, s.height};
    SIZE fitted;
    ScaleToFit(&fitted, &box, &picture);
    if (fitted.cx != s.width || fitted.cy != s.height) {
        resized = NewImageLike(working);
        if (!resized || !resized->Create(fitted.cx, fitted.cy))
            return resized ? Failed(resized.get()) : ERROR_NOT_ENOUGH_MEMORY;
        if (const int code =
                ResizeImage(resized.get(), working, GetResampleFilterSetting(), nullptr);
            code != 0)
            return static_cast<uint32_t>(code);
        working = resized.get();
        s = working->GetSelection();
    }
    // The master is RGB, so palette pictures are converted before they are placed. This comes
    // after the resize, which works in the picture's own layout.
    if (working->pixelFormat != PIXEL_RGB) {
        converted.reset(CreateRasterImage(0));
        if (!converted)
            return ERROR_NOT_ENOUGH_MEMORY;
        converted->pixelFormat = PIXEL_RGB;
        if (const int code = ConvertPixelFormat(converted.get(), working, nullptr, nullptr);
            code != 0)
            return static_cast<uint32_t>(code);
        working = converted.get();
        s = working->GetSelection();
    }

    // The master is first changed here, so a failure in the steps above leaves it as it was.
    master->pixelFormat = PIXEL_RGB;
    master->bitsPerChannel = 8;
    master->hasAlpha = 1;
    if (!master->Create(ICON_MASTER_SIDE, ICON_MASTER_SIDE))
        return Failed(master);
    ColorValue clear;
    clear.model = PIXEL_RGB;
    clear.bits = 8;
    clear.alpha = 0;
    // The picture may cover just part of the square, and whatever it leaves free has to stay fully
    // transparent.
    if (const int code = FillImage(master, nullptr, &clear, nullptr); code != 0)
        return static_cast<uint32_t>(code);
    // Centres the picture. An odd gap puts the extra pixel on the right or at the bottom: a gap of
    // 5 leaves 2 before and 3 after.
    const int32_t x = (ICON_MASTER_SIDE - s.width) / 2;
    const int32_t y = (ICON_MASTER_SIDE - s.height) / 2;
    // A picture with alpha is copied into place; one without is blended in at 255 instead.
    const int code =
        working->hasAlpha != 0
            ? CopyImageRegion(master, x, y, s.width, s.height, working, s.x, s.y, nullptr)
            : BlendImages(master, x, y, s.width, s.height, nullptr, 0, 0, working, s.x, s.y,
                          nullptr, 0, 0, 255, nullptr);
    return static_cast<uint32_t>(code);
}

uint32_t WriteIconEntryDib(uint32_t* bytes, CByteStream* stream, int32_t depth,
                           CRasterImage* image) {
    if (bytes == nullptr || stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    *bytes = 0;
    const uint32_t bits = Depth(depth);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return ERR_ICON_FORMAT;
    // The row loop reads 4 bytes per pixel with alpha last, so no other layout can be accepted.
    if (image->pixelFormat != PIXEL_RGB || image->bitsPerChannel != 8 || image->hasAlpha == 0)
        return ERR_UNSUPPORTED;
    const int64_t width = image->width;
    const int64_t height = image->rowCount;
    const int64_t colours = bits <= 8 ? int64_t{1} << bits : 0;
    // For a 16 by 16 entry of 4 bits, the colour row is (64 + 31) / 32 * 4 = 8 bytes and the mask
    // row is 4. The total is 40 + 4 * 16 + 12 * 16 = 296 bytes.
    const int64_t xorRowBytes = (width * bits + 31) / 32 * 4;
    const int64_t andRowBytes = (width + 31) / 32 * 4;
    int64_t total;
    if (!CheckedMulAdd(xorRowBytes + andRowBytes, height, 40 + 4 * colours, total) ||
        total > UINT32_MAX || !FitsAllocation(total))
        return ERROR_NOT_ENOUGH_MEMORY;
    std::vector<uint8_t> block;
    try {
        // The zero fill is relied on below: pixels are set by OR, transparent ones are left at 0,
        // and header fields not written hold 0. A zero compression is BI_RGB, and a zero
        // colours-used value means the full table.
        block.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    uint8_t* header = block.data();
    PutLe32(header, 40);
    PutLe32(header + 4, static_cast<uint32_t>(width));
    // Twice the picture's height, since the mask rows are counted too; ParseIconDib halves it
    // again.
    PutLe32(header + 8, static_cast<uint32_t>(height * 2));
    PutLe16(header + 12, 1);
    PutLe16(header + 14, bits);
    auto* table = reinterpret_cast<RGBQUAD*>(header + 40);
    if (bits == 1) {
        // Entry 0 is already black from the zero fill.
        table[1] = RGBQUAD{255, 255, 255, 0};
    } else if (bits <= 8) {
        int32_t count = static_cast<int32_t>(colours);
        if (const uint32_t code =
                LoadPaletteResource(table, &count, bits == 4 ? IDR_PALETTE_16 : IDR_PALETTE_256);
            code != 0)
            return code;
    }
    uint8_t* xorRows = header + 40 + 4 * colours;
    uint8_t* andRows = xorRows + xorRowBytes * height;

    // Colour mapping for the palette depths: error diffusion over the composed rows.
    struct MapperGuard {
        ColorMapper mapper{};
        // Set once InitColorMapper has succeeded, so that an early return does not free a mapper
        // that was never set up.
        bool live = false;
        ~MapperGuard() {
            if (live)
                FreeColorMapper(&mapper);
        }
    } mapping;
    std::vector<uint8_t> composed, indices;
    if (bits <= 8) {
        int dither = 1;
        if (InitColorMapper(&mapping.mapper, &dither) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        mapping.live = true;
        // The mapper uses the table inside block. That is declared earlier and so destroyed later,
        // which keeps the table valid until the mapper is freed.
        mapping.mapper.palette = table;
        mapping.mapper.count = static_cast<int32_t>(colours);
        if (const int code = PrepareColorMapper(&mapping.mapper, static_cast<int>(width), &dither);
            code != 0)
            return static_cast<uint32_t>(code);
        composed.resize(static_cast<size_t>(width) * 3);
        indices.resize(static_cast<size_t>(width));
    }

    for (int32_t y = 0; y < height; ++y) {
        int32_t count = 1;
        uint8_t** locked = image->LockRows(y, &count, ROWLOCK_LOAD);
        if (locked == nullptr)
            return Failed(image);
        const uint8_t* in = *locked;
        // Rows are stored from the bottom up: image row 0 goes into the last stored row, which is
        // the order DecodeIconEntryDib undoes.
        uint8_t* xorRow = xorRows + (height - 1 - y) * xorRowBytes;
        uint8_t* andRow = andRows + (height - 1 - y) * andRowBytes;
        if (bits <= 8) {
            for (int64_t x = 0; x < width; ++x) {
                // The palette has no alpha, so soft edges are mixed with white before the nearest
                // colours are chosen. Rows go through the mapper from the top down, as error
                // diffusion passes its remainder on to the next row.
                const uint32_t weight = AlphaWeight(in[4 * x + 3]);
                for (int c = 0; c < 3; ++c)
                    composed[3 * x + c] = OverWhite(weight, in[4 * x + c]);
            }
            uint8_t* destination = indices.data();
            const uint8_t* sourceRow = composed.data();
            if (const int code = MapColorRows(&mapping.mapper, &destination, &sourceRow, 1);
                code != 0)
                return static_cast<uint32_t>(code);
        }
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = in + 4 * x;
            // Below 32 bits the mask can only switch a pixel on or off, and half opacity is the
            // limit: alpha 127 is masked and 128 is kept. A masked pixel keeps colour 0, so
            // drawing by AND and then XOR leaves the background unchanged.
            const bool opaque = p[3] >= 128;
            bool masked = !opaque;
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                if (opaque && indices[x] != 0)
                    xorRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                break;
            case 4:
                // Even pixels take the high half of the byte and odd ones the low half, matching
                // IndexAt in the reader.
                if (opaque)
                    xorRow[x >> 1] |=
                        (x & 1) ? indices[x] & 15 : static_cast<uint8_t>(indices[x] << 4);
                break;
            case 8:
                if (opaque)
                    xorRow[x] = indices[x];
                break;
            case 24:
                if (opaque)
                    std::memcpy(xorRow + 3 * x, p, 3);
                break;
            default:
                // This depth stores alpha itself, so partly transparent pixels stay out of the
                // mask and only alpha 0 is masked.
                std::memcpy(xorRow + 4 * x, p, 4);
                masked = p[3] == 0;
                break;
            }
            if (masked)
                andRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    // The size is reported only after the write succeeds; on a failure it stays 0.
    if (!stream->Write(block.data(), static_cast<uint32_t>(total)))
        return stream->error != 0 ? stream->error : ERROR_WRITE_FAULT;
    *bytes = static_cast<uint32_t>(total);
    return 0;
}

uint32_t WriteIconEntryPng(uint32_t* bytes, CByteStream* stream, int32_t depth,
                           CRasterImage* image) {
    if (bytes == nullptr || stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    *bytes = 0;
    const uint32_t bits = Depth(depth);
    CRasterImage* picture = image;
    ImagePtr reduced;
    // From 24 bits up the image goes to the PNG writer as it is.
    if (bits < 24) {
        // The entry's colours and one-bit alpha: the DIB entry of this depth, read back.
        CMemoryByteStream single;
        if (!single.Open("icon", GENERIC_READ | GENERIC_WRITE))
            return single.error != 0 ? single.error : ERROR_NOT_ENOUGH_MEMORY;
        uint8_t head[ICON_HEADER_BYTES + ICON_ENTRY_BYTES] = {};
        // Reserves the 22 bytes of header and directory entry, which are filled in once the DIB's
        // size is known.
        if (!single.Write(head, sizeof head))
            return single.error;
        uint32_t dibBytes = 0;
        if (const uint32_t code = WriteIconEntryDib(&dibBytes, &single, depth, image); code != 0)
            return code;
        FillIconHeader(head, 1, 1);
        FillDirectoryEntry(head + ICON_HEADER_BYTES, image->width, image->rowCount,
                           static_cast<int32_t>(bits), dibBytes, sizeof head);
        // Rewinds to replace the placeholder, then again so that LoadIcoImage starts at the
        // header.
        if (!single.Seek(0, 0) || !single.Write(head, sizeof head) || !single.Seek(0, 0))
            return single.error;
        reduced.reset(CreateRasterImage(0));
        if (!reduced)
            return ERROR_NOT_ENOUGH_MEMORY;
        // Asks the reader for RGB with alpha, so a palette entry comes back as full colours with
        // its mask as alpha 0 or 255. With just one entry in the directory, any page index selects
        // it.
        reduced->pixelFormat = PIXEL_RGB;
        reduced->hasAlpha = 1;
        if (const uint32_t code = LoadIcoImage(reduced.get(), &single, nullptr); code != 0)
            return code;
        picture = reduced.get();
    }
    // The stream may already hold the directory and earlier entries, so the size is the distance
    // the position moves.
    const int64_t start = stream->Tell();
    if (const uint32_t code = SavePngImage(stream, picture, nullptr, nullptr); code != 0)
        return code;
    const int64_t grown = stream->Tell() - start;
    // The directory keeps an entry's size in 32 bits, so a longer PNG cannot be described.
    if (start < 0 || grown < 0 || grown > UINT32_MAX)
        return ERR_GENERAL;
    *bytes = static_cast<uint32_t>(grown);
    return 0;
}

uint32_t WriteIconFile(const char* path, const IconFormat* entries, int32_t count,
                       CRasterImage* master) {
    if (path == nullptr || entries == nullptr || count < 1 || master == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The file header stores the count in 16 bits.
    if (count > 0xFFFF)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> directory;
    try {
        directory.assign(ICON_HEADER_BYTES + ICON_ENTRY_BYTES * static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    FillIconHeader(directory.data(), 1, static_cast<uint32_t>(count));
    CMemoryByteStream file;
    if (!file.Open(path, GENERIC_READ | GENERIC_WRITE) ||
        !file.Write(directory.data(), static_cast<uint32_t>(directory.size())))
        return file.error != 0 ? file.error : ERROR_NOT_ENOUGH_MEMORY;
    // Runs along with the stream's position. Three entries need 6 + 3 * 16 = 54 bytes, so the
    // first starts at 54, and if it takes 744 bytes the second starts at 798.
    int64_t offset = static_cast<int64_t>(directory.size());
    for (int32_t i = 0; i < count; ++i) {
        const IconFormat& format = entries[i];
        CRasterImage* picture = master;
        ImagePtr resized;
        // Every size is made from the master and not from the entry before it, so resampling
        // losses do not add up.
        if (format.width != master->width || format.height != master->rowCount) {
            resized = NewImageLike(master);
            if (!resized)
                return ERROR_NOT_ENOUGH_MEMORY;
            if (!resized->Create(format.width, format.height))
                return Failed(resized.get());
            if (const int code =
                    ResizeImage(resized.get(), master, GetResampleFilterSetting(), nullptr);
                code != 0)
                return static_cast<uint32_t>(code);
            picture = resized.get();
        }
        uint32_t bytes = 0;
        const uint32_t code = format.png != 0
                                  ? WriteIconEntryPng(&bytes, &file, format.depth, picture)
                                  : WriteIconEntryDib(&bytes, &file, format.depth, picture);
        if (code != 0)
            return code;
        // Checked before the cast below, since a wrapped offset would point into another entry.
        if (offset > UINT32_MAX)
            return ERR_GENERAL;
        // The width and height are those of the format, which picture matches by now, resized or
        // not.
        FillDirectoryEntry(directory.data() + ICON_HEADER_BYTES + ICON_ENTRY_BYTES * i,
                           format.width, format.height, static_cast<int32_t>(Depth(format.depth)),
                           bytes, static_cast<uint32_t>(offset));
        offset += bytes;
    }
    return SaveIconFile(&file, directory.data(), static_cast<uint32_t>(directory.size()), path);
}

uint32_t SaveIconFile(CMemoryByteStream* file, const uint8_t* directory, uint32_t directoryBytes,
                      const char* path) {
    // The directory must be as long as the space reserved for it, or it would run into the first
    // entry. The first step that fails ends the chain, so nothing is saved unless the directory
    // was written.
    if (!file->Seek(0, 0) || !file->Write(directory, directoryBytes) || !file->SaveToFile(path))
        return file->error != 0 ? file->error : ERROR_WRITE_FAULT;
    return 0;
}
