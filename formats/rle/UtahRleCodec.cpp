/*
 * Reads and writes run-length images whose scanlines are streams of small instructions counted
 * from the bottom of the picture. A load reads the header first, which settles the output format,
 * the channel offsets and the row function; DecodeImage then locks image rows one by one and lets
 * that function interpret instructions into them. The scanline counter in the codec is the shared
 * state: instructions move it forward, and DecodeImage uses it to pick the next row and to clear
 * those passed over. A save writes the header, then encodes each row channel by channel, with
 * rowsWritten deciding the line separators and the closing instruction. InitUtahRleCodec has to
 * come before everything else, and FreeUtahRleCodec ends both paths, whether they succeed or fail.
 */
#include "formats/rle/UtahRleCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Ownership bits above the file's flags: the blocks the codec allocated.
constexpr uint32_t OWNS_BACKGROUND = 0x100;
constexpr uint32_t OWNS_COLOR_MAP = 0x200;
constexpr uint32_t OWNS_COMMENT = 0x400;

constexpr uint8_t OP_SKIP_LINES = 1;
constexpr uint8_t OP_SET_COLOR = 2;
constexpr uint8_t OP_SKIP_PIXELS = 3;
constexpr uint8_t OP_BYTE_DATA = 5;
constexpr uint8_t OP_RUN_DATA = 6;
constexpr uint8_t OP_END_OF_IMAGE = 7;
// Flag bit combined with an opcode: the operand is then the 16-bit little-endian word that
// follows, and the byte next to the opcode is ignored.
constexpr uint8_t OP_LONG = 0x40;
constexpr uint8_t ALPHA_CHANNEL = 255;

// Counts are stored less one, so 256 is the largest that fits the single operand byte, as 255.
constexpr int32_t MAX_SHORT_COUNT = 256;
// A run instruction takes four bytes whatever its length, so two equal values cost no more when
// left inside a literal block.
constexpr int32_t MIN_RUN = 3;

// A short read counts as failure: the stream's code goes to codec->error, and callers simply
// return 0 or false.
bool ReadExactly(UtahRleCodec* codec, void* buffer, uint32_t count) {
    if (codec->stream->Read(buffer, count) == count)
        return true;
    codec->error = StreamError(codec->stream);
    return false;
}

// Bytes of one pixel in the rows the image receives.
int32_t OutputStride(const UtahRleCodec* codec) {
    return (codec->pixelFormat == PIXEL_RGB ? 3 : 1) + (codec->hasAlpha ? 1 : 0);
}

// Bytes of one pixel in the decoded line: the file's colour channels plus alpha when kept.
int32_t LineStride(const UtahRleCodec* codec) {
    // After the header is read this equals OutputStride except where one channel is delivered as
    // RGB. There a decoded pixel of 1 byte (2 with alpha) becomes 3 (4 with alpha), which is why
    // that case needs rowBuffer.
    return codec->channelCount + (codec->hasAlpha ? 1 : 0);
}

// The instructions of one scanline into line, whose pixels are `stride` bytes apart.
int DecodeInstructions(UtahRleCodec* codec, uint8_t* line, int32_t stride) {
    BufferedByteReader input(codec->stream);
    const int32_t width = codec->width;
    int32_t x = 0;
    // Until a set-colour instruction comes, values go to the first colour channel.
    int32_t offset = codec->channels[0].offset;
    bool discard = false;
    auto endOfData = [&]() {
        // A file may stop right after the last pixel of its top scanline.
        if (input.Error() == ERROR_HANDLE_EOF && codec->scanline == codec->height - 1 &&
            x >= width) {
            codec->scanline = codec->height;
            return 1;
        }
        codec->error = input.Error();
        return 0;
    };
    for (;;) {
        uint8_t opcode, operandByte;
        if (!input.Next(opcode) || !input.Next(operandByte))
            return endOfData();
        // Example: opcode 0x45 is byte data with the long flag; a following word of 299 replaces
        // the operand and gives a count of 300.
        int32_t operand = operandByte;
        if (opcode & OP_LONG) {
            uint16_t word;
            if (!input.NextLe16(word))
                return endOfData();
            operand = word;
        }
        switch (opcode & ~OP_LONG) {
        case OP_SKIP_LINES:
            // The skip is not limited here, so scanline may pass height; DecodeImage cuts it back
            // where it clears rows and ends its loop on it.
            codec->scanline += operand;
            return 1;
        case OP_SET_COLOR:
            if (operand == ALPHA_CHANNEL) {
                // Unwanted alpha must still be parsed to keep the stream in step, but not stored:
                // with one channel and no alpha the stride is 1 and the alpha offset is 1, so a
                // store would land in the next pixel.
                discard = !codec->hasAlpha;
                offset = codec->channels[codec->channelCount].offset;
            } else {
                discard = false;
                // A channel number past the last colour is directed to the last one, which keeps
                // the offset inside the pixel.
                offset = codec->channels[std::min(operand, codec->channelCount - 1)].offset;
            }
            // Each channel of a scanline starts again at the left edge; a scanline is coded as one
            // pass per channel.
            x = 0;
            break;
        case OP_SKIP_PIXELS:
            x = std::min(width, x + operand);
            break;
        case OP_BYTE_DATA: {
            const int32_t count = operand + 1;
            for (int32_t i = 0; i < count; i++) {
                uint8_t value;
                if (!input.Next(value))
                    return endOfData();
                // Values beyond the right edge are read but dropped, so that the next instruction
                // is found at the right place.
                if (x < width) {
                    if (!discard)
                        line[static_cast<size_t>(x) * stride + offset] = value;
                    x++;
                }
            }
            // Literal data is padded to an even number of bytes: 3 values are followed by one
            // filler, 4 by none.
            uint8_t filler;
            if ((count & 1) && !input.Next(filler))
                return endOfData();
            break;
        }
        case OP_RUN_DATA: {
            // The run value occupies two bytes, of which only the first is used.
            uint8_t value, high;
            if (!input.Next(value) || !input.Next(high))
                return endOfData();
            // As x never exceeds width, the count cannot be negative; a run starting at the right
            // edge stores nothing.
            const int32_t count = std::min(operand + 1, width - x);
            if (!discard)
                for (int32_t i = 0; i < count; i++)
                    line[static_cast<size_t>(x + i) * stride + offset] = value;
            x += count;
            break;
        }
        case OP_END_OF_IMAGE:
            // Moving to height ends the loop in DecodeImage, and the scanlines not reached are
            // cleared or keep the background.
            codec->scanline = codec->height;
            return 1;
        default:
            codec->error = ERR_UNSUPPORTED;
            return 0;
        }
    }
}

// Lines whose pixels the file gives directly: pixels that no instruction reaches keep what the
// row holds, the background with clear first and otherwise 0.
int DecodeDirectLine(UtahRleCodec* codec, uint8_t* row) {
    // With clear first the row must arrive already filled by FillRows, so it is not touched here.
    if (!(codec->flags & RLE_CLEAR_FIRST))
        std::memset(row, 0, static_cast<size_t>(codec->width) * LineStride(codec));
    return DecodeInstructions(codec, row, LineStride(codec));
}

// One colour channel delivered as RGB: the values go through the colour map (an index beyond
// it takes the last entry; without a map they are grey).
int DecodeMappedLine(UtahRleCodec* codec, uint8_t* row) {
    const int32_t lineStride = LineStride(codec);
    const bool clearFirst = codec->flags & RLE_CLEAR_FIRST;
    uint8_t* line = codec->rowBuffer;
    // The whole line is preset, since rowBuffer still holds the previous scanline and instructions
    // may leave gaps. Alpha starts opaque over a background and transparent otherwise.
    for (int32_t x = 0; x < codec->width; x++) {
        line[x * lineStride] =
            clearFirst && codec->background != nullptr ? codec->background[0] : 0;
        if (codec->hasAlpha)
            line[x * lineStride + 1] = clearFirst ? 255 : 0;
    }
    // The result is kept until the end, so that even a line that failed midway is converted and
    // its decoded pixels reach the image.
    int ok = DecodeInstructions(codec, line, lineStride);
    const int32_t outStride = OutputStride(codec);
    for (int32_t x = 0; x < codec->width; x++) {
        const uint8_t value = line[x * lineStride];
        uint8_t* pixel = row + static_cast<size_t>(x) * outStride;
        if (codec->colorMap != nullptr) {
            const RGBQUAD& entry =
                codec->colorMap[std::min<int32_t>(value, codec->colorMapEntries - 1)];
            pixel[0] = entry.rgbBlue;
            pixel[1] = entry.rgbGreen;
            pixel[2] = entry.rgbRed;
        } else {
            pixel[0] = pixel[1] = pixel[2] = value;
        }
        if (codec->hasAlpha)
            pixel[3] = line[x * lineStride + 1];
    }
    return ok;
}

// Settles the fill colour in red, green, blue, alpha order; without a background it is opaque
// black. It relies on the colour map, channel count and final pixel format, so the header reader
// calls it last.
void DecideFillColor(UtahRleCodec* codec) {
    uint8_t* fill = codec->fill;
    fill[0] = fill[1] = fill[2] = 0;
    fill[3] = 255;
    const uint8_t* background = codec->background;
    if (background == nullptr)
        return;
    if (codec->channelCount == 3) {
        fill[0] = background[0];
        fill[1] = background[1];
        fill[2] = background[2];
    } else if (codec->pixelFormat == PIXEL_RGB && codec->colorMap != nullptr) {
        const int32_t index = background[0] < codec->colorMapEntries ? background[0] : 0;
        fill[0] = codec->colorMap[index].rgbRed;
        fill[1] = codec->colorMap[index].rgbGreen;
        fill[2] = codec->colorMap[index].rgbBlue;
    } else {
        // The background value is taken as it is: an index for palette output, a grey level
        // otherwise.
        fill[0] = fill[1] = fill[2] = background[0];
    }
}

// The fill colour is held red first while RGB rows are stored blue first, so red and blue change
// places: a fill of 10, 20, 30 is written as 30, 20, 10.
void FillRows(UtahRleCodec* codec, uint8_t** rows, int32_t n) {
    const int32_t stride = OutputStride(codec);
    const bool rgb = codec->pixelFormat == PIXEL_RGB;
    const uint8_t* fill = codec->fill;
    const uint8_t pixel[4] = {rgb ? fill[2] : fill[0], fill[1], rgb ? fill[0] : fill[3], fill[3]};
    for (int32_t i = 0; i < n; i++)
        for (int32_t x = 0; x < codec->width; x++)
            std::memcpy(rows[i] + static_cast<size_t>(x) * stride, pixel,
                        static_cast<size_t>(stride));
}

// Keeps only maps of three channels with at most 256 entries. Other maps are passed over in the
// stream and colorMap stays null, so the values are later treated as grey. The caller has already
// limited lengthPower to 16, which bounds the shift and the byte count.
bool ReadColorMap(UtahRleCodec* codec, int32_t mapChannels, int32_t lengthPower) {
    const int64_t entries = int64_t{1} << lengthPower;
    // Two bytes per value: a power of 8 with three channels gives 256 entries and 1536 bytes,
    // exactly the size of the local buffer below.
    const int64_t bytes = 2 * entries * mapChannels;
    if (mapChannels != 3 || entries > 256) {
        if (bytes > 0 && !codec->stream->Seek(bytes, 1)) {
            codec->error = StreamError(codec->stream);
            return false;
        }
        return true;
    }
    uint8_t values[3 * 256 * 2];
    if (!ReadExactly(codec, values, static_cast<uint32_t>(bytes)))
        return false;
    codec->colorMap = static_cast<RGBQUAD*>(CheckedAllocate(entries, sizeof(RGBQUAD)));
    if (codec->colorMap == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    // The ownership bit is set as soon as the block exists, so that FreeUtahRleCodec releases it
    // on later failures too.
    codec->flags |= OWNS_COLOR_MAP;
    codec->colorMapEntries = static_cast<int32_t>(entries);
    // Channel by channel: every red value, then green, then blue; the high byte of each.
    auto high = [&](int64_t channel, int64_t i) { return values[2 * (channel * entries + i) + 1]; };
    // With 256 entries, entry 1 takes its red from byte 3, green from byte 515 and blue from byte
    // 1027.
    for (int64_t i = 0; i < entries; i++) {
        codec->colorMap[i].rgbRed = high(0, i);
        codec->colorMap[i].rgbGreen = high(1, i);
        codec->colorMap[i].rgbBlue = high(2, i);
    }
    return true;
}

// The row's values of one channel (at `offset`, pixels `stride` bytes apart) as instructions.
bool EncodeChannel(BufferedByteWriter& output, const uint8_t* row, int32_t width, int32_t stride,
                   int32_t offset) {
    auto value = [&](int32_t x) { return row[static_cast<size_t>(x) * stride + offset]; };
    auto equalFrom = [&](int32_t x) {
        int32_t n = 1;
        while (x + n < width && value(x + n) == value(x))
            n++;
        return n;
    };
    // Writes the opcode and count into space the caller has reserved: two bytes, or four in the
    // long form. A run of 300 is stored as 299, giving 46 00 2B 01.
    auto putCount = [&](uint8_t opcode, int32_t count) {
        if (count <= MAX_SHORT_COUNT) {
            output.PutReserved(opcode);
            output.PutReserved(static_cast<uint8_t>(count - 1));
        } else {
            output.PutReserved(opcode | OP_LONG);
            output.PutReserved(0);
            output.PutReserved(static_cast<uint8_t>((count - 1) & 0xFF));
            output.PutReserved(static_cast<uint8_t>((count - 1) >> 8));
        }
    };
    for (int32_t x = 0; x < width;) {
        int32_t run = equalFrom(x);
        if (run >= MIN_RUN) {
            // The count less one must fit 16 bits, hence the limit of 65536; a longer run would go
            // on in the next pass.
            run = std::min(run, 65536);
            if (!output.Reserve(6))
                return false;
            putCount(OP_RUN_DATA, run);
            output.PutReserved(value(x));
            output.PutReserved(0);
            x += run;
            continue;
        }
        int32_t count = 1;
        // The block grows until a run worth coding starts. Pairs stay inside it: in 7 8 8 9 the
        // two eights are literals.
        while (x + count < width && count < 65536 && equalFrom(x + count) < MIN_RUN)
            count++;
        // Worst case: a long opcode and count of four bytes, the values, and one filler.
        if (!output.Reserve(4 + count + 1))
            return false;
        putCount(OP_BYTE_DATA, count);
        for (int32_t i = 0; i < count; i++)
            output.PutReserved(value(x + i));
        if (count & 1)
            output.PutReserved(0);
        x += count;
    }
    return true;
}

// Encodes one row, with each channel introduced by its own set-colour instruction. rowsWritten
// must still be the number of rows before this one, since it decides both the leading skip and the
// end marker; WriteUtahRleRows raises it only after success.
int WriteRleRow(UtahRleCodec* codec, const uint8_t* row) {
    BufferedByteWriter output(codec->stream);
    const int32_t stride = LineStride(codec);
    bool ok = true;
    // The skip of one line stands before every row but the first, because it is what moves the
    // reader to the next scanline.
    if (codec->rowsWritten > 0)
        ok = output.Put(OP_SKIP_LINES) && output.Put(1);
    const int32_t channels = codec->channelCount + (codec->hasAlpha ? 1 : 0);
    for (int32_t c = 0; ok && c < channels; c++) {
        const UtahRleChannel& channel = codec->channels[c];
        ok = output.Put(OP_SET_COLOR) &&
             output.Put(channel.isAlpha ? ALPHA_CHANNEL : static_cast<uint8_t>(c)) &&
             EncodeChannel(output, row, codec->width, stride, channel.offset);
    }
    if (ok && codec->rowsWritten + 1 == codec->height)
        ok = output.Put(OP_END_OF_IMAGE) && output.Put(0);
    if (!ok)
        return Fail(codec, output.Error());
    return 1;
}

// Maps the file's channel order to byte offsets in a pixel: red, green, blue in the file, blue
// first in memory. The alpha entry sits right after the colour channels, at index channelCount,
// where DecodeInstructions looks it up.
void SetChannelTable(UtahRleCodec* codec) {
    if (codec->channelCount == 1) {
        codec->channels[0] = {0, 0};
        codec->channels[1] = {1, 1};
    } else {
        codec->channels[0] = {0, 2}; // red
        codec->channels[1] = {0, 1}; // green
        codec->channels[2] = {0, 0}; // blue
        codec->channels[3] = {1, 3};
    }
}

// Locks one row of a load: rows holding the background are loaded so it stays where no data
// comes.
uint8_t* LockLoadRow(CRasterImage* image, int32_t row, uint32_t extraFlags) {
    int32_t count = 1;
    uint8_t** entry = image->LockRows(row, &count, ROWLOCK_WRITE | extraFlags);
    return entry != nullptr ? *entry : nullptr;
}

// Rows the instructions pass over, or never reach, hold 0 rather than what the buffer held.
// Each cleared scanline steps the progress: a skip, or a failure, may leave every scanline of
// the picture to clear, and a cancel must still be heard.
[[nodiscard]] uint32_t ClearScanlines(CRasterImage* image, int32_t first, int32_t end,
                                      CodecProgress* steps) {
    for (int32_t s = first; s < end; s++) {
        // Scanlines count from the bottom and image rows from the top: in a picture of 100 rows,
        // scanline 0 is row 99.
        uint8_t* row = LockLoadRow(image, image->rowCount - 1 - s, ROWLOCK_UPWARD);
        if (row == nullptr)
            return image->lastError;
        std::memset(row, 0, static_cast<size_t>(image->rowBytes));
        image->dirty = 1;
        if (uint32_t code = steps->Step(0))
            return code;
    }
    return 0;
}

} // namespace

// Zeroing leaves no ownership bits and null pointers, so the codec can be freed at once, and a
// null rowFunction makes decoding refuse until a header is read. The caller sets stream and the
// requested format afterwards.
void InitUtahRleCodec(UtahRleCodec* codec) {
    std::memset(codec, 0, sizeof(*codec));
}

// Parses the parts in file order: fixed header, background, filler, colour map, comment. Only then
// does it choose the output. On failure the blocks allocated so far stay with the codec, and the
// caller must still free it.
int ReadUtahRleHeader(UtahRleCodec* codec) {
    if (!StreamUsable(codec->stream))
        return Fail(codec, ERROR_NOT_READY);
    uint8_t header[15];
    if (!ReadExactly(codec, header, sizeof header))
        return 0;
    if (header[0] != 0x52 || header[1] != 0xCC)
        return Fail(codec, ERR_RLE_SIGNATURE);
    codec->width = LoadLe16(header + 6);
    codec->height = LoadLe16(header + 8);
    // One byte of the file replaces all flags, so it cannot set the ownership bits, which start at
    // 0x100. They have to be added after this assignment.
    codec->flags = header[10];
    const int32_t colorChannels = header[11];
    const int32_t mapChannels = header[13];
    const int32_t mapLengthPower = header[14];
    if (header[12] != 8 || (colorChannels != 1 && colorChannels != 3) || mapLengthPower > 16)
        return Fail(codec, ERR_UNSUPPORTED);
    codec->channelCount = colorChannels;

    // The filler keeps what follows at an even position: without a background 15 bytes are odd and
    // one filler is read; with one or three background bytes the total is 16 or 18 and none is.
    int32_t headerBytes = 15;
    if (!(codec->flags & RLE_NO_BACKGROUND)) {
        codec->background = static_cast<uint8_t*>(CheckedAllocate(colorChannels, 1));
        if (codec->background == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        codec->flags |= OWNS_BACKGROUND;
        if (!ReadExactly(codec, codec->background, static_cast<uint32_t>(colorChannels)))
            return 0;
        headerBytes += colorChannels;
    }
    uint8_t filler[1];
    if ((headerBytes & 1) && !ReadExactly(codec, filler, 1))
        return 0;
    if (!ReadColorMap(codec, mapChannels, mapLengthPower))
        return 0;
    if (codec->flags & RLE_COMMENTS) {
        uint8_t length[2];
        if (!ReadExactly(codec, length, 2))
            return 0;
        codec->commentLength = LoadLe16(length);
        // One byte more than the stored length leaves room for the terminator, even when the
        // length is 0.
        codec->comment = static_cast<char*>(CheckedAllocate(int64_t{codec->commentLength} + 1, 1));
        if (codec->comment == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        codec->flags |= OWNS_COMMENT;
        if (!ReadExactly(codec, codec->comment, static_cast<uint32_t>(codec->commentLength)))
            return 0;
        codec->comment[codec->commentLength] = '\0';
        if ((codec->commentLength & 1) && !ReadExactly(codec, filler, 1))
            return 0;
    }

    // Alpha is delivered only if the caller welcomes it and the file has it. This must be settled
    // before rowBuffer is sized, because LineStride depends on it.
    codec->hasAlpha = codec->hasAlpha && (codec->flags & RLE_ALPHA) ? 1 : 0;
    codec->bitsPerChannel = 8;
    codec->sourceBitsPerPixel = colorChannels * 8;
    SetChannelTable(codec);
    codec->rowFunction = DecodeDirectLine;
    if (colorChannels == 3) {
        codec->pixelFormat = PIXEL_RGB;
    } else if (codec->pixelFormat == PIXEL_RGB) {
        // The extra byte keeps the request above zero when the header gives a width of 0.
        codec->rowBuffer = static_cast<uint8_t*>(
            CheckedAllocate(int64_t{codec->width} * LineStride(codec) + 1, 1));
        if (codec->rowBuffer == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        codec->rowFunction = DecodeMappedLine;
    } else if (codec->colorMap != nullptr) {
        // Indexes with alpha have no pixel format to go to: the alpha is dropped.
        codec->pixelFormat = PIXEL_PALETTE;
        codec->hasAlpha = 0;
    } else {
        codec->pixelFormat = PIXEL_GREY;
    }
    codec->fillFunction = FillRows;
    DecideFillColor(codec);
    return 1;
}

int DecodeUtahRleLine(UtahRleCodec* codec, uint8_t* row) {
    if (codec->rowFunction == nullptr)
        return Fail(codec, ERROR_NOT_READY);
    return codec->rowFunction(codec, row);
}

void FillUtahRleBackgroundRows(UtahRleCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->fillFunction != nullptr)
        codec->fillFunction(codec, rows, n);
}

// Checks the limits of the format, then writes a header without background or comment. It also
// sets channelCount and the channel table, which the row writer depends on, so it must run before
// WriteUtahRleRows.
int WriteUtahRleHeader(UtahRleCodec* codec) {
    if (!StreamUsable(codec->stream) || codec->width < 1 || codec->height < 1)
        return Fail(codec, ERROR_NOT_READY);
    const int32_t format = codec->pixelFormat;
    if (codec->bitsPerChannel != 8 || codec->width > 0xFFFF || codec->height > 0xFFFF ||
        (format != PIXEL_PALETTE && format != PIXEL_GREY && format != PIXEL_RGB))
        return Fail(codec, ERR_UNSUPPORTED);
    const bool palette = format == PIXEL_PALETTE;
    if (palette)
        codec->hasAlpha = 0;
    codec->channelCount = format == PIXEL_RGB ? 3 : 1;
    SetChannelTable(codec);
    uint8_t header[16] = {
        0x52,
        0xCC,
        0,
        0,
        0,
        0,
        0, // width and height, stored below
        0,
        0,
        0,
        static_cast<uint8_t>(RLE_NO_BACKGROUND | (codec->hasAlpha ? RLE_ALPHA : 0)),
        static_cast<uint8_t>(codec->channelCount),
        8,
        static_cast<uint8_t>(palette ? 3 : 0),
        static_cast<uint8_t>(palette ? 8 : 0),
        0}; // the filler after the odd-length header
    // The size fields are 16 bits wide; the check against 0xFFFF above ensures that nothing is cut
    // off.
    StoreLe16(header + 6, codec->width);
    StoreLe16(header + 8, codec->height);
    if (!codec->stream->Write(header, sizeof header))
        return Fail(codec, codec->stream->error);
    if (palette) {
        // The map has 256 entries whatever the palette's size, to match the length power of 8 in
        // the header. Unused entries stay 0, and each colour fills only the high byte of its
        // value, where ReadColorMap looks for it.
        uint8_t map[3 * 256 * 2] = {};
        for (int32_t i = 0; i < 256 && i < codec->colorMapEntries; i++) {
            const RGBQUAD& entry = codec->colorMap[i];
            map[2 * i + 1] = entry.rgbRed;
            map[2 * (256 + i) + 1] = entry.rgbGreen;
            map[2 * (512 + i) + 1] = entry.rgbBlue;
        }
        if (!codec->stream->Write(map, sizeof map))
            return Fail(codec, codec->stream->error);
    }
    return 1;
}

// Stops at the first row that fails, with codec->error set, or once height rows are written; the
// result may therefore be less than n.
int32_t WriteUtahRleRows(UtahRleCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->channelCount == 0)
        return Fail(codec, ERROR_NOT_READY);
    int32_t done = 0;
    while (done < n && codec->rowsWritten < codec->height) {
        if (!WriteRleRow(codec, rows[done]))
            break;
        done++;
        codec->rowsWritten++;
    }
    return done;
}

// Releases only blocks marked as owned, so a colour map lent by a save is left to the image.
// rowBuffer needs no mark, as nobody but the codec sets it. Clearing the bits and pointers
// afterwards prevents a second release.
void FreeUtahRleCodec(UtahRleCodec* codec) {
    if (codec->flags & OWNS_BACKGROUND)
        CheckedFree(codec->background);
    if (codec->flags & OWNS_COLOR_MAP)
        CheckedFree(codec->colorMap);
    if (codec->flags & OWNS_COMMENT)
        CheckedFree(codec->comment);
    CheckedFree(codec->rowBuffer);
    codec->flags &= ~(OWNS_BACKGROUND | OWNS_COLOR_MAP | OWNS_COMMENT);
    codec->background = nullptr;
    codec->colorMap = nullptr;
    codec->comment = nullptr;
    codec->rowBuffer = nullptr;
}

namespace {

[[nodiscard]] uint32_t DecodeImage(UtahRleCodec* codec, CRasterImage* image,
                                   CProgressSink* progress) {
    const int32_t height = codec->height;
    const bool clearFirst = codec->flags & RLE_CLEAR_FIRST;
    CodecProgress steps(progress);
    // With clear first, filling the background takes one step per row before decoding starts, so
    // twice the height is announced.
    steps.Begin(clearFirst ? 2 * height : height);
    if (clearFirst) {
        for (int32_t y = 0; y < height; y++) {
            uint8_t* row = LockLoadRow(image, y, 0);
            if (row == nullptr)
                return image->lastError;
            FillUtahRleBackgroundRows(codec, &row, 1);
            image->dirty = 1;
            if (uint32_t code = steps.Step(0))
                return code;
        }
    }
    // Without a load flag the filled background would not be asked for when a row is locked again,
    // and gaps in the data rely on it.
    const uint32_t rowFlags = ROWLOCK_UPWARD | (clearFirst ? ROWLOCK_LOAD : 0);
    while (codec->scanline < height) {
        const int32_t scanline = codec->scanline;
        uint8_t* row = LockLoadRow(image, height - 1 - scanline, rowFlags);
        if (row == nullptr)
            return image->lastError;
        image->dirty = 1;
        const int ok = DecodeUtahRleLine(codec, row);
        if (!clearFirst) {
            // After a failure everything above the current scanline is cleared, so the image holds
            // the part decoded so far and zeros. Steps add up as well: going from scanline 10 to
            // 15 clears four rows and counts one decoded row, five in all.
            const int32_t end = ok ? std::min(codec->scanline, height) : height;
            if (uint32_t code = ClearScanlines(image, scanline + 1, end, &steps))
                return code;
        }
        if (!ok)
            return codec->error;
        // A skip of no lines would decode the same scanline again; the next one comes next.
        if (codec->scanline == scanline)
            codec->scanline++;
        if (uint32_t code = steps.Step(0))
            return code;
    }
    return 0;
}

} // namespace

uint32_t LoadUtahRleImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    uint32_t result;
    if (!BeginSinglePageLoad(image, &result))
        return result;
    // The image's current format and alpha setting are the request; ReadUtahRleHeader replaces
    // them with what will be delivered, and those values go back to the image before its rows are
    // created.
    UtahRleCodec codec;
    InitUtahRleCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    codec.bitsPerChannel = image->bitsPerChannel;
    codec.hasAlpha = image->hasAlpha;
    if (!ReadUtahRleHeader(&codec)) {
        result = codec.error;
    } else if (!StreamCanHold(stream, 1, DensestCoding{1, 2})) {
        // One end-of-image instruction (two bytes) leaves every scanline after it to the
        // background, so two bytes of data are all a picture of any size can be asked for.
        result = ERROR_HANDLE_EOF;
    } else {
        image->bitsPerChannel = 8;
        image->sourceBitsPerPixel = codec.sourceBitsPerPixel;
        image->hasAlpha = codec.hasAlpha;
        image->pixelFormat = codec.pixelFormat;
        if (codec.pixelFormat == PIXEL_PALETTE &&
            !image->SetPalette(codec.colorMap, codec.colorMapEntries))
            result = image->lastError;
        else if (!image->Create(codec.width, codec.height))
            result = image->lastError;
        else
            result = DecodeImage(&codec, image, progress);
    }
    // Reached from every branch above, including a failed header, which may have allocated some of
    // its blocks.
    FreeUtahRleCodec(&codec);
    return result;
}

uint32_t SaveUtahRleImage(CByteStream* stream, CRasterImage* image, const void*,
                          CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    UtahRleCodec codec;
    InitUtahRleCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.pixelFormat = image->pixelFormat;
    codec.bitsPerChannel = image->bitsPerChannel;
    codec.hasAlpha = image->hasAlpha;
    codec.colorMap = image->palette; // lent: no ownership bit
    // Without a palette the count must be 0, as the header writer reads the colour map only up to
    // this count.
    codec.colorMapEntries = image->palette != nullptr ? image->paletteEntries : 0;
    uint32_t result;
    if (!WriteUtahRleHeader(&codec))
        result = codec.error;
    else
        result = WriteCodecRows(image, &codec, WriteUtahRleRows, true, progress);
    FreeUtahRleCodec(&codec);
    return result;
}
