/*
 * Joins the FileType codes to the functions that load and save each image format. GetFormatEntry
 * puts an entry together from a constant table and two arrays of atomics, which the user-interface
 * layer fills through SetSaveOptionsHandler and SetFormatLoader. The CanSave functions are the
 * writers' admission rules: they only look at the image, and a caller asks them before it calls
 * Save.
 */
#include "formats/FormatRegistry.h"

#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/bmp/BmpCodec.h"
#include "formats/cut/CutCodec.h"
#include "formats/dds/DdsReader.h"
#include "formats/gif/GifCodec.h"
#include "formats/ico/AniCursor.h"
#include "formats/ico/IconReader.h"
#include "formats/iff/IffCodec.h"
#include "formats/jp2/Jpeg2000Codec.h"
#include "formats/jpeg/JpegCodec.h"
#include "formats/msp/MspCodec.h"
#include "formats/pcd/PcdCodec.h"
#include "formats/pcx/PcxCodec.h"
#include "formats/pic/PicCodec.h"
#include "formats/pix/PixCodec.h"
#include "formats/png/PngCodec.h"
#include "formats/pnm/PnmCodec.h"
#include "formats/psd/AbrReader.h"
#include "formats/psd/PsdReader.h"
#include "formats/psp/PspReader.h"
#include "formats/raw/CameraRaw.h"
#include "formats/rle/UtahRleCodec.h"
#include "formats/sgi/SgiCodec.h"
#include "formats/sun/SunRasterCodec.h"
#include "formats/tga/TgaCodec.h"
#include "formats/tiff/TiffReader.h"
#include "formats/tiff/TiffWriter.h"
#include "formats/wbmp/WbmpCodec.h"
#include "formats/xbm/XbmCodec.h"
#include "formats/xpm/XpmCodec.h"

#include <atomic>

namespace {

// Load, Save and CanSave of each row; the save-options column is kept apart because the
// user-interface layer fills it. A row the program has no reader for (the reserved rows) loads
// nothing, saves nothing and says so: LoadUnsupportedImage, a null Save and CanSaveNothing. The
// metafile row's reader draws with the user interface's GDI, which sets its Load at start-up.
struct CodecRow {
    LoadImageFn Load;
    SaveImageFn Save;
    CanSaveImageFn CanSave;
};

// The position in the table is the key: row n serves FileType code n, so rows cannot be reordered
// or removed without changing the codes, and unused codes keep a reserved row. Some functions
// serve two formats: PCX goes by the BMP rule, WBMP by the MSP rule, and JP2 and J2K share one
// writer.
const CodecRow kFormatRegistry[FORMAT_REGISTRY_ROWS] = {
    /* 0 BMP */ {LoadBmpImage, SaveBmpImage, CanSaveBmpImage},
    /* 1 metafile */ {LoadUnsupportedImage, nullptr, CanSaveNothing},
    /* 2 GIF */ {LoadGifImage, SaveGifImage, CanSaveGifImage},
    /* 3 ICO */ {LoadIcoImage, nullptr, CanSaveNothing},
    /* 4 JPEG */ {LoadJpegImage, SaveJpegImage, CanSaveJpegImage},
    /* 5 MSP */ {LoadMspImage, SaveMspImage, CanSaveMspImage},
    /* 6 PCX */ {LoadPcxImage, SavePcxImage, CanSaveBmpImage},
    /* 7 PIX */ {LoadPixImage, SavePixImage, CanSavePixImage},
    /* 8 PNG */ {LoadPngImage, SavePngImage, CanSavePngImage},
    /* 9 PNM */ {LoadPnmImage, SavePnmImage, CanSavePnmImage},
    /* 10 Sun raster */ {LoadSunRasterImage, SaveSunRasterImage, CanSaveSunRasterImage},
    /* 11 SGI */ {LoadSgiImage, SaveSgiImage, CanSaveSgiImage},
    /* 12 Targa */ {LoadTgaImage, SaveTgaImage, CanSaveTgaImage},
    /* 13 TIFF */ {ReadTiff, WriteTiff, CanSaveTiffImage},
    /* 14 WBMP */ {LoadWbmpImage, SaveWbmpImage, CanSaveMspImage},
    /* 15 ANI */ {LoadAniImage, nullptr, CanSaveNothing},
    /* 16 CUT */ {LoadCutImage, SaveCutImage, CanSaveCutImage},
    /* 17 DCX */ {LoadDcxImage, nullptr, CanSaveBmpImage},
    /* 18 reserved */ {LoadUnsupportedImage, nullptr, CanSaveNothing},
    /* 19 reserved */ {LoadUnsupportedImage, nullptr, CanSaveNothing},
    /* 20 IFF */ {LoadIffImage, nullptr, CanSaveNothing},
    /* 21 JP2 */ {LoadJp2Image, SaveJpeg2000Image, CanSaveJpeg2000Image},
    /* 22 Photo CD */ {LoadPcdImage, nullptr, CanSaveNothing},
    /* 23 Softimage PIC */ {LoadPicImage, SavePicImage, CanSavePicImage},
    /* 24 reserved */ {LoadUnsupportedImage, nullptr, CanSaveNothing},
    /* 25 PSD */ {LoadPsdImage, nullptr, CanSaveNothing},
    /* 26 Paint Shop Pro */ {LoadPspImage, nullptr, CanSaveNothing},
    /* 27 camera RAW */ {LoadCameraRawImage, nullptr, CanSaveNothing},
    /* 28 reserved */ {LoadUnsupportedImage, nullptr, CanSaveNothing},
    /* 29 Utah RLE */ {LoadUtahRleImage, SaveUtahRleImage, CanSaveUtahRleImage},
    /* 30 XBM */ {LoadXbmImage, SaveXbmImage, CanSaveXbmImage},
    /* 31 XPM */ {LoadXpmImage, nullptr, CanSaveNothing},
    /* 32 J2K */ {LoadJ2kImage, SaveJpeg2000Image, CanSaveJpeg2000Image},
    /* 33 ABR */ {LoadAbrImage, nullptr, CanSaveNothing},
    /* 34 DDS */ {LoadDdsImage, nullptr, CanSaveNothing},
    /* 35 none */ {nullptr, nullptr, nullptr},
};

// Indexed like the table; null until a handler is set. Each slot is atomic by itself, so one can
// be set while another thread fetches an entry.
std::atomic<ShowSaveOptionsFn> g_saveOptionsHandlers[FORMAT_REGISTRY_ROWS] = {};
// The atomic holds the loader's plain pointer type: a template argument drops LoadImageFn's
// unused-result mark, which the loader regains when read back below.
using PlainLoadFn = uint32_t (*)(CRasterImage*, CByteStream*, CProgressSink*);
// A null slot means that the table's own loader is in force.
std::atomic<PlainLoadFn> g_loaders[FORMAT_REGISTRY_ROWS] = {};

// Folds a code into a valid index for reading. The cast makes negative codes huge, so -1 becomes
// 4294967295 and lands on row 35, as 36 or 1000 do.
[[nodiscard]] uint32_t RowOf(FileType code) {
    uint32_t row = static_cast<uint32_t>(code);
    return row < FORMAT_REGISTRY_ROWS - 1 ? row : FORMAT_REGISTRY_ROWS - 1;
}

// True when the format is among those listed; the rules below use it to name the pixel formats
// they accept.
bool IsOneOf(int32_t format, std::initializer_list<int32_t> formats) {
    for (int32_t f : formats)
        if (format == f)
            return true;
    return false;
}

} // namespace

// Fills a snapshot: a handler or loader set afterwards does not reach entries already handed out.
// With a null entry nothing happens.
void GetFormatEntry(FormatEntry* entry, FileType code) {
    if (entry == nullptr)
        return;
    uint32_t row = RowOf(code);
    const CodecRow& codec = kFormatRegistry[row];
    entry->ShowSaveOptions = g_saveOptionsHandlers[row].load();
    // Read once into a local, so that the null test and the value used are the same even if the
    // slot changes meanwhile. The cast only restores the type with the unused-result mark.
    const LoadImageFn loader = reinterpret_cast<LoadImageFn>(g_loaders[row].load());
    entry->Load = loader != nullptr ? loader : codec.Load;
    entry->Save = codec.Save;
    entry->CanSave = codec.CanSave;
}

void SetSaveOptionsHandler(FileType code, ShowSaveOptionsFn handler) {
    uint32_t row = static_cast<uint32_t>(code);
    // Codes outside 0 to 34 are ignored here rather than folded by RowOf. Folding would store the
    // handler in the last row, and every unknown code would then seem to have save options.
    if (row < FORMAT_REGISTRY_ROWS - 1)
        g_saveOptionsHandlers[row].store(handler);
}

void SetFormatLoader(FileType code, LoadImageFn load) {
    uint32_t row = static_cast<uint32_t>(code);
    // The same limit keeps the last row without a loader. Storing null makes GetFormatEntry fall
    // back on the table.
    if (row < FORMAT_REGISTRY_ROWS - 1)
        g_loaders[row].store(reinterpret_cast<PlainLoadFn>(load));
}

// Touches neither image nor stream, so callers can call Load on a reserved row without a special
// case.
uint32_t LoadUnsupportedImage(CRasterImage*, CByteStream*, CProgressSink*) {
    return ERR_UNSUPPORTED;
}

// Refuses every image, null included, so that CanSave can be called on rows without a writer.
int CanSaveNothing(const CRasterImage*) {
    return 0;
}

// Depths below 8 pass as well, such as a 4-bit palette image; 16-bit channels and alpha do not.
// The null test comes first and guards the reads after it, here and in the rules below.
int CanSaveBmpImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_BILEVEL, PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel <= 8 && !image->hasAlpha;
}

// As for BMP but without RGB: a colour image has to be brought down to a palette before it can be
// saved.
int CanSaveGifImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_BILEVEL, PIXEL_PALETTE, PIXEL_GREY}) &&
           image->bitsPerChannel <= 8 && !image->hasAlpha;
}

// Exactly 8 bits, so shallower greys are refused too. Palette images are not accepted, while CMYK
// is.
int CanSaveJpegImage(const CRasterImage* image) {
    return image != nullptr && IsOneOf(image->pixelFormat, {PIXEL_GREY, PIXEL_RGB, PIXEL_CMYK}) &&
           image->bitsPerChannel == 8 && !image->hasAlpha;
}

// Alpha is not tested, so images with it pass. PIXEL_BILEVEL is not in the list, but grey of 1 bit
// is accepted.
int CanSavePngImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel <= 16;
}

// A palette, grey or RGB image passes only with 8 bits per channel and no alpha.
int CanSaveTgaImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel == 8 && !image->hasAlpha;
}

// The broadest rule: pixel format, depth and alpha are all left open, and only an image marked
// rawDecoded is turned down.
int CanSaveTiffImage(const CRasterImage* image) {
    return image != nullptr && !image->rawDecoded;
}

// Goes by depth alone, so a 1-bit image passes whatever its pixel format. The WBMP row relies on
// this rule as well.
int CanSaveMspImage(const CRasterImage* image) {
    return image != nullptr && image->bitsPerChannel == 1;
}

// Narrower than the Targa rule by the palette: only 8-bit grey and RGB without alpha.
int CanSavePixImage(const CRasterImage* image) {
    return image != nullptr && IsOneOf(image->pixelFormat, {PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel == 8 && !image->hasAlpha;
}

// Takes up to 16 bits per channel but no palette, so indexed images must be converted first.
int CanSavePnmImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_BILEVEL, PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel <= 16 && !image->hasAlpha;
}

// Alpha matters for grey only, which is why grey is settled before the list; an RGB image with
// alpha is accepted.
int CanSaveSunRasterImage(const CRasterImage* image) {
    if (image == nullptr || image->bitsPerChannel > 8)
        return 0;
    if (image->pixelFormat == PIXEL_GREY)
        return !image->hasAlpha;
    return IsOneOf(image->pixelFormat, {PIXEL_BILEVEL, PIXEL_PALETTE, PIXEL_RGB});
}

// Either 8 or 16 bits, nothing between, and alpha is no obstacle.
int CanSaveSgiImage(const CRasterImage* image) {
    return image != nullptr && IsOneOf(image->pixelFormat, {PIXEL_GREY, PIXEL_RGB}) &&
           (image->bitsPerChannel == 8 || image->bitsPerChannel == 16);
}

// Palette and grey only, at exactly 8 bits and without alpha.
int CanSaveCutImage(const CRasterImage* image) {
    return image != nullptr && IsOneOf(image->pixelFormat, {PIXEL_PALETTE, PIXEL_GREY}) &&
           image->bitsPerChannel == 8 && !image->hasAlpha;
}

// Stricter than the MSP rule: the pixel format must be bilevel as well, so a 1-bit palette image
// is refused.
int CanSaveXbmImage(const CRasterImage* image) {
    return image != nullptr && image->pixelFormat == PIXEL_BILEVEL && image->bitsPerChannel == 1;
}

// Both sides are limited to 65535, the largest value a 16-bit field can hold: an image 65536
// pixels wide is refused. Alpha is not tested.
int CanSavePicImage(const CRasterImage* image) {
    return image != nullptr && image->pixelFormat == PIXEL_RGB && image->bitsPerChannel == 8 &&
           image->width <= 65535 && image->rowCount <= 65535;
}

// The size limit is that of the PIC rule, but palette and grey images are accepted too.
int CanSaveUtahRleImage(const CRasterImage* image) {
    return image != nullptr &&
           IsOneOf(image->pixelFormat, {PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB}) &&
           image->bitsPerChannel == 8 && image->width <= 65535 && image->rowCount <= 65535;
}

// Serves both the JP2 and the J2K row. Palette images are refused, and alpha plays no part in the
// answer.
int CanSaveJpeg2000Image(const CRasterImage* image) {
    return image != nullptr && IsOneOf(image->pixelFormat, {PIXEL_GREY, PIXEL_RGB}) &&
           (image->bitsPerChannel == 8 || image->bitsPerChannel == 16);
}
