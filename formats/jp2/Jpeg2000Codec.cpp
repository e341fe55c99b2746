/*
 * Loads and saves JPEG 2000 pictures through OpenJPEG one tile at a time, with a CByteStream
 * behind OpenJPEG's stream callbacks. Loading weighs the announced tile grid against the data,
 * reads the main header, picks the output format and a row converter from it, then decodes tile
 * after tile into one buffer and interleaves its planes into locked image rows. Saving goes the
 * other way: rows are packed into planes, and each strip of rows is written as a tile. Converters
 * and packers are template instances in tables indexed by slot, so layout choices are made once
 * per picture. Jpeg2000Objects owns the OpenJPEG objects and the tile buffer, so load and save can
 * return early.
 */
#include "formats/jp2/Jpeg2000Codec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ImageMemory.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr OPJ_SIZE_T JPEG2000_STREAM_BUFFER = 0x4000;
// Height of the tiles a save writes. It also bounds the save's memory, since the buffer holds one
// such strip and not the whole picture.
constexpr int32_t WRITE_TILE_ROWS = 64;
// Narrower pictures still get a tile this wide: six resolutions halve a tile five times, which
// takes 64 samples down to 2.
constexpr int32_t MIN_WRITE_TILE_WIDTH = 64;
constexpr int32_t WRITE_RESOLUTIONS = 6;
constexpr size_t TILE_BUFFER_UNIT = 4096;

// --- Stream callbacks -----------------------------------------------------------------------

OPJ_SIZE_T Jpeg2000StreamRead(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto* stream = static_cast<CByteStream*>(userData);
    // OpenJPEG counts in size_t, the stream in 32 bits. Asking for less than count is allowed,
    // because the callback reports how much it got.
    uint32_t asked = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    uint32_t got = stream->Read(buffer, asked);
    // OpenJPEG knows the end of the data by (OPJ_SIZE_T)-1; a plain zero would not tell it to stop
    // asking.
    return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

// Writes all of count or reports failure; a partial write is not passed on as a smaller number.
OPJ_SIZE_T Jpeg2000StreamWrite(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto* stream = static_cast<CByteStream*>(userData);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (OPJ_SIZE_T done = 0; done < count;) {
        // Parts of at most 1 GiB keep the length within the stream's 32-bit argument.
        uint32_t part =
            count - done > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(count - done);
        if (!stream->Write(bytes + done, part))
            return static_cast<OPJ_SIZE_T>(-1);
        done += part;
    }
    return count;
}

// Moves the position of a stream being written to target, writing zeros where the target lies
// past the end: the JP2 writer skips over box headers that it fills in later, and a memory
// stream has no bytes beyond its end to skip over.
bool MoveOutputTo(CByteStream* stream, int64_t target) {
    const int64_t length = stream->GetLength64();
    if (target <= length)
        return stream->Seek(target, 0) != 0;
    // The gap has to be filled from the present end, wherever the position was before.
    if (!stream->Seek(length, 0))
        return false;
    // With a length of 100 and a target of 5000 the gap of 4900 bytes is written as 4096 and then
    // 804 zeros, which leaves the position at the target.
    static const uint8_t zeros[4096] = {};
    for (int64_t left = target - length; left > 0;) {
        uint32_t part =
            left > static_cast<int64_t>(sizeof zeros) ? sizeof zeros : static_cast<uint32_t>(left);
        if (!stream->Write(zeros, part))
            return false;
        left -= part;
    }
    return true;
}

// The stream's access flags decide how the skip and seek callbacks move, so a stream open for both
// reading and writing takes the output path as well.
bool IsOutput(CByteStream* stream) {
    return (stream->access & GENERIC_WRITE) != 0;
}

// Skips and seeks take OpenJPEG's 64-bit offsets as they are.
OPJ_OFF_T Jpeg2000StreamSkip(OPJ_OFF_T count, void* userData) {
    auto* stream = static_cast<CByteStream*>(userData);
    // The target is worked out in absolute terms because MoveOutputTo needs it to tell a move
    // within the data from one past its end.
    const int64_t target = stream->Tell() + count;
    if (target < 0)
        return -1;
    bool moved = IsOutput(stream) ? MoveOutputTo(stream, target) : stream->Seek(count, 1) != 0;
    // OpenJPEG expects the number of bytes skipped, so success returns the whole count and failure
    // -1.
    return moved ? count : -1;
}

OPJ_BOOL Jpeg2000StreamSeek(OPJ_OFF_T position, void* userData) {
    auto* stream = static_cast<CByteStream*>(userData);
    if (position < 0)
        return OPJ_FALSE;
    bool moved = IsOutput(stream) ? MoveOutputTo(stream, position) : stream->Seek(position, 0) != 0;
    return moved ? OPJ_TRUE : OPJ_FALSE;
}

void IgnoreMessage(const char*, void*) {}

// Drops OpenJPEG's text messages. Failures still reach the caller, through the return values of
// the OpenJPEG calls.
void SilenceCodec(opj_codec_t* codec) {
    opj_set_info_handler(codec, IgnoreMessage, nullptr);
    opj_set_warning_handler(codec, IgnoreMessage, nullptr);
    opj_set_error_handler(codec, IgnoreMessage, nullptr);
}

opj_stream_t* CreateJpeg2000Stream(CByteStream* stream, bool input) {
    opj_stream_t* opjStream =
        opj_stream_create(JPEG2000_STREAM_BUFFER, input ? OPJ_TRUE : OPJ_FALSE);
    if (opjStream == nullptr)
        return nullptr;
    // The null third argument is the function that would free the user data: the CByteStream stays
    // the caller's and outlives the OpenJPEG stream.
    opj_stream_set_user_data(opjStream, stream, nullptr);
    // The readers check their boxes and markers against the length of the data.
    if (input)
        opj_stream_set_user_data_length(opjStream, static_cast<OPJ_UINT64>(stream->GetLength64()));
    // All four callbacks are set for both directions; the flag given to opj_stream_create decides
    // whether the read or the write one is used.
    opj_stream_set_read_function(opjStream, Jpeg2000StreamRead);
    opj_stream_set_write_function(opjStream, Jpeg2000StreamWrite);
    opj_stream_set_skip_function(opjStream, Jpeg2000StreamSkip);
    opj_stream_set_seek_function(opjStream, Jpeg2000StreamSeek);
    return opjStream;
}

// What OpenJPEG made, released on every path.
struct Jpeg2000Objects {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    uint8_t* buffer = nullptr;
    // Fields still null were not reached before an early return and their OpenJPEG objects are
    // skipped. The struct must not be copied, since both copies would release the same pointers.
    ~Jpeg2000Objects() {
        FreeImageMemory(buffer);
        if (image != nullptr)
            opj_image_destroy(image);
        if (codec != nullptr)
            opj_destroy_codec(codec);
        if (stream != nullptr)
            opj_stream_destroy(stream);
    }
};

// --- Reading ----------------------------------------------------------------------------------

// Converter slots: 0 grey, 16 grey expanded to RGB, 32 RGB; +1 with an even component count;
// +2 with 16-bit samples; +4 with alpha; +8 with 16-bit output.
constexpr int SLOT_GREY_TO_RGB = 16;
constexpr int SLOT_RGB = 32;
constexpr int SLOT_EVEN = 1;
constexpr int SLOT_16_BIT_INPUT = 2;
constexpr int SLOT_ALPHA = 4;
constexpr int SLOT_16_BIT_OUTPUT = 8;
// Three bases (0, 16, 32) times the sixteen combinations of the four flags.
constexpr int CONVERTER_SLOTS = 48;

// Returns one sample as an unsigned number. Signed samples are moved up by half their range, so
// for 8 bits -128 becomes 0, 0 becomes 128 and 127 becomes 255. Wide samples go through memcpy,
// which sets no alignment demand on the plane pointer.
template <bool Wide> uint32_t Sample(const uint8_t* plane, size_t index, bool isSigned) {
    if constexpr (Wide) {
        uint16_t v;
        std::memcpy(&v, plane + 2 * index, 2);
        return isSigned ? static_cast<uint16_t>(v + 0x8000) : v;
    } else {
        uint8_t v = plane[index];
        return isSigned ? static_cast<uint8_t>(v + 0x80) : v;
    }
}

// Interleaves one row of a decoded tile into an image row, starting at firstColumn. rowOffset is
// in bytes and the same for each plane; pixelCount may be less than the tile's width when the tile
// is clipped. Everything but the sign of the samples is fixed by Slot at compile time.
template <int Slot>
void ConvertTileRow(uint8_t* row, int32_t firstColumn, const uint8_t* const* planes,
                    size_t rowOffset, int32_t pixelCount, const opj_image_t* image) {
    constexpr bool wideIn = Slot & SLOT_16_BIT_INPUT;
    constexpr bool alpha = Slot & SLOT_ALPHA;
    constexpr bool wideOut = Slot & SLOT_16_BIT_OUTPUT;
    constexpr bool rgbIn = Slot >= SLOT_RGB;
    constexpr bool rgbOut = Slot >= SLOT_GREY_TO_RGB;
    constexpr int colourComponents = rgbIn ? 3 : 1;
    constexpr int outChannels = (rgbOut ? 3 : 1) + (alpha ? 1 : 0);
    constexpr int inBytes = wideIn ? 2 : 1;
    bool isSigned[4];
    const uint8_t* in[4];
    // Alpha is the plane right after the colours: index 1 beside grey, index 3 beside RGB.
    for (int c = 0; c < colourComponents + (alpha ? 1 : 0); c++) {
        // SameLayout does not compare signs, so each component keeps its own flag.
        isSigned[c] = image->comps[c].sgnd != 0;
        in[c] = planes[c] + rowOffset;
    }
    (void)inBytes;
    // Appends one channel and moves out along. Going from 16 to 8 bits keeps the high byte without
    // rounding: 0x12FF becomes 0x12.
    auto put = [](uint8_t*& out, uint32_t value) {
        if constexpr (wideOut) {
            uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(out, &v, 2);
            out += 2;
        } else {
            *out++ = static_cast<uint8_t>(wideIn ? value >> 8 : value);
        }
    };
    // For 8-bit RGB with alpha (slot 37) a tile starting at column 10 begins 40 bytes into the
    // row.
    uint8_t* out = row + static_cast<size_t>(firstColumn) * outChannels * (wideOut ? 2 : 1);
    for (int32_t x = 0; x < pixelCount; x++) {
        uint32_t colour[3];
        for (int c = 0; c < colourComponents; c++)
            colour[c] = Sample<wideIn>(in[c], x, isSigned[c]);
        if constexpr (rgbIn) {
            // Image pixels are stored blue, green, red, while the planes come red, green, blue.
            put(out, colour[2]);
            put(out, colour[1]);
            put(out, colour[0]);
        } else if constexpr (rgbOut) {
            put(out, colour[0]);
            put(out, colour[0]);
            put(out, colour[0]);
        } else {
            put(out, colour[0]);
        }
        if constexpr (alpha)
            put(out, Sample<wideIn>(in[colourComponents], x, isSigned[colourComponents]));
    }
}

// A slot is filled when alpha comes with an even component count and 16-bit output with 16-bit
// samples.
template <int Slot> constexpr Jpeg2000TileConverter ConverterFor() {
    // The unused slots stay null and their templates are not instantiated. ChooseJpeg2000Layout
    // sets the alpha flag only for 2 or 4 components and the 16-bit output flag only for 16-bit
    // samples, so it lands on filled slots.
    if constexpr (((Slot & SLOT_ALPHA) && !(Slot & SLOT_EVEN)) ||
                  ((Slot & SLOT_16_BIT_OUTPUT) && !(Slot & SLOT_16_BIT_INPUT)))
        return nullptr;
    else
        return ConvertTileRow<Slot>;
}

// Expands the slot numbers in order, so the slot is the index into the table.
template <size_t... Slots>
constexpr std::array<Jpeg2000TileConverter, sizeof...(Slots)>
MakeConverterTable(std::index_sequence<Slots...>) {
    return {ConverterFor<static_cast<int>(Slots)>()...};
}

constexpr auto kTileConverters = MakeConverterTable(std::make_index_sequence<CONVERTER_SLOTS>());

// Equal size, offset, subsampling and precision let a single pixel index address both components,
// and make their decoded planes equally large.
bool SameLayout(const opj_image_comp_t& a, const opj_image_comp_t& b) {
    return a.dx == b.dx && a.dy == b.dy && a.w == b.w && a.h == b.h && a.x0 == b.x0 &&
           a.y0 == b.y0 && a.prec == b.prec;
}

// Chooses the output and the converter from the header. 0 or an error code.
[[nodiscard]] uint32_t ChooseJpeg2000Layout(CRasterImage* image, const opj_image_t* header,
                                            int32_t* used, Jpeg2000TileConverter* converter) {
    // A count too large for int32_t turns negative here and fails the range test below.
    int32_t n = static_cast<int32_t>(header->numcomps);
    if (n < 1 || n > 4)
        return ERR_UNSUPPORTED;
    // Components of different sizes (subsampled chroma) cannot share a pixel: only the first
    // is read.
    for (int32_t c = 1; c < n; c++)
        if (!SameLayout(header->comps[c], header->comps[0]))
            n = 1;
    // Only whole-byte sample sizes have converters; a 12-bit picture, for instance, is refused.
    const uint32_t precision = header->comps[0].prec;
    if (precision != 8 && precision != 16)
        return ERR_UNSUPPORTED;
    // Colour is not reduced to grey, even when grey was asked for; grey is expanded to RGB on
    // request.
    const bool rgbOut = n >= 3 || image->pixelFormat == PIXEL_RGB;
    // The last of 2 or 4 components is taken as alpha, and only when the caller welcomes it;
    // otherwise it is left unread.
    const bool alpha = (n == 2 || n == 4) && image->hasAlpha;
    const bool wideOut = precision == 16 && image->bitsPerChannel == 16;
    // Four 16-bit components with alpha wanted and 8-bit output give 32 + 1 + 2 + 4 = 39; 16-bit
    // output adds 8 and reaches 47, the last slot.
    int slot = n >= 3 ? SLOT_RGB : rgbOut ? SLOT_GREY_TO_RGB : 0;
    slot += (n % 2 == 0 ? SLOT_EVEN : 0) + (precision == 16 ? SLOT_16_BIT_INPUT : 0) +
            (alpha ? SLOT_ALPHA : 0) + (wideOut ? SLOT_16_BIT_OUTPUT : 0);
    *converter = kTileConverters[slot];
    if (*converter == nullptr)
        return ERR_UNSUPPORTED;
    *used = n;
    // The fields that carried the request now carry the choice. This must happen before Create,
    // which the caller runs on the same image.
    image->pixelFormat = rgbOut ? PIXEL_RGB : PIXEL_GREY;
    image->bitsPerChannel = wideOut ? 16 : 8;
    image->hasAlpha = alpha ? 1 : 0;
    // Counts the components of the source that are in use, so a picture of four 8-bit components
    // gives 32 even when its alpha is dropped.
    image->sourceBitsPerPixel = static_cast<int32_t>(precision) * n;
    return 0;
}

// What the code stream's main header says of its tiling, read once.
struct Jpeg2000Tiling {
    uint32_t tileWidth;
    // The fewest resolution levels a component keeps: levels below it can be left undecoded.
    uint32_t resolutions;
};

[[nodiscard]] bool ReadTiling(opj_codec_t* codec, Jpeg2000Tiling* tiling) {
    // The info structure is a copy that belongs to the caller and has to be destroyed here.
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (info == nullptr)
        return false;
    tiling->tileWidth = info->tdx;
    // Zero stands when there is no component information, and ChooseReduction then leaves the
    // picture at full size.
    tiling->resolutions = 0;
    if (info->m_default_tile_info.tccp_info != nullptr) {
        for (uint32_t c = 0; c < info->nbcomps; c++) {
            const uint32_t levels = info->m_default_tile_info.tccp_info[c].numresolutions;
            tiling->resolutions = c == 0 ? levels : std::min(tiling->resolutions, levels);
        }
    }
    opj_destroy_cstr_info(&info);
    return true;
}

// Every tile takes at least its tile-part header (SOT, 12 bytes) and the start of its data
// (SOD, 2).
constexpr int64_t kLeastTileBytes = 14;
constexpr uint32_t kBoxCodeStream = 0x6A703263; // "jp2c"
// Bounds the seeks and reads spent on a file made of many tiny boxes.
constexpr int32_t kMostBoxesBeforeCodeStream = 1024;

// Weighs the tiles the code stream's SIZ marker announces against the bytes that follow it,
// before OpenJPEG reads the main header: OpenJPEG sets up every tile's coding parameters there,
// so a grid of tens of thousands of tiles over a few kilobytes would cost it a second and a
// hundred megabytes before it failed. A header this cannot read is left to OpenJPEG to refuse.
// ERR_BAD_IMAGE_SIZE, the stream's error, or 0 with the stream back where it stood.
[[nodiscard]] uint32_t CheckTileGrid(CByteStream* stream, int32_t format) {
    const int64_t start = stream->Tell();
    const int64_t length = stream->GetLength64();
    int64_t at = start;
    // Holds either a box header of up to 16 bytes or the start of the code stream: SOC, then SIZ
    // up to and including the tile offsets, which end at byte 40.
    uint8_t head[40];
    // Runs for the boxed format only; a bare code stream starts where the stream stands.
    for (int32_t box = 0; format == JPEG2000_JP2; ++box) {
        // Eight bytes make an ordinary box header; the other eight matter only for an extended
        // length, so a shorter read near the end is accepted.
        if (box == kMostBoxesBeforeCodeStream || !stream->Seek(at, 0) || stream->Read(head, 16) < 8)
            return stream->Seek(start, 0) ? 0 : stream->error;
        uint64_t boxLength = LoadBe32(head);
        int64_t headLength = 8;
        // A length of 1 means that the true one follows the type as 64 bits.
        if (boxLength == 1) {
            boxLength = (uint64_t{LoadBe32(head + 8)} << 32) | LoadBe32(head + 12);
            headLength = 16;
        }
        // Tested before the length is judged, because a last box may have length 0, meaning that
        // it runs to the end of the file.
        if (LoadBe32(head + 4) == kBoxCodeStream) {
            at += headLength;
            break;
        }
        // Each step must pass at least the box's own header and stay inside the data. This keeps
        // the walk moving forward and the cast below in range.
        if (boxLength < static_cast<uint64_t>(headLength) ||
            boxLength > static_cast<uint64_t>(length - at))
            return stream->Seek(start, 0) ? 0 : stream->error;
        at += static_cast<int64_t>(boxLength);
    }
    uint32_t code = 0;
    // 0xFF4F is the SOC marker and 0xFF51 the SIZ marker, which must come directly after it.
    if (stream->Seek(at, 0) && stream->Read(head, sizeof head) == sizeof head &&
        LoadBe16(head) == 0xFF4F && LoadBe16(head + 2) == 0xFF51) {
        const uint32_t width = LoadBe32(head + 8), height = LoadBe32(head + 12);
        const uint32_t tileWidth = LoadBe32(head + 24), tileHeight = LoadBe32(head + 28);
        const uint32_t tileLeft = LoadBe32(head + 32), tileTop = LoadBe32(head + 36);
        // Rules out division by zero and an empty grid; such headers are left to OpenJPEG.
        if (tileWidth != 0 && tileHeight != 0 && width > tileLeft && height > tileTop) {
            // Both counts round up. A 1000 by 600 picture in 256 by 256 tiles has 4 columns and 3
            // rows, so its 12 tiles need at least 168 bytes.
            const int64_t tiles = ((int64_t{width} - tileLeft + tileWidth - 1) / tileWidth) *
                                  ((int64_t{height} - tileTop + tileHeight - 1) / tileHeight);
            if (tiles > (length - at) / kLeastTileBytes)
                code = ERR_BAD_IMAGE_SIZE;
        }
    }
    // A short read above may have left an error that is no verdict on the picture. It is cleared
    // before the seek, so that an error returned below is the seek's own.
    stream->error = 0;
    if (!stream->Seek(start, 0))
        return stream->error;
    return code;
}

// A position of the component grid at resolution level 2^-reduce, rounded up as the code
// stream's own resolutions are.
int64_t Reduced(int64_t position, uint32_t reduce) {
    // Position 1001 at reduce 2 gives (1001 + 3) >> 2 = 251; at reduce 0 the position comes back
    // unchanged.
    return (position + (int64_t{1} << reduce) - 1) >> reduce;
}

// The resolution levels to leave out for a reduced load (fitWidth and fitHeight set): the most
// that still leave the picture at least as large as its fit into the box, and fewer than the
// code stream has.
uint32_t ChooseReduction(const CRasterImage* image, int64_t width, int64_t height,
                         uint32_t resolutions) {
    if (image->fitWidth < 1 || image->fitHeight < 1)
        return 0;
    // One side reaching its limit is enough, since the tighter side decides the fit. A 4000 by
    // 3000 picture for a 500 by 500 box passes at 1000, 2000 and 4000 and stops at 8000, so reduce
    // is 3 and the result 500 by 375. With zero or one resolution the loop does not start.
    uint32_t reduce = 0;
    // 2^-(reduce + 1) >= min(fitWidth / width, fitHeight / height), in integers.
    while (reduce + 1 < resolutions && reduce < 30 &&
           (width >= (int64_t{image->fitWidth} << (reduce + 1)) ||
            height >= (int64_t{image->fitHeight} << (reduce + 1))))
        reduce++;
    return reduce;
}

// The order matters: the header gives the layout and the resolution count, the reduction must be
// set before the first tile is read, and the image must exist before rows are locked. On an error
// in the tile loop, rows already converted stay in the image.
[[nodiscard]] uint32_t DecodeJpeg2000Tiles(CRasterImage* image, opj_stream_t* stream,
                                           opj_codec_t* codec, CProgressSink* progress,
                                           Jpeg2000Objects* objects) {
    if (!opj_read_header(stream, codec, &objects->image))
        return ERR_JPEG2000_DECODE;
    const opj_image_t* header = objects->image;
    int32_t n = 0;
    Jpeg2000TileConverter converter = nullptr;
    if (uint32_t code = ChooseJpeg2000Layout(image, header, &n, &converter))
        return code;
    const uint32_t precision = header->comps[0].prec;
    const opj_image_comp_t& first = header->comps[0];
    Jpeg2000Tiling tiling;
    // dx and dy divide the tile corners below, so zero is refused first.
    if (first.dx == 0 || first.dy == 0 || !ReadTiling(codec, &tiling))
        return ERR_JPEG2000_DECODE;
    const uint32_t reduce = ChooseReduction(image, first.w, first.h, tiling.resolutions);
    if (reduce > 0 && !opj_set_decoded_resolution_factor(codec, reduce))
        return ERR_JPEG2000_DECODE;
    // The picture's corner on the component grid; tiles are placed from it.
    const int64_t originX = Reduced(first.x0, reduce), originY = Reduced(first.y0, reduce);
    // The size is the difference of the rounded corners, not the rounded size. With x0 = 1, w = 3
    // and reduce 1 the corners are 1 and 2, giving a width of 1, where rounding 3 alone would give
    // 2.
    const int64_t width = Reduced(int64_t{first.x0} + first.w, reduce) - originX;
    const int64_t height = Reduced(int64_t{first.y0} + first.h, reduce) - originY;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        return ERR_BAD_IMAGE_SIZE;
    if (!image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return image->lastError;

    CodecProgress steps(progress);
    if (progress != nullptr) {
        const int64_t tileWidth = Reduced(tiling.tileWidth, reduce);
        // Each tile takes one step per row it covers, so the total is the row count times the tile
        // columns: 600 rows in 4 columns make 2400 steps.
        const int64_t columns = tileWidth > 0 ? (width + tileWidth - 1) / tileWidth : 1;
        int64_t total = static_cast<int64_t>(image->rowCount) * std::max<int64_t>(columns, 1);
        steps.Begin(total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
    }
    // Bytes allocated for objects->buffer, which is reused from tile to tile and only grows.
    size_t capacity = 0;
    uint32_t result = 0;
    for (;;) {
        OPJ_UINT32 tileIndex = 0, dataSize = 0, tileComponents = 0;
        OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        OPJ_BOOL more = OPJ_FALSE;
        if (!opj_read_tile_header(codec, stream, &tileIndex, &dataSize, &x0, &y0, &x1, &y1,
                                  &tileComponents, &more)) {
            result = ERR_JPEG2000_DECODE;
            break;
        }
        // A successful call without a further tile is the normal end of the picture.
        if (!more)
            break;
        if (dataSize > capacity) {
            // Rounded up to whole units, so 10000 bytes become 12288 and slightly larger tiles
            // later need no new allocation.
            size_t grown = (static_cast<size_t>(dataSize) + TILE_BUFFER_UNIT - 1) /
                           TILE_BUFFER_UNIT * TILE_BUFFER_UNIT;
            // The next tile overwrites the buffer: nothing of the old one is kept.
            FreeImageMemory(objects->buffer);
            // Cleared before the allocation: if that fails, the destructor must not free the old
            // block a second time.
            objects->buffer = nullptr;
            uint8_t* buffer = static_cast<uint8_t*>(AllocateImageMemory(grown, false));
            if (buffer == nullptr) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            objects->buffer = buffer;
            capacity = grown;
        }
        if (!opj_decode_tile_data(codec, tileIndex, objects->buffer, dataSize, stream)) {
            result = ERR_JPEG2000_DECODE;
            break;
        }
        // Every plane the converter reads must lie inside the decoded data.
        const int32_t planes = tileComponents >= 1 && static_cast<int32_t>(tileComponents) <= n
                                   ? static_cast<int32_t>(tileComponents)
                                   : n;
        // The tile's rectangle comes on the reference grid; its samples at the decoded
        // resolution of the component grid.
        const int64_t tileLeft = Reduced((int64_t{x0} + first.dx - 1) / first.dx, reduce);
        const int64_t tileTop = Reduced((int64_t{y0} + first.dy - 1) / first.dy, reduce);
        const int64_t tileWidth =
            Reduced((int64_t{x1} + first.dx - 1) / first.dx, reduce) - tileLeft;
        const int64_t tileHeight =
            Reduced((int64_t{y1} + first.dy - 1) / first.dy, reduce) - tileTop;
        int64_t rowBytes, planeBytes, allPlanes;
        // A tile with fewer components than the converter reads is refused. When only the first of
        // several components is used, n is 1 and just that plane is measured. The products are
        // checked for overflow before the comparison with dataSize, which otherwise could pass on
        // a wrapped value.
        if (planes < n || tileWidth < 0 || tileHeight < 0 ||
            !CheckedMul(tileWidth, precision / 8, rowBytes) ||
            !CheckedMul(rowBytes, tileHeight, planeBytes) ||
            !CheckedMul(planeBytes, planes, allPlanes) || allPlanes > dataSize) {
            result = ERR_JPEG2000_DECODE;
            break;
        }
        // The decoded planes follow one another without gaps, and SameLayout has made the n used
        // ones equally large.
        const uint8_t* planePointers[4];
        for (int32_t c = 0; c < n; c++)
            planePointers[c] = objects->buffer + c * planeBytes;
        const int64_t left = tileLeft - originX, top = tileTop - originY;
        // A tile that starts outside the picture has no valid column or row to write to.
        if (left < 0 || top < 0 || left >= width || top >= height) {
            result = ERR_JPEG2000_DECODE;
            break;
        }
        // Only the part inside the picture is converted; rowBytes keeps the tile's full width, so
        // the step between source rows stays right.
        const int64_t columns = std::min<int64_t>(tileWidth, width - left);
        const int64_t rows = std::min<int64_t>(tileHeight, height - top);
        for (int64_t k = 0; k < rows && columns > 0; k++) {
            uint8_t* row = LockRowForWrite(image, static_cast<int32_t>(top + k));
            if (row == nullptr) {
                result = image->lastError;
                break;
            }
            converter(row, static_cast<int32_t>(left), planePointers,
                      static_cast<size_t>(k * rowBytes), static_cast<int32_t>(columns), header);
            image->dirty = 1;
            // A non-zero code from Step ends the load and becomes its result.
            if ((result = steps.Step(0)) != 0)
                break;
        }
        // The breaks above leave only the row loop; this one carries the error out of the tile
        // loop.
        if (result != 0)
            break;
    }
    opj_end_decompress(codec, stream);
    return result;
}

// --- Writing ----------------------------------------------------------------------------------

// Packer slots: 0 grey; +1 alpha; +2 16 bits; +4 RGB.
constexpr int PACK_ALPHA = 1;
constexpr int PACK_16_BIT = 2;
constexpr int PACK_RGB = 4;

// The reverse of ConvertTileRow: spreads one interleaved image row over planes that lie planeBytes
// apart, with position pointing at this row in the first plane. Sample width and channel count
// come from Slot.
template <int Slot>
void PackRow(uint8_t* position, size_t planeBytes, const uint8_t* row, int32_t pixelCount) {
    constexpr int bytes = (Slot & PACK_16_BIT) ? 2 : 1;
    constexpr bool rgb = Slot & PACK_RGB;
    constexpr int colours = rgb ? 3 : 1;
    constexpr int channels = colours + ((Slot & PACK_ALPHA) ? 1 : 0);
    // Image pixels keep blue, green, red; the planes hold red, green, blue.
    constexpr int kSourceChannel[4] = {rgb ? 2 : 0, 1, rgb ? 0 : 1, 3};
    for (int c = 0; c < channels; c++) {
        // For blue, green, red, alpha pixels, plane 0 takes channel 2, plane 1 channel 1, plane 2
        // channel 0 and plane 3 channel 3. Alpha sits right after the colours, hence channel 1
        // beside grey.
        const int source = c < colours ? kSourceChannel[c] : colours;
        uint8_t* out = position + c * planeBytes;
        for (int32_t x = 0; x < pixelCount; x++)
            std::memcpy(out + static_cast<size_t>(x) * bytes,
                        row + (static_cast<size_t>(x) * channels + source) * bytes, bytes);
    }
}

// The index is the sum of the PACK_ flags, so the order of the entries must follow their values.
constexpr Jpeg2000RowPacker kRowPackers[8] = {PackRow<0>, PackRow<1>, PackRow<2>, PackRow<3>,
                                              PackRow<4>, PackRow<5>, PackRow<6>, PackRow<7>};

} // namespace

uint32_t ReadJpeg2000Image(int32_t format, CRasterImage* image, CByteStream* stream,
                           CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A picture counts as a single page, and a request for the count alone is answered without
    // touching the stream.
    image->pageCount = 1;
    image->pageIndex = 0;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES)
        return 0;
    // Runs while the stream still stands at the start of the picture and puts it back there, since
    // OpenJPEG reads on from the current position.
    if (uint32_t code = CheckTileGrid(stream, format))
        return code;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    Jpeg2000Objects objects;
    objects.stream = CreateJpeg2000Stream(stream, true);
    if (objects.stream == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The cast requires the format constants to have the values of OpenJPEG's own enumeration.
    objects.codec = opj_create_decompress(static_cast<OPJ_CODEC_FORMAT>(format));
    if (objects.codec == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    SilenceCodec(objects.codec);
    // A code stream that ends early fails instead of passing for the picture with the rest
    // left blank.
    if (!opj_setup_decoder(objects.codec, &parameters) ||
        !opj_decoder_set_strict_mode(objects.codec, OPJ_TRUE))
        return ERR_JPEG2000_DECODE;
    return DecodeJpeg2000Tiles(image, objects.stream, objects.codec, progress, &objects);
}

namespace {

// Reads the main header only and reports the full size of the first component, with no reduction
// for a fit box. width and height are written on success alone, and the stream is left wherever
// the header reading took it.
[[nodiscard]] uint32_t ReadJpeg2000ImageSize(int32_t format, CByteStream* stream, int32_t* width,
                                             int32_t* height) {
    if (stream == nullptr || width == nullptr || height == nullptr)
        return ERROR_INVALID_PARAMETER;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    Jpeg2000Objects objects;
    objects.stream = CreateJpeg2000Stream(stream, true);
    if (objects.stream == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    objects.codec = opj_create_decompress(static_cast<OPJ_CODEC_FORMAT>(format));
    if (objects.codec == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    SilenceCodec(objects.codec);
    if (!opj_setup_decoder(objects.codec, &parameters) ||
        !opj_read_header(objects.stream, objects.codec, &objects.image) ||
        objects.image->numcomps < 1 || objects.image->comps[0].w > INT32_MAX ||
        objects.image->comps[0].h > INT32_MAX)
        return ERR_JPEG2000_DECODE;
    *width = static_cast<int32_t>(objects.image->comps[0].w);
    *height = static_cast<int32_t>(objects.image->comps[0].h);
    return 0;
}

} // namespace

uint32_t ReadJp2ImageSize(CByteStream* stream, int32_t* width, int32_t* height) {
    return ReadJpeg2000ImageSize(JPEG2000_JP2, stream, width, height);
}

uint32_t ReadJ2kImageSize(CByteStream* stream, int32_t* width, int32_t* height) {
    return ReadJpeg2000ImageSize(JPEG2000_CODESTREAM, stream, width, height);
}

// The two loaders differ in the format alone, which selects OpenJPEG's decoder and decides whether
// CheckTileGrid has boxes to walk.
uint32_t LoadJp2Image(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    return ReadJpeg2000Image(JPEG2000_JP2, image, stream, progress);
}

uint32_t LoadJ2kImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    return ReadJpeg2000Image(JPEG2000_CODESTREAM, image, stream, progress);
}

// Writes a JP2 file with lossy compression from grey or RGB pictures of 8 or 16 bits, with or
// without alpha. The tiles form a single column and go out top to bottom as they are packed. A
// failure midway leaves the bytes written so far in the stream.
uint32_t SaveJpeg2000Image(CByteStream* stream, CRasterImage* image, const void*,
                           CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    const bool rgb = image->pixelFormat == PIXEL_RGB;
    if ((!rgb && image->pixelFormat != PIXEL_GREY) ||
        (image->bitsPerChannel != 8 && image->bitsPerChannel != 16))
        return ERR_UNSUPPORTED;
    const int32_t bits = image->bitsPerChannel;
    const int32_t bytes = bits / 8;
    const int32_t components = (rgb ? 3 : 1) + (image->hasAlpha ? 1 : 0);
    const int32_t width = image->width;
    const int32_t height = image->rowCount;
    if (width < 1 || height < 1)
        return ERROR_INVALID_PARAMETER;
    const Jpeg2000RowPacker packer =
        kRowPackers[(image->hasAlpha ? PACK_ALPHA : 0) + (bits == 16 ? PACK_16_BIT : 0) +
                    (rgb ? PACK_RGB : 0)];
    // At least as wide as the picture, so that one tile spans each strip.
    const int32_t tileWidth = width > MIN_WRITE_TILE_WIDTH ? width : MIN_WRITE_TILE_WIDTH;
    Jpeg2000Objects objects;
    int64_t bufferBytes;
    // Room for one full strip: 1000 pixels of 8-bit RGB take 1000 * 3 * 64 = 192000 bytes. The
    // size is checked for overflow and allocation limits before the cast to size_t.
    if (!CheckedMul(int64_t{bytes} * tileWidth, int64_t{components} * WRITE_TILE_ROWS,
                    bufferBytes) ||
        !FitsAllocation(bufferBytes) ||
        (objects.buffer = static_cast<uint8_t*>(
             AllocateImageMemory(static_cast<size_t>(bufferBytes), false))) == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tx0 = 0;
    parameters.cp_ty0 = 0;
    parameters.cp_tdx = tileWidth;
    parameters.cp_tdy = WRITE_TILE_ROWS;
    parameters.cp_fixed_quality = 1;
    parameters.tcp_numlayers = 1;
    parameters.prog_order = OPJ_LRCP;
    parameters.numresolution = WRITE_RESOLUTIONS;
    // Selects the irreversible wavelet, which makes the result lossy.
    parameters.irreversible = 1;
    // The colour transform works on three components and is turned on for plain RGB; grey, and
    // pictures with alpha, are stored without it.
    parameters.tcp_mct = components == 3 ? 1 : 0;

    opj_image_cmptparm_t componentParameters[4];
    // Zeroes the fields not set below, the component offsets among them.
    std::memset(componentParameters, 0, sizeof componentParameters);
    for (int32_t c = 0; c < components; c++) {
        componentParameters[c].dx = 1;
        componentParameters[c].dy = 1;
        componentParameters[c].w = static_cast<OPJ_UINT32>(width);
        componentParameters[c].h = static_cast<OPJ_UINT32>(height);
        componentParameters[c].prec = static_cast<OPJ_UINT32>(bits);
        componentParameters[c].sgnd = 0;
    }
    objects.stream = CreateJpeg2000Stream(stream, false);
    // Each object is made only if the one before it exists, so the single null test on the image
    // covers all three.
    objects.codec = objects.stream != nullptr ? opj_create_compress(OPJ_CODEC_JP2) : nullptr;
    if (objects.codec != nullptr)
        SilenceCodec(objects.codec);
    objects.image =
        objects.codec != nullptr
            ? opj_image_tile_create(static_cast<OPJ_UINT32>(components), componentParameters,
                                    rgb ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY)
            : nullptr;
    if (objects.image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // opj_image_tile_create does not derive the picture's extent from the component sizes, and the
    // encoder needs it to lay out the tiles.
    objects.image->x0 = 0;
    objects.image->y0 = 0;
    objects.image->x1 = static_cast<OPJ_UINT32>(width);
    objects.image->y1 = static_cast<OPJ_UINT32>(height);
    objects.image->color_space = rgb ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    if (!opj_setup_encoder(objects.codec, &parameters, objects.image) ||
        !opj_start_compress(objects.codec, objects.image, objects.stream))
        return ERR_JPEG2000_ENCODE;

    CodecProgress steps(progress);
    steps.Begin(height);
    for (int32_t top = 0, tile = 0; top < height; top += WRITE_TILE_ROWS, tile++) {
        // A height of 150 gives tiles of 64, 64 and 22 rows.
        const int32_t rows = std::min(WRITE_TILE_ROWS, height - top);
        // The last tile's planes are packed to its own rows.
        const size_t rowBytes = static_cast<size_t>(width) * bytes;
        const size_t planeBytes = rowBytes * rows;
        for (int32_t k = 0; k < rows; k++) {
            const uint8_t* row = LockRowForRead(image, top + k);
            if (row == nullptr)
                return image->lastError;
            packer(objects.buffer + k * rowBytes, planeBytes, row, width);
            if (uint32_t code = steps.Step(0))
                return code;
        }
        // The size given must match the clipped tile exactly, which is why planeBytes follows the
        // rows of this strip and not the size of the buffer.
        if (!opj_write_tile(objects.codec, static_cast<OPJ_UINT32>(tile), objects.buffer,
                            static_cast<OPJ_UINT32>(planeBytes * components), objects.stream))
            return ERR_JPEG2000_ENCODE;
    }
    // Finishes the code stream and goes back to fill in the box header skipped earlier, so the
    // file is not complete until this succeeds.
    if (!opj_end_compress(objects.codec, objects.stream))
        return ERR_JPEG2000_ENCODE;
    return 0;
}
