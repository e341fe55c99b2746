/*
 * Reads and writes netpbm bitmaps, greymaps and pixmaps, P1 to P6, in plain and raw form.
 * LoadPnmImage and SavePnmImage set up a PnmCodec, have the header read or written, then move one
 * row at a time. The header step settles the formats on both sides and picks a row converter from
 * a table, which the row functions call until rowsDone reaches the height. Errors stay in
 * codec->error; ReadPnmNumber, NextBit and PutBytes do nothing once it is set, so a converter can
 * report a failure at the end of its row.
 */
#include "formats/pnm/PnmCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool IsWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next byte, or -1 with the codec's error set.
int NextByte(PnmCodec* codec) {
    uint8_t byte = codec->stream->ReadByte();
    if (codec->stream->error != 0) {
        codec->error = codec->stream->error;
        return -1;
    }
    return byte;
}

// Skips to the next digit, dropping comments and any other character; the digit or -1.
int NextDigit(PnmCodec* codec) {
    // Signs and letters are skipped as well, so "-5" yields 5 in ReadPnmNumber. A comment ends at
    // either line-end character.
    for (;;) {
        int c = NextByte(codec);
        if (c < 0 || (c >= '0' && c <= '9'))
            return c;
        if (c == '#') {
            do
                c = NextByte(codec);
            while (c >= 0 && c != '\n' && c != '\r');
            if (c < 0)
                return c;
        }
    }
}

// Copies n bytes from the stream's cursor, refilling its buffer for what is missing.
bool FetchBytes(PnmCodec* codec, uint8_t* out, int32_t n) {
    CByteStream* stream = codec->stream;
    int64_t avail = stream->GetBufferedBytes();
    uint8_t* cursor = stream->cursor;
    // A refill can change both cursor and count, so they are passed by address and the count is
    // tested again. Fewer than n bytes after it is a failure, and nothing is copied.
    if (avail < n &&
        (RefillStreamBuffer(&avail, &cursor, stream, static_cast<uint32_t>(n - avail)) != 0 ||
         avail < n)) {
        codec->error = StreamError(stream);
        return false;
    }
    std::memcpy(out, cursor, static_cast<size_t>(n));
    stream->cursor = cursor + n;
    return true;
}

// Puts bytes into the stream's buffer, writing it out when it is full.
bool PutBytes(PnmCodec* codec, const void* data, int64_t n) {
    if (codec->error != 0)
        return false;
    CByteStream* stream = codec->stream;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Room and cursor are locals that FlushStreamBuffer updates; the stream's own cursor is set
    // after the loop. Of 10 bytes with room for 4, the first 4 are copied and the rest follows the
    // flush.
    int64_t room = stream->GetWriteRoom();
    uint8_t* cursor = stream->cursor;
    while (n > 0) {
        if (room <= 0) {
            uint32_t code = FlushStreamBuffer(&room, &cursor, stream);
            if (code != 0) {
                codec->error = code;
                return false;
            }
            continue;
        }
        int64_t part = std::min(n, room);
        std::memcpy(cursor, bytes, static_cast<size_t>(part));
        cursor += part;
        room -= part;
        bytes += part;
        n -= part;
    }
    stream->cursor = cursor;
    return true;
}

// A file sample at the output's depth: clamped to maxval (a larger value would wrap), copied
// when maxval is the output's maximum, else rounded to nearest, ties to even.
uint16_t ScaleSample(const PnmCodec* codec, uint32_t sample, uint32_t outMax) {
    const uint32_t maxval = static_cast<uint32_t>(codec->maxval);
    if (sample > maxval)
        sample = maxval;
    if (maxval == outMax)
        return static_cast<uint16_t>(sample);
    // ReadPnmHeader set the scale for the same output depth as outMax. With maxval 15 and 8-bit
    // output it is 17, so 7 becomes 119; with maxval 1023, 512 gives about 127.6 and becomes 128.
    return static_cast<uint16_t>(std::nearbyint(sample * codec->scale));
}

// The next file sample of a grey or colour raster, 0 once the file has failed.
template <bool Plain, int FileBytes> uint32_t NextSample(PnmCodec* codec) {
    if (Plain)
        return ReadPnmNumber(codec);
    if (codec->error != 0)
        return 0;
    uint8_t bytes[2];
    if (!FetchBytes(codec, bytes, FileBytes))
        return 0;
    return FileBytes == 2 ? LoadBe16(bytes) : bytes[0];
}

// Greymaps and pixmaps: every channel scaled into 8- or 16-bit samples, file red, green, blue
// stored as blue, green, red, grey copied into three channels for RGB output.
template <bool Plain, int FileBytes, int FileChannels, bool RgbOut, bool Out16>
int SampleRow(PnmCodec* codec, uint8_t* row) {
    const uint32_t outMax = Out16 ? 65535 : 255;
    const int32_t outChannels = RgbOut ? 3 : 1;
    // After a failure the loop still runs to the end of the row, with 0 for the missing samples;
    // the return value keeps the row from being counted.
    for (int32_t x = 0; x < codec->width; x++) {
        uint16_t pixel[3];
        for (int32_t c = 0; c < FileChannels; c++)
            pixel[c] = ScaleSample(codec, NextSample<Plain, FileBytes>(codec), outMax);
        uint16_t out[3];
        if (FileChannels == 3) {
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
        } else {
            out[0] = out[1] = out[2] = pixel[0];
        }
        for (int32_t c = 0; c < outChannels; c++) {
            // Counted in samples, so the 16-bit branch doubles it. For x = 2, c = 1 and three
            // channels it is 7, byte 14 of a 16-bit row.
            const size_t at = static_cast<size_t>(x) * outChannels + c;
            if (Out16)
                std::memcpy(row + at * 2, &out[c], 2);
            else
                row[at] = static_cast<uint8_t>(out[c]);
        }
    }
    return codec->error == 0;
}

// One pixel of a plain bitmap: netpbm writes them as single characters with or without
// separators, so each digit character is one pixel. 1 = black.
int NextBit(PnmCodec* codec) {
    if (codec->error != 0)
        return 0;
    int c = NextDigit(codec);
    // Digits above 1 count by their lowest bit. ReadPnmNumber would not do here, as it would take
    // 0110 for a single number instead of four pixels.
    return c < 0 ? 0 : (c - '0') & 1;
}

// Converts a bitmap row to packed bits with 1 = white, or to three bytes a pixel. The file means
// the opposite, so both paths invert.
template <bool Plain, bool RgbOut> int BitmapRow(PnmCodec* codec, uint8_t* row) {
    const int32_t rowBytes = (codec->width + 7) / 8;
    for (int32_t i = 0; i < rowBytes; i++) {
        uint8_t bits = 0; // file bits, 1 = black
        // The last byte may hold fewer than eight pixels: at width 10 there are two bytes, and the
        // second holds 2.
        const int32_t pixels = std::min(8, codec->width - i * 8);
        if (Plain) {
            for (int32_t b = 0; b < pixels; b++)
                bits |= static_cast<uint8_t>(NextBit(codec) << (7 - b));
        } else if (codec->error == 0 && !FetchBytes(codec, &bits, 1)) {
            bits = 0; // bytes the file does not hold read as white
        }
        // Clears the padding bits, which the inversion would set. With 2 pixels the mask is 0xC0,
        // so file bits 0x40 (white, black) become 0x80.
        const uint8_t used = static_cast<uint8_t>(0xFF << (8 - pixels));
        if (!RgbOut) {
            row[i] = static_cast<uint8_t>(~bits & used);
            continue;
        }
        for (int32_t b = 0; b < pixels; b++) {
            const uint8_t level = (bits >> (7 - b)) & 1 ? 0 : 255;
            std::memset(row + (static_cast<size_t>(i) * 8 + b) * 3, level, 3);
        }
    }
    return codec->error == 0;
}

// Whether the data after the header can hold the raster. Raw rows are stored whole (a bitmap's
// rows padded to whole bytes). A plain bitmap takes one digit a pixel, separators being
// optional; every other plain sample takes a digit and the character that ends its number.
bool DataCanHoldRaster(const PnmCodec& codec) {
    const int32_t kind = (codec.magic[1] - '1') % 3; // 0 bitmap, 1 greymap, 2 pixmap
    const int64_t samples =
        PictureUnits(PictureUnits(codec.width, kind == 2 ? 3 : 1), codec.height);
    if (kind == 0 && codec.plain)
        return StreamCanHold(codec.stream, samples, kStoredBytes);
    if (codec.plain)
        return StreamCanHold(codec.stream, samples, DensestCoding{1, 2});
    // Each row is padded by itself: a 10 x 3 bitmap needs 2 * 3 = 6 bytes.
    if (kind == 0)
        return StreamCanHold(
            codec.stream, PictureUnits((int64_t{codec.width} + 7) / 8, codec.height), kStoredBytes);
    // A maxval above 255 makes every raw sample two bytes: a 10 x 3 pixmap with maxval 1023 needs
    // 90 * 2 = 180 bytes.
    return StreamCanHold(codec.stream, PictureUnits(samples, codec.maxval > 255 ? 2 : 1),
                         kStoredBytes);
}

// Row converters by the index that ReadPnmHeader builds: 1 for RGB output, 2 for 16-bit output, 4
// for a maxval above 255, 8 for plain text and 16 times the kind. A raw greymap with maxval 1023
// read to 16-bit grey has 16 + 4 + 2 = 22. Null marks combinations that are not converted, such as
// 16-bit output from one-byte samples. The order here and the index there must change together.
const PnmRowFn PnmReadConverters[48] = {
    /* 0 */ BitmapRow<false, false>,
    /* 1 */ BitmapRow<false, true>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    /* 8 */ BitmapRow<true, false>,
    /* 9 */ BitmapRow<true, true>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    /* 16 */ SampleRow<false, 1, 1, false, false>,
    /* 17 */ SampleRow<false, 1, 1, true, false>,
    nullptr,
    nullptr,
    /* 20 */ SampleRow<false, 2, 1, false, false>,
    /* 21 */ SampleRow<false, 2, 1, true, false>,
    /* 22 */ SampleRow<false, 2, 1, false, true>,
    /* 23 */ SampleRow<false, 2, 1, true, true>,
    /* 24 */ SampleRow<true, 1, 1, false, false>,
    /* 25 */ SampleRow<true, 1, 1, true, false>,
    nullptr,
    nullptr,
    /* 28 */ SampleRow<true, 2, 1, false, false>,
    /* 29 */ SampleRow<true, 2, 1, true, false>,
    /* 30 */ SampleRow<true, 2, 1, false, true>,
    /* 31 */ SampleRow<true, 2, 1, true, true>,
    nullptr,
    /* 33 */ SampleRow<false, 1, 3, true, false>,
    nullptr,
    nullptr,
    nullptr,
    /* 37 */ SampleRow<false, 2, 3, true, false>,
    nullptr,
    /* 39 */ SampleRow<false, 2, 3, true, true>,
    nullptr,
    /* 41 */ SampleRow<true, 1, 3, true, false>,
    nullptr,
    nullptr,
    nullptr,
    /* 45 */ SampleRow<true, 2, 3, true, false>,
    nullptr,
    /* 47 */ SampleRow<true, 2, 3, true, true>,
};

// Writers.

int WriteBitmapRaw(PnmCodec* codec, uint8_t* row) {
    const int32_t rowBytes = (codec->width + 7) / 8;
    for (int32_t i = 0; i < rowBytes; i++) {
        const int32_t pixels = std::min(8, codec->width - i * 8);
        // The reverse of BitmapRow: white bits become 0 and the padding is cleared. A row byte
        // 0x80 with 2 pixels is written as 0x40.
        const uint8_t bits = static_cast<uint8_t>(~row[i] & (0xFF << (8 - pixels)));
        if (!PutBytes(codec, &bits, 1))
            return 0;
    }
    return 1;
}

int WriteBitmapPlain(PnmCodec* codec, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x++)
        WritePnmNumber(codec, (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 1, 1);
    return codec->error == 0;
}

// Grey and RGB rows: image blue, green, red written as red, green, blue.
template <int Channels, bool Sixteen, bool Plain>
int WriteSampleRow(PnmCodec* codec, uint8_t* row) {
    uint8_t chunk[1536];
    int32_t used = 0;
    for (int32_t x = 0; x < codec->width; x++) {
        for (int32_t c = 0; c < Channels; c++) {
            const int32_t from = Channels == 3 ? 2 - c : 0;
            const size_t at = static_cast<size_t>(x) * Channels + from;
            uint32_t sample;
            if (Sixteen) {
                uint16_t word;
                std::memcpy(&word, row + at * 2, 2);
                sample = word;
            } else {
                sample = row[at];
            }
            // The last argument is the length of the longest number at this depth, 65535 or 255,
            // from which WritePnmNumber judges whether another one fits the line.
            if (Plain) {
                WritePnmNumber(codec, static_cast<int32_t>(sample), Sixteen ? 5 : 3);
                continue;
            }
            if (Sixteen)
                chunk[used++] = static_cast<uint8_t>(sample >> 8);
            chunk[used++] = static_cast<uint8_t>(sample);
            // Empties the chunk once fewer than two places are left, as the next sample may need
            // two bytes. 8-bit rows get here at 1535 bytes, 16-bit rows at 1536.
            if (used > static_cast<int32_t>(sizeof(chunk)) - 2) {
                if (!PutBytes(codec, chunk, used))
                    return 0;
                used = 0;
            }
        }
    }
    if (!Plain && used > 0 && !PutBytes(codec, chunk, used))
        return 0;
    return codec->error == 0;
}

// Row writers by the index from WritePnmHeader: 1 for 16-bit samples, 2 for plain text, plus 4 for
// grey or 8 for RGB. Plain 16-bit RGB has 1 + 2 + 8 = 11. Entries 1 and 3 would be 16-bit bitmaps.
const PnmRowFn PnmWriteConverters[12] = {
    /* 0 */ WriteBitmapRaw,
    nullptr,
    /* 2 */ WriteBitmapPlain,
    nullptr,
    /* 4 */ WriteSampleRow<1, false, false>,
    /* 5 */ WriteSampleRow<1, true, false>,
    /* 6 */ WriteSampleRow<1, false, true>,
    /* 7 */ WriteSampleRow<1, true, true>,
    /* 8 */ WriteSampleRow<3, false, false>,
    /* 9 */ WriteSampleRow<3, true, false>,
    /* 10 */ WriteSampleRow<3, false, true>,
    /* 11 */ WriteSampleRow<3, true, true>,
};

} // namespace

// Must run before the caller fills in any field, as it clears them all. The null converter it
// leaves makes the row functions answer ERROR_NOT_READY until a header step has chosen one.
int InitPnmCodec(PnmCodec* codec) {
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

// Reads the next decimal number of a header or plain raster. It returns 0 on failure, which is
// also a valid number, so codec->error has to tell them apart.
uint32_t ReadPnmNumber(PnmCodec* codec) {
    if (codec->error != 0)
        return 0;
    int c = NextDigit(codec);
    if (c < 0)
        return 0;
    uint32_t value = 0;
    for (;;) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        uint8_t byte = codec->stream->ReadByte();
        if (codec->stream->error != 0) {
            // A number that the end of the data ends is whole; only a failing medium fails it.
            if (codec->stream->error != ERROR_HANDLE_EOF)
                codec->error = codec->stream->error;
            return value;
        }
        c = byte;
        if (c < '0' || c > '9')
            break;
    }
    // One white-space character after the number is used up, so after the last header number of a
    // raw file the stream stands at the first raster byte. Any other character is put back; a #
    // right after a number thus still starts a comment for NextDigit.
    if (!IsWhiteSpace(c) && !codec->stream->Seek32(-1, 1))
        codec->error = StreamError(codec->stream);
    return value;
}

// Reads the header and chooses the converter. The caller first sets the stream and its wishes:
// PIXEL_RGB in colour asks for RGB output from any kind, 16 in bitsPerSample for 16-bit samples.
// On success both fields tell what the rows will hold.
int ReadPnmHeader(PnmCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    if (stream->Read(codec->magic, 2) != 2 || codec->magic[0] != 'P' || codec->magic[1] < '1' ||
        codec->magic[1] > '6')
        return Fail(codec, ERR_PNM_FORMAT);
    const int32_t digit = codec->magic[1] - '0';
    const int32_t kind = (digit - 1) % 3; // 0 bitmap, 1 greymap, 2 pixmap
    codec->plain = digit <= 3;
    // Errors are not tested after each number: once one is set, ReadPnmNumber returns 0 at once,
    // and the test after the last number catches it.
    codec->width = static_cast<int32_t>(ReadPnmNumber(codec));
    codec->height = static_cast<int32_t>(ReadPnmNumber(codec));
    if (kind == 0) {
        if (codec->colour == PIXEL_RGB) {
            codec->maxval = 255;
            codec->bitsPerSample = 8;
        } else {
            codec->colour = PIXEL_BILEVEL;
            codec->maxval = 1;
            codec->bitsPerSample = 1;
        }
    } else {
        codec->maxval = static_cast<int32_t>(ReadPnmNumber(codec));
        if (codec->maxval < 1)
            codec->maxval = 255;
        if (codec->colour != PIXEL_RGB)
            codec->colour = kind == 2 ? PIXEL_RGB : PIXEL_GREY;
        // 16-bit output is kept only when maxval is above 255; a file with maxval 255 is read to 8
        // bits even if 16 were asked for.
        codec->bitsPerSample = codec->bitsPerSample == 16 && codec->maxval > 255 ? 16 : 8;
    }
    if (codec->error != 0)
        return 0;
    const bool wide = codec->maxval > 255;
    codec->fileBitsPerPixel = kind == 0 ? 1 : (kind == 1 ? 8 : 24) * (wide ? 2 : 1);
    const int32_t index = (codec->colour == PIXEL_RGB ? 1 : 0) +
                          (codec->bitsPerSample == 16 ? 2 : 0) + (kind != 0 && wide ? 4 : 0) +
                          (codec->plain ? 8 : 0) + 16 * kind;
    codec->converter = index < 48 ? PnmReadConverters[index] : nullptr;
    if (codec->converter == nullptr)
        return Fail(codec, ERR_UNSUPPORTED);
    // Has to agree with outMax in SampleRow, whose 16-bit form is chosen by the same
    // bitsPerSample.
    codec->scale = (codec->bitsPerSample == 16 ? 65535.0 : 255.0) / codec->maxval;
    return 1;
}

// Reads up to count rows into the caller's buffers and returns how many are complete. Fewer means
// that the image has no more rows or that a converter failed. A row that fails midway is not
// counted, though its buffer has been written to.
int32_t ReadPnmRows(PnmCodec* codec, uint8_t** rows, int32_t count) {
    if (codec->converter == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        if (!codec->converter(codec, rows[done]))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

// Writes a number and one separator, keeping plain lines within netpbm's 70 characters; widthHint
// is the length the next number may have. Writing 255 repeatedly with hint 3 takes 4 from the
// budget each time, leaving 6 after sixteen numbers. That is below 3 + 3 + 2, so the seventeenth
// ends the line at 67 characters. The budget runs on across rows, so lines and rows need not
// match.
void WritePnmNumber(PnmCodec* codec, int32_t value, int32_t widthHint) {
    if (codec->error != 0)
        return;
    char text[16];
    // The separator replaces the terminating zero. The longest int takes 11 characters, so it
    // fits.
    int32_t digits = std::snprintf(text, sizeof(text) - 1, "%d", value);
    if (codec->lineBudget < digits + widthHint + 2) {
        text[digits] = '\n';
        codec->lineBudget = 70;
    } else {
        text[digits] = ' ';
        codec->lineBudget -= digits + 1;
    }
    PutBytes(codec, text, digits + 1);
}

int WritePnmHeader(PnmCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen() || codec->width <= 0 || codec->height <= 0)
        return Fail(codec, ERROR_NOT_READY);
    int32_t index = (codec->bitsPerSample == 16 ? 1 : 0) + (codec->plain ? 2 : 0);
    char digit;
    switch (codec->colour) {
    case PIXEL_BILEVEL:
        digit = codec->plain ? '1' : '4';
        break;
    case PIXEL_GREY:
        digit = codec->plain ? '2' : '5';
        index += 4;
        break;
    case PIXEL_RGB:
        digit = codec->plain ? '3' : '6';
        index += 8;
        break;
    default:
        return Fail(codec, ERR_UNSUPPORTED);
    }
    codec->converter = PnmWriteConverters[index];
    if (codec->converter == nullptr)
        return Fail(codec, ERR_UNSUPPORTED);
    codec->magic[0] = 'P';
    codec->magic[1] = digit;
    codec->maxval = codec->colour == PIXEL_BILEVEL ? 1 : (codec->bitsPerSample == 16 ? 65535 : 255);
    char header[96];
    int32_t length;
    if (codec->colour == PIXEL_BILEVEL)
        length = std::snprintf(header, sizeof(header), "P%c\n# Created by Orvalix\n%d %d\n", digit,
                               codec->width, codec->height);
    else
        length = std::snprintf(header, sizeof(header), "P%c\n# Created by Orvalix\n%d %d %d\n",
                               digit, codec->width, codec->height, codec->maxval);
    if (!stream->Write(header, static_cast<uint32_t>(length)))
        return Fail(codec, stream->error);
    codec->lineBudget = 70;
    return 1;
}

// Counterpart of ReadPnmRows. rowsDone lives in the codec, so an image can be written over several
// calls, and rows beyond the height are ignored.
int32_t WritePnmRows(PnmCodec* codec, uint8_t** rows, int32_t count) {
    if (codec->converter == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        if (!codec->converter(codec, rows[done]))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

// Loads one image. Its format fields on entry act as the wish for the output format, since they go
// to the codec before the header is read.
uint32_t LoadPnmImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    PnmCodec codec;
    InitPnmCodec(&codec);
    codec.stream = stream;
    codec.colour = image->pixelFormat;
    codec.bitsPerSample = image->bitsPerChannel;
    if (!ReadPnmHeader(&codec))
        return codec.error;
    // Comes before Create, so that a short file whose header claims large sides is refused before
    // the raster is created. Sides that CreatableSize turns down skip the test and are left to
    // Create.
    if (CreatableSize(codec.width, codec.height) && !DataCanHoldRaster(codec))
        return ERROR_HANDLE_EOF;
    // Create is given only the sides, so the format fields are set first.
    image->bitsPerChannel = codec.bitsPerSample;
    image->pixelFormat = codec.colour;
    image->sourceBitsPerPixel = codec.fileBitsPerPixel;
    image->hasAlpha = 0;
    if (!image->Create(codec.width, codec.height))
        return image->lastError;
    return ReadImageRows(image, false, progress, [&codec](uint8_t* row) {
        return ReadPnmRows(&codec, &row, 1) == 1 ? 0u : codec.error;
    });
}

uint32_t SavePnmImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (image->hasAlpha)
        return ERR_UNSUPPORTED;
    PnmCodec codec;
    InitPnmCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.colour = image->pixelFormat;
    codec.bitsPerSample = image->bitsPerChannel;
    codec.plain = options != nullptr ? static_cast<const PnmSaveOptions*>(options)->plain != 0 : 0;
    // One bit per sample goes with PIXEL_BILEVEL and nothing else. An 8-bit palette image passes
    // this test and is refused by WritePnmHeader, which has no case for its format.
    if ((codec.colour == PIXEL_BILEVEL) != (codec.bitsPerSample == 1) ||
        (codec.bitsPerSample != 1 && codec.bitsPerSample != 8 && codec.bitsPerSample != 16))
        return ERR_UNSUPPORTED;
    if (!WritePnmHeader(&codec))
        return codec.error;
    return WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
        return WritePnmRows(&codec, &row, 1) == 1 ? 0u : codec.error;
    });
}
