/*
 * Writes a raster image as one striped TIFF page with its metadata. WriteTiff opens libtiff on the
 * stream, lets WriteTiffPage do the work and closes the handle whatever the result. WriteTiffPage
 * sets the tags first, since the strip sizes are computed from them, then fills and encodes one
 * strip after another from a single buffer. A strip filler chosen by pixel format converts the
 * rows to the sample order of the file. Only when the strips are out are the metadata
 * sub-directories appended and the main directory flushed, because the main directory holds the
 * offsets of both.
 */
#include "formats/tiff/TiffWriter.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/tiff/TiffStream.h"
#include "metadata/IfdWriter.h"
#include "metadata/IptcData.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Rows as the image holds them are the file's rows for every format but RGB and Lab.
void CopyRow(uint8_t* out, const uint8_t* in, int64_t rowBytes, const CRasterImage*) {
    std::memcpy(out, in, static_cast<size_t>(rowBytes));
}

// Blue, green, red (alpha) into red, green, blue (alpha).
template <typename T>
void ReorderRgbRow(uint8_t* out, const uint8_t* in, int64_t, const CRasterImage* image) {
    // The stride of a held pixel and of a written one; at 16 bits with alpha it is 4 x 2 = 8
    // bytes.
    const int32_t samples = 3 + (image->hasAlpha ? 1 : 0);
    for (int32_t x = 0; x < image->width; ++x) {
        T pixel[4];
        // Goes through a local copy because the rows are plain bytes with no promise of alignment
        // for T. Without alpha the fourth element is never set, and never copied out either.
        std::memcpy(pixel, in + static_cast<size_t>(x) * samples * sizeof(T), samples * sizeof(T));
        std::swap(pixel[0], pixel[2]);
        std::memcpy(out + static_cast<size_t>(x) * samples * sizeof(T), pixel, samples * sizeof(T));
    }
}

// Lab pixels are held as b, a, L (alpha), with a and b offset so that 128 (32768) is neutral.
// CIELab files keep L, a, b with a and b as signed numbers, which is what libtiff and other
// readers convert from; writing the held bytes as they are would give other colours.
template <typename T>
void ConvertLabRow(uint8_t* out, const uint8_t* in, int64_t, const CRasterImage* image) {
    // Flipping the top bit turns an offset value into a signed one: 128 becomes 0, 0x90 (16 above
    // neutral) becomes 0x10 or +16, and 0x70 becomes 0xF0 or -16.
    constexpr T sign = static_cast<T>(sizeof(T) == 1 ? 0x80 : 0x8000);
    const int32_t samples = 3 + (image->hasAlpha ? 1 : 0);
    for (int32_t x = 0; x < image->width; ++x) {
        T pixel[4];
        std::memcpy(pixel, in + static_cast<size_t>(x) * samples * sizeof(T), samples * sizeof(T));
        // Kept aside because L takes its place next. Held bytes 90 70 C8 (b, a, L) leave as C8 F0
        // 10 (L, a, b); L and alpha keep their values.
        T b = pixel[0];
        pixel[0] = pixel[2];
        pixel[1] = static_cast<T>(pixel[1] ^ sign);
        pixel[2] = static_cast<T>(b ^ sign);
        std::memcpy(out + static_cast<size_t>(x) * samples * sizeof(T), pixel, samples * sizeof(T));
    }
}

// Signature shared by the row functions, so that each can be a template argument of FillStrip; not
// every one uses rowBytes or image.
typedef void (*RowTransform)(uint8_t* out, const uint8_t* in, int64_t rowBytes,
                             const CRasterImage* image);

// Fills one strip buffer with converted rows. nextRow belongs to the caller and runs on from strip
// to strip, so the strips have to be filled in order. The transform is fixed at compile time,
// which spares an indirect call per row.
template <RowTransform Transform>
[[nodiscard]] uint32_t FillStrip(uint8_t* buffer, int32_t* nextRow, int32_t* rowsFilled,
                                 CRasterImage* image, int64_t rowBytes, int32_t rowsPerStrip) {
    const int32_t height = image->rowCount;
    *rowsFilled = 0;
    for (int32_t r = 0; r < rowsPerStrip; ++r) {
        uint8_t* out = buffer + static_cast<int64_t>(r) * rowBytes;
        // Past the last image row the strip is padded with zeros. With 10 rows and 4 per strip,
        // the third strip gets rows 8 and 9 and two zero rows; without this the rows of the strip
        // before would still be in the reused buffer.
        if (*nextRow >= height) {
            std::memset(out, 0, static_cast<size_t>(rowBytes));
            continue;
        }
        // On a failed lock nextRow still names the row that could not be read.
        const uint8_t* in = LockRowForRead(image, *nextRow);
        if (in == nullptr)
            return image->lastError;
        Transform(out, in, rowBytes, image);
        ++*nextRow;
        ++*rowsFilled;
    }
    return 0;
}

// The depth matters only where samples are moved or changed; the other formats are copied as bytes
// at any depth.
TiffStripFiller ChooseStripFiller(const CRasterImage* image) {
    const bool wide = image->bitsPerChannel == 16;
    switch (image->pixelFormat) {
    case PIXEL_RGB:
        return wide ? FillStrip<ReorderRgbRow<uint16_t>> : FillStrip<ReorderRgbRow<uint8_t>>;
    case PIXEL_LAB:
        return wide ? FillStrip<ConvertLabRow<uint16_t>> : FillStrip<ConvertLabRow<uint8_t>>;
    default:
        return FillStrip<CopyRow>;
    }
}

// The text of an ASCII tag of the record in its place, and its length up to its first NUL (the
// count when it has none); null when the record holds none there.
const char* TagText(const MetadataTag* tag, size_t* length) {
    // The length is not set when null is returned, so callers must test the pointer before using
    // it.
    if (tag == nullptr || tag->type != FIELD_ASCII || tag->count == 0)
        return nullptr;
    const void* value = nullptr;
    // A TIFF entry has room for four bytes, so a text of up to 4 characters is looked for inside
    // the tag and one of 5 or more on the heap. A tag whose flag does not agree counts as having
    // no text.
    if (tag->count < 5)
        value = (tag->flags & TAG_INLINE) ? tag->inlineValue : nullptr;
    else
        value = (tag->flags & TAG_HEAP) ? tag->value : nullptr;
    if (value == nullptr)
        return nullptr;
    const char* chars = static_cast<const char*>(value);
    *length = strnlen(chars, tag->count);
    return chars;
}

// 0, or ERROR_NOT_ENOUGH_MEMORY when there is no memory for the texts.
[[nodiscard]] uint32_t SetMetadataTags(TIFF* tiff, const MetadataRecord* record, uint32_t parts) {
    if ((parts & META_TAGS) && record->tags != nullptr) {
        static const uint16_t kTextTags[] = {
            TIFFTAG_MAKE,     TIFFTAG_MODEL,  TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_SOFTWARE,
            TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_COPYRIGHT};
        // A stored text need not end in a NUL, so each is handed to libtiff through one buffer
        // as long as the longest, taken once.
        size_t longest = 0;
        // The first pass only measures; the second makes the same lookups again and copies.
        for (uint16_t number : kTextTags) {
            size_t length;
            if (TagText(AddMetadataTag(record->tags, number, 0), &length) != nullptr)
                longest = std::max(longest, length);
        }
        CheckedBuffer<char> text;
        // One more than the longest text for the NUL, so the request is at least one byte even
        // when no text was found.
        if (!text.Allocate(static_cast<int64_t>(longest) + 1))
            return ERROR_NOT_ENOUGH_MEMORY;
        for (uint16_t number : kTextTags) {
            size_t length;
            const char* chars = TagText(AddMetadataTag(record->tags, number, 0), &length);
            if (chars == nullptr)
                continue;
            std::memcpy(text.data(), chars, length);
            text[length] = '\0';
            // libtiff keeps its own copy of the string, which is what lets one buffer serve all
            // the tags. The result is not checked: a text libtiff refuses is left out and the save
            // goes on.
            TIFFSetField(tiff, number, text.data());
        }
    }
    if ((parts & META_XMP) && record->xmp != nullptr && record->xmpLength > 0)
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, record->xmpLength, record->xmp);
    // A block of no dataset but its version is no IPTC the picture had.
    if ((parts & META_IPTC) && record->iptc != nullptr && record->iptcLength > 0 &&
        IptcBlockHoldsData(record->iptc, record->iptcLength))
        TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, record->iptcLength, record->iptc);
    if ((parts & META_ICC_PROFILE) && record->iccProfile != nullptr && record->iccProfileLength > 0)
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, record->iccProfileLength, record->iccProfile);
    return 0;
}

// The Exif, GPS and Interoperability tables go behind the strips, written by the program's own
// directory writer; the main directory, which libtiff writes last behind them, points at them.
[[nodiscard]] uint32_t AppendSubDirectories(TIFF* tiff, const MetadataRecord* record) {
    // Pushes out strip data libtiff still buffers; otherwise the length taken below would not yet
    // be the end of the data.
    if (!TIFFFlushData(tiff))
        return GetTiffFailureCode(tiff);
    CByteStream* stream = GetTiffStream(tiff);
    const int64_t end = stream->GetLength64();
    // Offsets in classic TIFF are 32 bits wide, so a table cannot start at 4294967296 or beyond.
    if (end < 0 || end >= (1ll << 32))
        return ERROR_HANDLE_EOF;
    if (stream->Tell() != end && !stream->Seek(end, 0))
        return stream->error;
    // Passed by address and carried through the loop, so that it serves all the tables written.
    uint64_t position = static_cast<uint64_t>(end);
    static const uint16_t kSubDirectories[] = {TIFFTAG_EXIFIFD, TIFFTAG_GPSIFD,
                                               TIFFTAG_INTEROPERABILITYIFD};
    for (uint16_t number : kSubDirectories) {
        MetadataTag* tag = AddMetadataTag(record->tags, number, 0);
        // The nested flag is checked before the cast, as value points to a tag table only then.
        if (tag == nullptr || !(tag->flags & TAG_NESTED) || tag->value == nullptr)
            continue;
        auto* table = static_cast<MetadataTagTable*>(tag->value);
        // An empty table is skipped along with its pointer tag.
        if (table->count == 0)
            continue;
        // The byte order has to match the "wl" mode with which OpenTiffOnStream opens a stream for
        // writing.
        if (uint32_t code = WriteIfd(stream, &position, 0, table, BYTE_ORDER_LITTLE))
            return code;
        // The cast matters: libtiff fetches this variadic argument as 64 bits.
        TIFFSetField(tiff, number, static_cast<uint64_t>(table->ifdOffset));
    }
    return 0;
}

} // namespace

// The handle stays with the caller, also on failure, when some strips may already be in the
// stream. Without options the page is uncompressed and carries no metadata.
uint32_t WriteTiffPage(TIFF* tiff, CRasterImage* image, const TiffSaveOptions* options,
                       CProgressSink* progress) {
    if (tiff == nullptr || image == nullptr || !image->created || image->width < 1 ||
        image->rowCount < 1)
        return ERROR_INVALID_PARAMETER;
    int32_t compression = options != nullptr ? options->compression : 1;
    const uint32_t mask = options != nullptr ? options->metadataMask : 0;
    // The fax schemes code only black and white pixels, so other formats fall back to no
    // compression instead of failing.
    if ((compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) &&
        image->pixelFormat != PIXEL_BILEVEL)
        compression = COMPRESSION_NONE;
    const MetadataRecord* record = image->metadata;
    // Metadata is written only if it is both asked for and present in the record.
    const uint32_t parts = record != nullptr ? mask & record->partsPresent : 0;

    uint16_t photometric;
    uint16_t samples;
    // Added to the sample count: CMYK with alpha has 4 + 1 = 5 samples.
    const uint16_t alpha = image->hasAlpha ? 1 : 0;
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        photometric = PHOTOMETRIC_MINISBLACK;
        samples = 1;
        break;
    case PIXEL_PALETTE:
        photometric = PHOTOMETRIC_PALETTE;
        samples = 1;
        break;
    case PIXEL_GREY:
        photometric = PHOTOMETRIC_MINISBLACK;
        samples = 1 + alpha;
        break;
    case PIXEL_RGB:
        photometric = PHOTOMETRIC_RGB;
        samples = 3 + alpha;
        break;
    case PIXEL_LAB:
        photometric = PHOTOMETRIC_CIELAB;
        samples = 3 + alpha;
        break;
    case PIXEL_CMYK:
        photometric = PHOTOMETRIC_SEPARATED;
        samples = 4 + alpha;
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    const int32_t width = image->width;
    const int32_t height = image->rowCount;
    const uint16_t bits = static_cast<uint16_t>(image->bitsPerChannel);

    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (alpha) {
        // Tells readers that the colours are not multiplied by alpha.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (image->pixelFormat == PIXEL_LAB) {
        // The held Lab values are relative to D65 white; without the tag libtiff assumes D50
        // and shows white as yellow.
        float white[2] = {0.3127f, 0.3290f};
        TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
    }
    // The image holds its resolution as 16.16 fixed point: 4718592 / 65536 = 72 per inch.
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, image->xResolution / 65536.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, image->yResolution / 65536.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (record != nullptr)
        if (uint32_t code = SetMetadataTags(tiff, record, parts))
            return code;

    if (image->pixelFormat == PIXEL_PALETTE) {
        // Three tables of 256 entries in one block, in the order red, green, blue. The zeroing
        // makes entries the palette lacks black.
        std::unique_ptr<uint16_t, FreeDeleter> map(
            static_cast<uint16_t*>(std::calloc(3 * 256, sizeof(uint16_t))));
        if (map == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        uint16_t* red = map.get();
        uint16_t* green = red + 256;
        uint16_t* blue = green + 256;
        int32_t entries = 0;
        const RGBQUAD* palette = image->GetPalette(&entries);
        for (int32_t i = 0; palette != nullptr && i < std::min(entries, 256); ++i) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and
            // 128 becomes 32896.
            red[i] = static_cast<uint16_t>(palette[i].rgbRed * 257);
            green[i] = static_cast<uint16_t>(palette[i].rgbGreen * 257);
            blue[i] = static_cast<uint16_t>(palette[i].rgbBlue * 257);
        }
        // libtiff copies the three tables, so the block may be freed at the end of this scope.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red, green, blue);
    }

    // libtiff's suggestion depends on the tags set so far. It is held between 1 and the image
    // height, so a low image becomes a single strip.
    const uint32_t rowsPerStrip =
        std::min<uint32_t>(std::max<uint32_t>(TIFFDefaultStripSize(tiff, 0), 1), height);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // libtiff accepts any number as a compression and fails only when the first strip is
    // encoded; a scheme this build cannot write counts as refused.
    if (compression < 1 || compression > 0xFFFF ||
        !TIFFIsCODECConfigured(static_cast<uint16_t>(compression)) ||
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression)) < 1)
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);

    int64_t rowBits, rowBytes;
    // Adding 7 before the division rounds up to whole bytes: 10 pixels of one bit give 17 / 8 = 2
    // bytes. Both steps are checked for overflow.
    if (!CheckedMul(int64_t(samples) * bits, width, rowBits) || !CheckedAdd(rowBits, 7, rowBits))
        return ERROR_INVALID_PARAMETER;
    rowBytes = rowBits / 8;
    const uint64_t stripSize = TIFFStripSize64(tiff);
    int64_t filled;
    // The filler writes rowsPerStrip rows of rowBytes each, so that product must not exceed the
    // strip size libtiff computed, or it would run past the buffer.
    if (stripSize == 0 || !CheckedMul(rowBytes, rowsPerStrip, filled) ||
        static_cast<uint64_t>(filled) > stripSize ||
        !FitsAllocation(static_cast<int64_t>(stripSize)))
        return ERROR_NOT_ENOUGH_MEMORY;
    // Zeroed: the strip may be longer than its rows, and the filler leaves the tail alone.
    CheckedBuffer<uint8_t> strip;
    if (!strip.Allocate(static_cast<int64_t>(stripSize)))
        return ERROR_NOT_ENOUGH_MEMORY;

    // Rounds up: 10 rows at 4 per strip give 13 / 4 = 3 strips.
    const uint32_t strips = (static_cast<uint32_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
    CodecProgress steps(progress);
    steps.Begin(static_cast<int32_t>(strips));
    const TiffStripFiller filler = ChooseStripFiller(image);
    int32_t nextRow = 0;
    for (uint32_t n = 0; n < strips; ++n) {
        int32_t rowsFilled = 0;
        if (uint32_t code = filler(strip.data(), &nextRow, &rowsFilled, image, rowBytes,
                                   static_cast<int32_t>(rowsPerStrip)))
            return code;
        // The last strip is also handed over at full size, which is why its missing rows were
        // zeroed.
        if (TIFFWriteEncodedStrip(tiff, n, strip.data(), static_cast<tmsize_t>(stripSize)) < 0)
            return GetTiffFailureCode(tiff);
        // Any code the step returns, a cancel among them, ends the save between two strips.
        if (uint32_t code = steps.Step(static_cast<int32_t>(n + 1)))
            return code;
    }
    // The strip buffer is no longer needed, so its memory is returned before the directories are
    // written.
    strip.Release();

    // Has to come after the last strip and before the flush: the offsets set here belong in the
    // main directory.
    if ((parts & META_TAGS) && record->tags != nullptr)
        if (uint32_t code = AppendSubDirectories(tiff, record))
            return code;
    // Writes the main directory now, while a failure can still be returned; TIFFClose gives no
    // result.
    if (!TIFFFlush(tiff))
        return GetTiffFailureCode(tiff);
    return 0;
}

// The options pointer is untyped and must be null or point to a TiffSaveOptions.
uint32_t WriteTiff(CByteStream* stream, CRasterImage* image, const void* options,
                   CProgressSink* progress) {
    if (stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    TIFF* tiff = nullptr;
    if (uint32_t code = OpenTiffOnStream(&tiff, stream))
        return code;
    uint32_t code =
        WriteTiffPage(tiff, image, static_cast<const TiffSaveOptions*>(options), progress);
    // Closing also deletes the adapter's record, so the error code had to be fetched before. The
    // stream stays open for the caller.
    TIFFClose(tiff);
    return code;
}
