#include "formats/jpeg/JpegCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "core/MemoryPool.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/StreamBytes.h"
#include "formats/jpeg/JpegLibrary.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"

#include <cmath>
#include <cstring>

namespace {

// How the rows libjpeg delivers become the image's rows. A CMYK image holds ink amounts, while
// Adobe's CMYK and YCCK files store their inverse (255 is no ink), which libjpeg passes on as
// stored; libjpeg's own YCCK decoding yields that inverse too.
enum class RowForm {
    Direct,            // libjpeg writes the image's layout: grey, blue-green-red, or inks
    InvertedInks,      // CMYK as stored by Adobe: inverted in place
    InksToBgr,         // CMYK inks through the ink formula into a scratch row
    InvertedInksToBgr, // the same from inverted values (Adobe CMYK, YCCK)
};

struct ReadPlan {
    J_COLOR_SPACE output;
    RowForm form;
};

// The model a file gives when the caller keeps the file's own.
int32_t FileModel(J_COLOR_SPACE space) {
    switch (space) {
    case JCS_GRAYSCALE:
        return PIXEL_GREY;
    case JCS_CMYK:
        return PIXEL_CMYK;
    default:
        return PIXEL_RGB;
    }
}

// False when the model cannot be made from the file's colour space.
bool PlanRows(J_COLOR_SPACE file, bool adobe, int32_t model, ReadPlan* plan) {
    switch (model) {
    case PIXEL_GREY:
        // libjpeg's grey output of a YCbCr file is its luminance.
        *plan = {JCS_GRAYSCALE, RowForm::Direct};
        return file == JCS_GRAYSCALE || file == JCS_YCbCr;
    case PIXEL_RGB:
        if (file == JCS_GRAYSCALE || file == JCS_RGB || file == JCS_YCbCr) {
            // libjpeg-turbo writes blue, green, red itself, straight into the image's row.
            *plan = {JCS_EXT_BGR, RowForm::Direct};
            return true;
        }
        if (file == JCS_CMYK || file == JCS_YCCK) {
            bool inverted = file == JCS_YCCK || adobe;
            *plan = {JCS_CMYK, inverted ? RowForm::InvertedInksToBgr : RowForm::InksToBgr};
            return true;
        }
        *plan = {JCS_EXT_BGR, RowForm::Direct};
        return false;
    case PIXEL_CMYK: {
        bool inverted = file == JCS_YCCK || (file == JCS_CMYK && adobe);
        *plan = {JCS_CMYK, inverted ? RowForm::InvertedInks : RowForm::Direct};
        return file == JCS_CMYK || file == JCS_YCCK;
    }
    default:
        *plan = {JCS_UNKNOWN, RowForm::Direct};
        return false;
    }
}

// red = 255 - (K + (C x (256 - K) >> 8)), green from M and blue from Y likewise; flip 0xFF
// turns inverted values into inks first. For a YCCK file this is the YCCK formula: libjpeg's
// inverted cyan is 255 - r, so the ink is r, and K + 1 = 256 - (255 - K).
void InksToBgr(const uint8_t* cmyk, uint8_t* bgr, int32_t width, uint8_t flip) {
    for (int32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        uint32_t k = cmyk[3] ^ flip;
        uint32_t paper = 256 - k;
        bgr[0] = static_cast<uint8_t>(255 - (k + (((cmyk[2] ^ flip) * paper) >> 8)));
        bgr[1] = static_cast<uint8_t>(255 - (k + (((cmyk[1] ^ flip) * paper) >> 8)));
        bgr[2] = static_cast<uint8_t>(255 - (k + (((cmyk[0] ^ flip) * paper) >> 8)));
    }
}

void InvertBytes(const uint8_t* source, uint8_t* target, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        target[i] = static_cast<uint8_t>(~source[i]);
}

// The resolution a JFIF density means.
void ResolutionOfDensity(int32_t unit, uint32_t x, uint32_t y, int32_t* xResolution,
                         int32_t* yResolution) {
    switch (unit) {
    case 1: // dots per inch
        *xResolution = DpiToFixed(static_cast<int32_t>(x));
        *yResolution = DpiToFixed(static_cast<int32_t>(y));
        break;
    case 2: // dots per centimetre, rounded to whole dots per inch
        *xResolution = DpiToFixed(static_cast<int32_t>(std::lround(x * 2.54f)));
        *yResolution = DpiToFixed(static_cast<int32_t>(std::lround(y * 2.54f)));
        break;
    default: // an aspect ratio only, or nothing
        *xResolution = RESOLUTION_72_DPI;
        *yResolution = RESOLUTION_72_DPI;
        break;
    }
}

void SetResolution(CRasterImage* image, const jpeg_decompress_struct& info) {
    ResolutionOfDensity(info.density_unit, info.X_density, info.Y_density, &image->xResolution,
                        &image->yResolution);
    // Without a JFIF segment libjpeg's values are its own defaults, not the file's.
    image->jfifDensity = JfifDensity{};
    if (info.saw_JFIF_marker && info.density_unit <= 2)
        image->jfifDensity = JfifDensity{info.density_unit, info.X_density, info.Y_density};
}

// The density a save stores: the one the picture was read with while its resolution still says
// what that one said, else the resolution in dots per inch.
void SetDensity(jpeg_compress_struct* info, const CRasterImage* image) {
    const JfifDensity& read = image->jfifDensity;
    if (read.unit >= 0) {
        int32_t x = 0, y = 0;
        ResolutionOfDensity(read.unit, read.x, read.y, &x, &y);
        if (x == image->xResolution && y == image->yResolution) {
            info->density_unit = static_cast<UINT8>(read.unit);
            info->X_density = read.x;
            info->Y_density = read.y;
            return;
        }
    }
    info->density_unit = 1;
    info->X_density =
        static_cast<UINT16>((static_cast<int64_t>(image->xResolution) + 0x8000) >> 16);
    info->Y_density =
        static_cast<UINT16>((static_cast<int64_t>(image->yResolution) + 0x8000) >> 16);
}

uint32_t JpegImageError(const CRasterImage* image) {
    return image->lastError != 0 ? image->lastError : static_cast<uint32_t>(ERR_GENERAL);
}

bool UsesAccurateTransform(const CRasterImage* image) {
    return (image->loadFlags & (LOADFLAG_SUBIMAGE | LOADFLAG_PAGES_IF_NO_INDEX)) != 0;
}

// The eighths libjpeg decodes a reduced load at: 1/8, 1/4 or 1/2, the largest reduction that
// still covers the fit of the full image into the caller's box, else 8 (the full size). At these
// scales the library computes each output pixel from the low frequencies of its block, which on
// photographs stays within 45-50 dB of the full decode followed by an area average; the other
// eighths lose more against that (about 46 dB) and have no SIMD code, so they are not faster.
int ReducedScale(const jpeg_decompress_struct& info, const CRasterImage* image) {
    if (image->fitWidth < 1 || image->fitHeight < 1)
        return 8;
    // scale / 8 >= min(fitWidth / width, fitHeight / height), in integers.
    for (int64_t scale : {1, 2, 4}) {
        if (scale * info.image_width >= 8 * int64_t{image->fitWidth} ||
            scale * info.image_height >= 8 * int64_t{image->fitHeight})
            return static_cast<int>(scale);
    }
    return 8;
}

// Whether the entropy-coded data behind the header can hold the blocks the frame announces at
// the coding's densest: 0, or the code that refuses the file. libjpeg pads whatever data is
// missing with empty blocks and goes on, so a few hundred bytes that claim 20000 x 20000 pixels
// would have it make (and for a progressive file zero and walk, scan after scan) gigabytes of
// coefficients before anything noticed the end of the data.
[[nodiscard]] uint32_t CheckJpegDataHoldsBlocks(JpegDecoder* decoder) {
    const jpeg_decompress_struct& info = decoder->info;
    // The arithmetic coder codes a block that repeats its neighbours in a small fraction of a
    // bit: no count of bytes bounds its pictures.
    if (info.arith_code)
        return 0;
    auto blocksOf = [](const jpeg_component_info* component) {
        return PictureUnits(component->width_in_blocks, component->height_in_blocks);
    };
    int64_t blocks = 0;
    DensestCoding coding = kJpegDensest;
    if (info.progressive_mode) {
        // Every component's DC values come before its other coefficients, so the file's first
        // scan is a first DC scan; one that is not could code its blocks in end-of-band runs
        // of 32767 and escape any bound.
        if (info.Ss != 0 || info.Ah != 0)
            return ERR_JPEG_BAD_PROGRESSION;
        for (int i = 0; i < info.comps_in_scan; ++i)
            blocks += blocksOf(info.cur_comp_info[i]);
        coding = kJpegFirstDcScanDensest;
    } else {
        // A sequential file codes every block of every component, in one scan or in several.
        for (int i = 0; i < info.num_components; ++i)
            blocks += blocksOf(&info.comp_info[i]);
    }
    const int64_t left = JpegBytesLeft(decoder);
    if (left < 0)
        return 0;
    return DataCanHold(left, PictureUnits(blocks, kJpegBlockUnits), coding)
               ? 0
               : ERR_JPEG_TOO_LITTLE_DATA;
}

[[nodiscard]] uint32_t DecodeJpeg(JpegDecoder* decoder, CRasterImage* image, CProgressSink* sink) {
    if (uint32_t result = ReadJpegHeader(decoder))
        return result;
    jpeg_decompress_struct& info = decoder->info;

    image->sourceBitsPerPixel = info.num_components * 8;
    if (image->pixelFormat == PIXEL_ANY)
        image->pixelFormat = FileModel(info.jpeg_color_space);
    SetResolution(image, info);
    image->hasAlpha = 0;
    image->bitsPerChannel = 8;
    ReadPlan plan;
    bool possible =
        PlanRows(info.jpeg_color_space, info.saw_Adobe_marker != 0, image->pixelFormat, &plan);
    info.out_color_space = plan.output;
    info.dct_method = UsesAccurateTransform(image) ? JDCT_ISLOW : JDCT_IFAST;
    if (const int scale = ReducedScale(info, image); scale < 8) {
        info.scale_num = static_cast<unsigned int>(scale);
        info.scale_denom = 8;
    }
    if (!possible)
        return ERR_JPEG_CONVERSION;
    // Refused before libjpeg sizes its buffers for the image, which for a progressive file
    // means buffers for every coefficient of it.
    if (info.image_width > static_cast<JDIMENSION>(MAX_IMAGE_SIDE) ||
        info.image_height > static_cast<JDIMENSION>(MAX_IMAGE_SIDE))
        return ERR_BAD_IMAGE_SIZE;
    if (uint32_t result = CheckJpegDataHoldsBlocks(decoder))
        return result;

    // The progress begins before the library starts: a progressive file is decoded inside
    // the start, where only the library's hook can hear a cancel.
    if (uint32_t result = CalcJpegOutputSize(decoder))
        return result;
    CodecProgress progress(sink);
    progress.Begin(static_cast<int32_t>(info.output_height));
    decoder->monitor.progress = &progress;
    const uint32_t started = StartJpegDecoder(decoder);
    // The rows step the progress themselves.
    decoder->monitor.progress = nullptr;
    if (started != 0)
        return started;
    const int32_t width = static_cast<int32_t>(info.output_width);
    const int32_t height = static_cast<int32_t>(info.output_height);
    // Every row is decoded whole before anything reads the image; the rows not reached when
    // the decode stops early are zeroed on the way out.
    if (!image->CreateForFill(width, height))
        return JpegImageError(image);
    int32_t rowsDone = 0;
    ScopeGuard clearRest([&] { ClearRowsFrom(image, rowsDone); });

    MemoryPool scratch;
    InitMemoryPool(&scratch, 1);
    ScopeGuard freeScratch([&] { FreeMemoryPool(&scratch); });
    uint8_t* cmykRow = nullptr;
    if (plan.form == RowForm::InksToBgr || plan.form == RowForm::InvertedInksToBgr) {
        int64_t bytes;
        if (!CheckedMul(width, 4, bytes) ||
            (cmykRow = static_cast<uint8_t*>(PoolAlloc(&scratch, bytes))) == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
    }

    const int32_t pixelBytes = std::min(width * image->GetChannelCount(), image->rowBytes);
    uint32_t result = 0;
    while (rowsDone < height) {
        uint8_t* row = LockRowForWrite(image, rowsDone);
        if (row == nullptr) {
            result = JpegImageError(image);
            break;
        }
        result = ReadJpegRow(decoder, cmykRow != nullptr ? cmykRow : row);
        if (result != 0)
            break;
        // The bytes past the pixels pad the row; the memory may still hold an earlier image.
        std::memset(row + pixelBytes, 0, static_cast<size_t>(image->rowBytes - pixelBytes));
        switch (plan.form) {
        case RowForm::Direct:
            break;
        case RowForm::InvertedInks:
            InvertBytes(row, row, static_cast<size_t>(width) * 4);
            break;
        case RowForm::InksToBgr:
            InksToBgr(cmykRow, row, width, 0);
            break;
        case RowForm::InvertedInksToBgr:
            InksToBgr(cmykRow, row, width, 0xFF);
            break;
        }
        image->dirty = 1;
        ++rowsDone;
        if ((result = progress.Step(rowsDone)) != 0)
            break;
    }
    return result;
}

// Writes the segments that the mask asks for and the record holds, behind the header markers.
// A segment that fails after bytes reached the stream spoils the file, and its code ends the
// save; one refused before anything was written (too long for a segment) is left out, and the
// first such code is kept in *skipped.
[[nodiscard]] uint32_t WriteMetadataSegments(CByteStream* stream, MetadataRecord* record,
                                             uint32_t mask, uint32_t* skipped) {
    CMemoryByteStream scratch;
    if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        return scratch.error != 0 ? scratch.error : static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY);
    const uint32_t held = record->partsPresent;
    for (uint32_t part : {META_TAGS, META_XMP, META_IPTC}) {
        if (!(mask & part) || !(held & part))
            continue;
        const int64_t before = stream->Tell();
        uint32_t code;
        if (part == META_TAGS) {
            code = WriteExifSegment(stream, &scratch, record);
            // The Photoshop segment builds its resources in the same scratch stream.
            if (code == 0 && (!scratch.Seek(0, 0) || !scratch.Truncate()))
                code = StreamError(&scratch, ERROR_NOT_ENOUGH_MEMORY);
        } else if (part == META_XMP) {
            code = WriteXmpSegment(stream, record->xmp, record->xmpLength);
        } else {
            code = WritePhotoshopSegment(stream, &scratch, record);
        }
        if (code == 0)
            continue;
        if (stream->Tell() != before)
            return code;
        if (*skipped == 0)
            *skipped = code;
    }
    return 0;
}

struct WriteLayout {
    J_COLOR_SPACE input;
    int components;
};

[[nodiscard]] uint32_t EncodeJpeg(JpegEncoder* encoder, CRasterImage* image,
                                  const WriteLayout& layout, const JpegSaveOptions& settings,
                                  CProgressSink* sink) {
    jpeg_compress_struct& info = encoder->info;
    info.image_width = static_cast<JDIMENSION>(image->width);
    info.image_height = static_cast<JDIMENSION>(image->rowCount);
    info.input_components = layout.components;
    info.in_color_space = layout.input;
    if (uint32_t result = SetJpegDefaults(encoder, settings.quality))
        return result;
    SetDensity(&info, image);
    info.dct_method = UsesAccurateTransform(image) ? JDCT_ISLOW : JDCT_IFAST;
    if (settings.progressive != 0) {
        if (uint32_t result = SetJpegProgressive(encoder))
            return result;
    }
    if (uint32_t result = StartJpegEncoder(encoder))
        return result;

    uint32_t skipped = 0;
    if (settings.metadataMask != 0 && image->metadata != nullptr) {
        // The segment writers write to the stream themselves, behind the SOI and JFIF or Adobe
        // markers that starting the compressor emitted into the stream's buffer.
        ReleaseJpegOutput(encoder);
        if (uint32_t result = WriteMetadataSegments(encoder->destination.stream, image->metadata,
                                                    settings.metadataMask, &skipped)) {
            AbortJpegEncoder(encoder);
            return result;
        }
        if (uint32_t result = ResumeJpegOutput(encoder))
            return result;
    }

    const int32_t width = image->width;
    const int32_t height = image->rowCount;
    MemoryPool scratch;
    InitMemoryPool(&scratch, 1);
    ScopeGuard freeScratch([&] { FreeMemoryPool(&scratch); });
    uint8_t* storedRow = nullptr;
    if (image->pixelFormat == PIXEL_CMYK) {
        int64_t bytes;
        if (!CheckedMul(width, 4, bytes) ||
            (storedRow = static_cast<uint8_t*>(PoolAlloc(&scratch, bytes))) == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    CodecProgress progress(sink);
    progress.Begin(height);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* pixels = LockRowForRead(image, row);
        if (pixels == nullptr)
            return JpegImageError(image);
        if (storedRow != nullptr) {
            // libjpeg marks every CMYK file as Adobe's, which stores inverted inks.
            InvertBytes(pixels, storedRow, static_cast<size_t>(width) * 4);
            pixels = storedRow;
        }
        if (uint32_t result = WriteJpegRow(encoder, pixels))
            return result;
        if (uint32_t result = progress.Step(row + 1))
            return result;
    }
    // A progressive file is encoded here, scan after scan, with no row to step at.
    encoder->monitor.progress = &progress;
    const uint32_t finished = FinishJpegEncoder(encoder);
    encoder->monitor.progress = nullptr;
    if (finished != 0)
        return finished;
    return skipped;
}

} // namespace

uint32_t LoadJpegImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    image->pageCount = 1;
    image->pageIndex = 0;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES)
        return 0;
    JpegDecoder decoder;
    uint32_t result = CreateJpegDecoder(&decoder, stream);
    if (result == 0) {
        result = DecodeJpeg(&decoder, image, progress);
        // Its result is of no interest: it only reads on to the end marker. After a failure of
        // the library itself it declines, since libjpeg then allows nothing but destroying.
        (void)FinishJpegDecoder(&decoder);
    }
    DestroyJpegDecoder(&decoder);
    return result;
}

uint32_t ReadJpegImageSize(CByteStream* stream, int32_t* width, int32_t* height) {
    if (stream == nullptr || width == nullptr || height == nullptr)
        return ERROR_INVALID_PARAMETER;
    JpegDecoder decoder;
    uint32_t result = CreateJpegDecoder(&decoder, stream);
    if (result == 0)
        result = ReadJpegHeader(&decoder);
    if (result == 0) {
        *width = static_cast<int32_t>(decoder.info.image_width);
        *height = static_cast<int32_t>(decoder.info.image_height);
    }
    DestroyJpegDecoder(&decoder);
    return result;
}

uint32_t SaveJpegImage(CByteStream* stream, CRasterImage* image, const void* options,
                       CProgressSink* progress) {
    if (stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    WriteLayout layout;
    switch (image->pixelFormat) {
    case PIXEL_GREY:
        layout = {JCS_GRAYSCALE, 1};
        break;
    case PIXEL_RGB:
        // libjpeg-turbo reads blue, green, red itself, straight from the image's row.
        layout = {JCS_EXT_BGR, 3};
        break;
    case PIXEL_CMYK:
        layout = {JCS_CMYK, 4};
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    if (image->bitsPerChannel != 8 || image->hasAlpha)
        return ERR_UNSUPPORTED;
    const JpegSaveOptions settings = options != nullptr
                                         ? *static_cast<const JpegSaveOptions*>(options)
                                         : kDefaultJpegSaveOptions;

    JpegEncoder encoder;
    uint32_t result = CreateJpegEncoder(&encoder, stream);
    if (result == 0)
        result = EncodeJpeg(&encoder, image, layout, settings, progress);
    // An unfinished file (a failed row, a cancel) is abandoned here.
    DestroyJpegEncoder(&encoder);
    return result;
}
