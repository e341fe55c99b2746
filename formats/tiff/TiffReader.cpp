#include "formats/tiff/TiffReader.h"

#include "core/AppServices.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/MemoryPool.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/ReducedDecode.h"
#include "formats/StreamBytes.h"
#include "formats/ZlibSupport.h"
#include "formats/raw/CameraRaw.h"
#include "formats/tiff/TiffRowConverter.h"
#include "formats/tiff/TiffStream.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kPhotometricLogL = 32844;
constexpr uint16_t kPhotometricLogLuv = 32845;
constexpr uint16_t kCompressionSgiLog = 34676;
constexpr uint16_t kCompressionSgiLog24 = 34677;
constexpr uint32_t kTagSgiLogDataFormat = 65560;
constexpr int kSgiLogDataFormat8Bit = 3;
constexpr int32_t kMaxPlanesRead = 8;

bool IsCcittCompression(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

// The page's sample layout and what it becomes, decided before anything is created.
struct PageFormat {
    TiffConverterChoice choice;
    TiffConvertParams params;
    uint16_t sourceBits; // BitsPerSample as stored, for sourceBitsPerPixel
    int32_t planesRead;  // planes decoded per block with separate planes
};

int32_t AlphaModeOf(uint16_t samplesPerPixel, uint16_t extraCount, const uint16_t* extraValues) {
    if (extraCount != 1 || extraValues == nullptr)
        return TIFF_ALPHA_NONE;
    switch (extraValues[0]) {
    case EXTRASAMPLE_ASSOCALPHA:
        return TIFF_ALPHA_ASSOCIATED;
    case EXTRASAMPLE_UNASSALPHA:
        return TIFF_ALPHA_UNASSOCIATED;
    case EXTRASAMPLE_UNSPECIFIED:
        return samplesPerPixel == 4 ? TIFF_ALPHA_UNASSOCIATED : TIFF_ALPHA_NONE;
    default:
        return TIFF_ALPHA_NONE;
    }
}

// Reads the directory's sample description and chooses the delivered format: 0 or
// ERR_UNSUPPORTED.
[[nodiscard]] uint32_t ChoosePageFormat(TIFF* tiff, const CRasterImage* request, PageFormat& page) {
    uint16_t samplesPerPixel = 1, bits = 1, extraCount = 0, compression = COMPRESSION_NONE;
    uint16_t planarConfig = PLANARCONFIG_CONTIG, photometric = 0;
    uint16_t* extraValues = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraValues);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    const bool planar = planarConfig == PLANARCONFIG_SEPARATE;
    const int32_t colourChannels = static_cast<int32_t>(samplesPerPixel) - extraCount;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        switch (colourChannels) {
        case 1:
            photometric =
                IsCcittCompression(compression) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
            break;
        case 3:
            photometric = PHOTOMETRIC_RGB;
            break;
        case 4:
            photometric = PHOTOMETRIC_SEPARATED;
            break;
        default:
            return ERR_UNSUPPORTED;
        }
    }

    const bool rgbAsked = request->pixelFormat == PIXEL_RGB;
    const bool alphaAsked = request->hasAlpha != 0;
    const int32_t alphaMode = AlphaModeOf(samplesPerPixel, extraCount, extraValues);
    const bool contiguousMulti = !planar && samplesPerPixel > 1;
    TiffConverterChoice& c = page.choice;
    c = {};
    c.bits = bits;
    c.planar = planar;
    c.outputBits = bits == 16 && request->bitsPerChannel == 16 ? 16 : 8;
    page.sourceBits = bits;
    page.params = {};
    page.params.samplesPerPixel = samplesPerPixel;
    page.params.extraSamples = extraCount;
    page.params.alphaMode = alphaMode;
    int32_t channelsUsed = 1;

    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
            colourChannels < 1 || (contiguousMulti && bits < 8))
            return ERR_UNSUPPORTED;
        c.family = TIFF_FAMILY_GREY;
        c.pixelFormat = rgbAsked ? PIXEL_RGB : PIXEL_GREY;
        c.outputAlpha = alphaAsked && bits >= 8 && alphaMode != TIFF_ALPHA_NONE;
        page.params.invert = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        if ((bits != 8 && bits != 16) || colourChannels < 3)
            return ERR_UNSUPPORTED;
        c.family = TIFF_FAMILY_RGB;
        c.pixelFormat = PIXEL_RGB;
        c.outputAlpha = alphaAsked && alphaMode != TIFF_ALPHA_NONE;
        channelsUsed = 3;
        break;
    case PHOTOMETRIC_PALETTE:
        if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || colourChannels < 1 ||
            (contiguousMulti && bits < 8))
            return ERR_UNSUPPORTED;
        c.family = TIFF_FAMILY_PALETTE;
        c.pixelFormat = rgbAsked ? PIXEL_RGB : PIXEL_PALETTE;
        c.outputBits = 8;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        if ((bits != 8 && bits != 16) || colourChannels < 4 || inkSet != INKSET_CMYK)
            return ERR_UNSUPPORTED;
        c.family = TIFF_FAMILY_CMYK;
        c.pixelFormat = rgbAsked ? PIXEL_RGB : PIXEL_CMYK;
        channelsUsed = 4;
        break;
    }
    case kPhotometricLogL:
    case kPhotometricLogLuv: {
        const bool luv = photometric == kPhotometricLogLuv;
        if (luv ? (planar ||
                   (compression != kCompressionSgiLog && compression != kCompressionSgiLog24))
                : compression != kCompressionSgiLog)
            return ERR_UNSUPPORTED;
        if (TIFFSetField(tiff, kTagSgiLogDataFormat, kSgiLogDataFormat8Bit) != 1)
            return ERR_UNSUPPORTED;
        // The codec now delivers 8-bit samples: one of luminance, or red, green and blue.
        uint16_t decodedBits = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &decodedBits);
        if (decodedBits != 8 || (luv && samplesPerPixel != 3))
            return ERR_UNSUPPORTED;
        c.bits = 8;
        c.outputBits = 8;
        c.family = luv ? TIFF_FAMILY_RGB : TIFF_FAMILY_GREY;
        c.pixelFormat = luv || rgbAsked ? PIXEL_RGB : PIXEL_GREY;
        page.params.alphaMode = TIFF_ALPHA_NONE;
        page.params.extraSamples = 0;
        channelsUsed = luv ? 3 : 1;
        break;
    }
    default:
        return ERR_UNSUPPORTED;
    }
    c.associated = c.outputAlpha && page.params.alphaMode == TIFF_ALPHA_ASSOCIATED;
    // With separate planes only the planes the converter reads are decoded; alpha is the first
    // extra one, behind every colour plane.
    page.planesRead = !planar ? 1 : c.outputAlpha ? colourChannels + 1 : channelsUsed;
    if (page.planesRead > kMaxPlanesRead)
        return ERR_UNSUPPORTED;
    page.params.converter = ChooseTiffRowConverter(c);
    return page.params.converter != nullptr ? 0 : ERR_UNSUPPORTED;
}

// The palette of a palette file: 2^bits entries; 16-bit colour map values give their high byte
// unless every value is below 256, as writers that store 8-bit values leave them.
[[nodiscard]] uint32_t BuildPalette(TIFF* tiff, int32_t bits, RGBQUAD* palette) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr ||
        green == nullptr || blue == nullptr)
        return ERR_TIFF_LAYOUT;
    const int32_t entries = 1 << bits;
    bool wide = false;
    for (int32_t i = 0; i < entries; ++i)
        wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    const int shift = wide ? 8 : 0;
    for (int32_t i = 0; i < entries; ++i) {
        palette[i].rgbBlue = static_cast<uint8_t>(blue[i] >> shift);
        palette[i].rgbGreen = static_cast<uint8_t>(green[i] >> shift);
        palette[i].rgbRed = static_cast<uint8_t>(red[i] >> shift);
        palette[i].rgbReserved = 0;
    }
    return 0;
}

// The densest the compression codes blocks whose rows are rowBytes long; none ({0, 0}) where no
// bound is known here (the codings whose densest form is their library's business: LZMA,
// Zstandard, the SGI Log codings and the rest).
DensestCoding DensestTiffCoding(uint16_t compression, int64_t rowBytes) {
    switch (compression) {
    case COMPRESSION_NONE:
        return kStoredBytes;
    case COMPRESSION_PACKBITS:
        return kPackBitsDensest;
    case COMPRESSION_LZW:
        return kTiffLzwDensest;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return kDeflateDensest;
    case COMPRESSION_JPEG:
        return kJpegDensest;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW:
        // A row that repeats the one above it codes in one bit.
        return {rowBytes * 8, 1};
    default:
        return {0, 0};
    }
}

// The blocks a page reads, against the file: a block whose data runs past the file's end, or
// an uncompressed one shorter than its rows, gives ERR_TIFF_TRUNCATED; one whose coded bytes
// cannot hold its rows even at the compression's densest ERR_BAD_IMAGE_SIZE. Asked before the
// page's image is made, so that a directory that lies about its size costs no pixel buffer and no
// decoding. 0 or the code.
struct PageBlocks {
    bool tiled;
    uint32_t across, down, perPlane;
    int32_t planesRead;
    uint32_t blockHeight, length;
    int64_t rowBytes; // of a block's row in one plane read
};

[[nodiscard]] uint32_t CheckBlockData(TIFF* tiff, const PageBlocks& blocks) {
    const int64_t fileLength = GetTiffStream(tiff)->GetLength64();
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const DensestCoding densest = DensestTiffCoding(compression, blocks.rowBytes);
    for (int32_t p = 0; p < blocks.planesRead; ++p) {
        for (uint32_t down = 0; down < blocks.down; ++down) {
            const uint32_t rows =
                blocks.tiled
                    ? blocks.blockHeight
                    : std::min(blocks.blockHeight, blocks.length - down * blocks.blockHeight);
            const int64_t decoded = blocks.rowBytes * rows;
            for (uint32_t across = 0; across < blocks.across; ++across) {
                const uint32_t number =
                    down * blocks.across + across + static_cast<uint32_t>(p) * blocks.perPlane;
                const uint64_t offset = TIFFGetStrileOffset(tiff, number);
                const uint64_t bytes = TIFFGetStrileByteCount(tiff, number);
                if (offset > static_cast<uint64_t>(fileLength) ||
                    bytes > static_cast<uint64_t>(fileLength) - offset)
                    return ERR_TIFF_TRUNCATED;
                // Rows stored as they are and fewer bytes than they take: the data ended.
                if (densest.units > 0 &&
                    !DataCanHold(static_cast<int64_t>(bytes), decoded, densest))
                    return compression == COMPRESSION_NONE ? ERR_TIFF_TRUNCATED
                                                           : ERR_BAD_IMAGE_SIZE;
            }
        }
    }
    return 0;
}

// Strips larger than this are read a row at a time (where the compression decodes by rows).
constexpr int64_t kTiffStripByRowsBytes = 1 << 20;

bool ReadsStripByRows(TIFF* tiff, bool tiled, bool planar, uint32_t rowsPerStrip,
                      int64_t stripBytes) {
    if (tiled || planar || rowsPerStrip < 2 || stripBytes <= kTiffStripByRowsBytes)
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // The schemes whose libtiff codecs decode any number of rows from where they stopped; the
    // others (JPEG, the fax codes) keep their strips whole.
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        return true;
    default:
        return false;
    }
}

// The rows of one strip through TIFFReadScanline, each handed to deliverRow as it comes.
template <typename DeliverRow>
[[nodiscard]] uint32_t ReadStripRows(TIFF* tiff, uint32_t top, uint32_t rows, uint8_t* buffer,
                                     DeliverRow deliverRow) {
    const uint8_t* planes[kMaxPlanesRead] = {buffer};
    for (uint32_t r = 0; r < rows; ++r) {
        if (TIFFReadScanline(tiff, buffer, top + r, 0) < 0)
            return GetTiffFailureCode(tiff);
        if (uint32_t code = deliverRow(top + r, 0, planes))
            return code;
    }
    return 0;
}

} // namespace

uint32_t ReadTiffPage(CRasterImage* image, TIFF* tiff, CProgressSink* progress) {
    PageFormat page;
    if (uint32_t code = ChoosePageFormat(tiff, image, page))
        return code;
    const TiffConverterChoice& choice = page.choice;

    uint32_t width = 0, length = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length))
        return ERR_TIFF_LAYOUT;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    uint32_t blockWidth = 0, blockHeight = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blockHeight);
    } else {
        uint32_t rowsPerStrip = 0xFFFFFFFFu;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        blockWidth = width;
        // A strip never holds more rows than the image, whatever RowsPerStrip claims.
        blockHeight = std::min(rowsPerStrip, length);
    }
    if (width == 0 || length == 0 || blockWidth == 0 || blockHeight == 0 ||
        blockWidth > INT32_MAX || blockHeight > INT32_MAX)
        return ERR_TIFF_LAYOUT;

    // Buffer sizes come from libtiff's own 64-bit arithmetic; the row stride the converters
    // walk must stay inside them.
    const int64_t samplesPerBlockPixel = choice.planar ? 1 : page.params.samplesPerPixel;
    int64_t rowBits, blockRowBytes, planeRowsBytes;
    if (!CheckedMul(blockWidth, choice.bits, rowBits) ||
        !CheckedMul(rowBits, samplesPerBlockPixel, rowBits) || !CheckedAdd(rowBits, 7, rowBits))
        return ERR_TIFF_LAYOUT;
    blockRowBytes = rowBits / 8;
    if (!CheckedMul(blockRowBytes, blockHeight, planeRowsBytes))
        return ERR_TIFF_LAYOUT;
    const uint64_t libtiffPlaneBytes =
        tiled ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, blockHeight);
    if (libtiffPlaneBytes == 0 || libtiffPlaneBytes > static_cast<uint64_t>(INT64_MAX) ||
        static_cast<int64_t>(libtiffPlaneBytes) < planeRowsBytes)
        return ERR_TIFF_LAYOUT;
    const int64_t planeBytes = static_cast<int64_t>(libtiffPlaneBytes);
    // A large strip is read a row at a time, so that the progress (and a cancel) is heard
    // inside it and the strip never stands whole in memory: a file of one strip would
    // otherwise decode all of its picture before the first step.
    const bool byRows = ReadsStripByRows(tiff, tiled, choice.planar, blockHeight, planeBytes);
    int64_t bufferBytes;
    if (byRows)
        bufferBytes = blockRowBytes;
    else if (!CheckedMul(planeBytes, page.planesRead, bufferBytes))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!FitsAllocation(bufferBytes) || bufferBytes > TIFF_MAX_BLOCK_BYTES)
        return ERROR_NOT_ENOUGH_MEMORY;

    RGBQUAD palette[256];
    if (choice.family == TIFF_FAMILY_PALETTE) {
        if (uint32_t code = BuildPalette(tiff, choice.bits, palette))
            return code;
        page.params.palette = palette;
    }

    const uint32_t blocksAcross = tiled ? (width + blockWidth - 1) / blockWidth : 1;
    const uint32_t blocksDown = (length + blockHeight - 1) / blockHeight;
    const uint64_t blockNumbers = uint64_t(blocksAcross) * blocksDown * page.planesRead;
    if (blockNumbers > UINT32_MAX)
        return ERR_TIFF_LAYOUT;
    const uint32_t blocksPerPlane = blocksAcross * blocksDown;
    // A size no image may have says so before the data is weighed against it.
    if (width > MAX_IMAGE_SIDE || length > MAX_IMAGE_SIDE)
        return ERR_BAD_IMAGE_SIZE;
    if (uint32_t code = CheckBlockData(tiff, {tiled, blocksAcross, blocksDown, blocksPerPlane,
                                              page.planesRead, blockHeight, length, blockRowBytes}))
        return code;

    image->pixelFormat = choice.pixelFormat;
    image->sourceBitsPerPixel = page.sourceBits * page.params.samplesPerPixel;
    image->bitsPerChannel = choice.outputBits;
    image->hasAlpha = choice.outputAlpha;
    if (choice.pixelFormat == PIXEL_PALETTE && !image->SetPalette(palette, 1 << choice.bits))
        return image->lastError;
    if (!image->Create(static_cast<int32_t>(width), static_cast<int32_t>(length)))
        return image->lastError;

    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    ScopeGuard freePool([&] { FreeMemoryPool(&pool); });
    auto* buffer = static_cast<uint8_t*>(PoolAlloc(&pool, bufferBytes));
    if (buffer == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;

    CodecProgress steps(progress);
    steps.Begin(
        static_cast<int32_t>(std::min<uint64_t>(uint64_t(blocksAcross) * length, INT32_MAX)));
    SetTiffReadProgress(tiff, &steps);
    ScopeGuard stopStepping([&] { SetTiffReadProgress(tiff, nullptr); });

    // A reduced decode takes the rows of a block as pieces: a band of tiles may be taller than
    // any window of rows, and each piece then costs its own pixels alone.
    auto* reducing = dynamic_cast<CReducingImage*>(image);
    uint8_t* pieceRow = nullptr;
    if (reducing != nullptr &&
        (pieceRow = static_cast<uint8_t*>(PoolAlloc(&pool, image->rowBytes))) == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t lockFlags = ROWLOCK_WRITE | (blockWidth >= width ? 0 : ROWLOCK_LOAD);
    auto deliverRow = [&](uint32_t y, uint32_t left, const uint8_t* const* planes) -> uint32_t {
        const int32_t count = static_cast<int32_t>(std::min(blockWidth, width - left));
        const auto column = static_cast<int32_t>(left);
        if (reducing != nullptr) {
            page.params.converter(pieceRow, column, count, planes, &page.params, choice.planar);
            reducing->FoldColumns(static_cast<int32_t>(y), pieceRow, column, count);
        } else {
            int32_t rowCount = 1;
            uint8_t** entry = image->LockRows(static_cast<int32_t>(y), &rowCount, lockFlags);
            if (entry == nullptr)
                return image->lastError;
            page.params.converter(*entry, column, count, planes, &page.params, choice.planar);
            image->dirty = 1;
        }
        return steps.Step(0);
    };

    const uint8_t* planes[kMaxPlanesRead] = {};
    uint32_t code = 0;
    for (uint32_t down = 0; down < blocksDown && code == 0; ++down) {
        const uint32_t top = down * blockHeight;
        const uint32_t rows = std::min(blockHeight, length - top);
        for (uint32_t across = 0; across < blocksAcross && code == 0; ++across) {
            const uint32_t block = down * blocksAcross + across;
            if (byRows) {
                code = ReadStripRows(tiff, top, rows, buffer, deliverRow);
                break;
            }
            for (int32_t p = 0; p < page.planesRead; ++p) {
                uint8_t* target = buffer + p * planeBytes;
                const uint32_t number = block + static_cast<uint32_t>(p) * blocksPerPlane;
                tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, number, target, planeBytes)
                                     : TIFFReadEncodedStrip(tiff, number, target, planeBytes);
                if (got < 0) {
                    code = GetTiffFailureCode(tiff);
                    break;
                }
                // Whatever a codec left undecoded must not carry the previous block's pixels.
                if (got < planeBytes)
                    std::memset(target + got, 0, static_cast<size_t>(planeBytes - got));
            }
            if (code != 0)
                break;
            const uint32_t left = across * blockWidth;
            for (uint32_t r = 0; r < rows && code == 0; ++r) {
                for (int32_t p = 0; p < page.planesRead; ++p)
                    planes[p] = buffer + p * planeBytes + static_cast<int64_t>(r) * blockRowBytes;
                code = deliverRow(top + r, left, planes);
            }
        }
    }
    // Data that ends early is a failure: the rows it did not reach would pass for the picture.
    return code;
}

uint32_t ReadTiff(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;

    // Many camera RAW files are TIFF structures: the RAW loader sees every stream first.
    const int64_t start = stream->Tell();
    const int32_t pixelFormat = image->pixelFormat;
    const int32_t hasAlpha = image->hasAlpha;
    const int32_t bitsPerChannel = image->bitsPerChannel;
    const int32_t pageIndex = image->pageIndex;
    uint32_t code = LoadCameraRawImage(image, stream, progress);
    // A cancel inside the RAW decoder is the user's cancel too: the file is not then read a
    // second way.
    if (code == 0 || code == ERR_CANCELLED || code == ERR_READ_CANCELLED) {
        image->rawDecoded = 1;
        return code == ERR_READ_CANCELLED ? ERR_CANCELLED : code;
    }
    image->pixelFormat = pixelFormat;
    image->hasAlpha = hasAlpha;
    image->bitsPerChannel = bitsPerChannel;
    image->pageIndex = pageIndex;
    if (!stream->Seek(start, 0))
        return stream->error;

    TIFF* tiff = nullptr;
    ScopeGuard closeTiff([&] {
        if (tiff != nullptr)
            TIFFClose(tiff);
    });
    code = OpenTiffOnStream(&tiff, stream);
    if (tiff == nullptr)
        return code != 0 ? code : ERR_UNSUPPORTED;

    const tdir_t count = TIFFNumberOfDirectories(tiff);
    if (count == 0)
        return ERR_UNSUPPORTED;
    const int32_t pageCount = static_cast<int32_t>(std::min<tdir_t>(count, INT32_MAX));
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = pageCount;
        return 0;
    }

    const bool allPages =
        ((image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch()) ||
        ((image->loadFlags & LOADFLAG_PAGES_IF_NO_INDEX) && image->pageIndex == -1);
    int32_t first = 0, last = 0;
    if (allPages) {
        last = pageCount - 1;
    } else {
        first = image->pageIndex >= 0 && image->pageIndex < pageCount ? image->pageIndex : 0;
        last = first;
    }
    if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(first)))
        return ERR_TIFF_FAILED;

    const int32_t loadFlags = image->loadFlags;
    for (int32_t directory = first; directory <= last; ++directory) {
        CRasterImage* page = image;
        if (directory != first) {
            page = image->NewPage(1);
            if (page == nullptr)
                break;
            page->loadFlags = loadFlags;
            page->hasAlpha = hasAlpha;
            page->bitsPerChannel = bitsPerChannel;
            page->pixelFormat = pixelFormat;
        }
        page->pageIndex = directory;
        page->pageCount = pageCount;
        code = ReadTiffPage(page, tiff, progress);
        if (code != 0) {
            if (page == image)
                return code;
            image->RemovePage(page);
            return code == ERR_CANCELLED ? ERR_CANCELLED : 0;
        }
        if (progress != nullptr)
            progress->End();
        if (page != image)
            (void)page->SwapOut(); // a page that cannot go out stays whole in memory
        if (directory < last && !TIFFReadDirectory(tiff))
            break;
    }
    return 0;
}
