/*
 * Loads and saves Softimage PIC images by way of a PicCodec that carries the stream, the size, the
 * packet list, the row count and the last error. Loading parses the header and packet chain,
 * checks the size against the data left, then builds each BGR or BGRA row by letting the packets
 * paint their own channels into it in chain order. Saving writes the header with one raw packet,
 * or two with alpha, and then sends rows through the writeRow pointer. InitPicCodec comes first
 * and the header call comes before the row calls, because the header call sets the size, packets
 * or row writer they use.
 */
#include "formats/pic/PicCodec.h"

#include "core/Arrays.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t PIC_HEADER_BYTES = 104;
// The first four header bytes read as one big-endian number; WritePicHeader stores the same bytes
// 53 80 F6 34 one by one.
constexpr uint32_t PIC_MAGIC = 0x5380F634;
// 0x80, 0x40 and 0x20 together, that is 0xE0.
constexpr uint8_t RGB_CHANNELS = PIC_CHANNEL_RED | PIC_CHANNEL_GREEN | PIC_CHANNEL_BLUE;
constexpr int32_t PACKET_GROWTH = 8;

// The pixel byte of each channel of the mask, in the file's order red, green, blue, alpha:
// blue, green, red, alpha is the image's order; alpha is dropped (-1) when the image has none.
int32_t ChannelOffsets(uint8_t mask, bool alpha, int32_t* offsets) {
    // Entry i of offsets belongs to the i-th value of a pixel in the file, so the list has no
    // gaps. Mask 0x90 (red and alpha) gives {2, 3} with alpha and {2, -1} without. At most four
    // entries are written, which is the room the callers provide.
    int32_t n = 0;
    if (mask & PIC_CHANNEL_RED)
        offsets[n++] = 2;
    if (mask & PIC_CHANNEL_GREEN)
        offsets[n++] = 1;
    if (mask & PIC_CHANNEL_BLUE)
        offsets[n++] = 0;
    // Dropped alpha still takes a slot: its byte is in the file and has to be read, or the values
    // after it would be taken for the wrong channel.
    if (mask & PIC_CHANNEL_ALPHA)
        offsets[n++] = alpha ? 3 : -1;
    return n;
}

// One pixel's channel values, read from the file.
bool ReadValues(BufferedByteReader& in, uint8_t* values, int32_t channels) {
    // On failure the values before the missing byte are already overwritten, so callers give up
    // the row instead of painting them.
    for (int32_t c = 0; c < channels; c++)
        if (!in.Next(values[c]))
            return false;
    return true;
}

// Stores the values into count pixels from x on.
void PaintPixels(uint8_t* row, int32_t x, int32_t count, const uint8_t* values,
                 const int32_t* offsets, int32_t channels, int32_t stride) {
    for (int32_t i = 0; i < count; i++) {
        // The cast makes the multiplication size_t, so a wide row does not overflow 32 bits.
        // Channels that are not in offsets keep what an earlier packet painted.
        uint8_t* pixel = row + static_cast<size_t>(x + i) * stride;
        for (int32_t c = 0; c < channels; c++)
            if (offsets[c] >= 0)
                pixel[offsets[c]] = values[c];
    }
}

bool DecodeRawPacket(PicCodec* codec, uint8_t* row, const int32_t* offsets, int32_t channels,
                     int32_t stride) {
    // A packet without channels holds no bytes here; walking the row for it would only cost
    // time, which a long chain of such packets makes unbounded.
    if (channels == 0)
        return true;
    BufferedByteReader in(codec->stream);
    // One value for each of the four possible channels.
    uint8_t values[4];
    for (int32_t x = 0; x < codec->width; x++) {
        if (!ReadValues(in, values, channels))
            return Fail(codec, in.Error());
        PaintPixels(row, x, 1, values, offsets, channels, stride);
    }
    return true;
}

bool DecodePureRuns(PicCodec* codec, uint8_t* row, const int32_t* offsets, int32_t channels,
                    int32_t stride) {
    BufferedByteReader in(codec->stream);
    uint8_t values[4];
    for (int32_t x = 0; x < codec->width;) {
        // A count of 0 paints nothing and leaves x where it is, but its bytes are used up, so the
        // loop ends at the latest when the data does.
        uint8_t count;
        if (!in.Next(count) || !ReadValues(in, values, channels))
            return Fail(codec, in.Error());
        // The part of a run beyond the row is dropped. With a width of 300 and x at 255, a count
        // of 100 paints 45 pixels.
        int32_t painted = std::min<int32_t>(count, codec->width - x);
        PaintPixels(row, x, painted, values, offsets, channels, stride);
        x += painted;
    }
    return true;
}

// Whether the data after the packet list can hold every row: each row takes, for every packet
// with channels, a raw packet's values for each pixel, a pure run's count and values for each
// 255 pixels, or at best one mixed run (its head, a 16-bit count and the values), which covers
// any row.
bool PicDataCanHoldRows(PicCodec* codec) {
    // Kept in 64 bits, as are the products added to it, since the sum grows with the number of
    // packets in the chain.
    int64_t rowBytes = 0;
    for (int32_t p = 0; p < codec->packets->count; p++) {
        const auto* packet = static_cast<const PicChannelPacket*>(RecordArrayAt(codec->packets, p));
        int32_t offsets[4];
        // Just the number of channels matters here. Alpha counts even when the image drops it,
        // because its bytes are in the file either way.
        const int64_t channels = ChannelOffsets(packet->mask, false, offsets);
        if (channels == 0)
            continue;
        // For 640 pixels of red, green and blue, a raw packet needs 1920 bytes. Pure runs need at
        // least (640 + 254) / 255 = 3 runs of 4 bytes, 12 in all.
        if (packet->type == PIC_PACKET_RAW)
            rowBytes += int64_t{codec->width} * channels;
        else if (packet->type == PIC_PACKET_PURE_RUNS)
            rowBytes += (int64_t{codec->width} + 254) / 255 * (1 + channels);
        else
            rowBytes += 1 + channels;
    }
    return StreamCanHold(codec->stream, PictureUnits(rowBytes, codec->height), kStoredBytes);
}

} // namespace

// The head byte picks one of three forms: 0 to 127 announces head + 1 pixels stored one by one,
// 129 to 255 a run of head - 127 equal pixels, and 128 a run whose length follows in 16 bits. The
// loop goes on until the row is full, and both kinds are cut to the pixels left.
int DecodePicMixedRun(PicCodec* codec, uint8_t* row, const int32_t* offsets, int32_t channels,
                      int32_t stride) {
    BufferedByteReader in(codec->stream);
    uint8_t values[4];
    for (int32_t x = 0; x < codec->width;) {
        uint8_t head;
        if (!in.Next(head))
            return Fail(codec, in.Error());
        const int32_t left = codec->width - x;
        if (head < 128) {
            // A head of 0 means one pixel and 127 means 128. The cap keeps the painting inside the
            // row.
            const int32_t count = std::min<int32_t>(head + 1, left);
            for (int32_t i = 0; i < count; i++, x++) {
                if (!ReadValues(in, values, channels))
                    return Fail(codec, in.Error());
                PaintPixels(row, x, 1, values, offsets, channels, stride);
            }
            continue;
        }
        // 129 gives a run of 2 and 255 a run of 128.
        int32_t count = head - 127;
        // The formula would give 1 for this head; the big-endian word replaces it, so one run can
        // cover up to 65535 pixels.
        if (head == 128) {
            uint16_t word;
            if (!in.NextBe16(word))
                return Fail(codec, in.Error());
            count = word;
        }
        if (!ReadValues(in, values, channels))
            return Fail(codec, in.Error());
        // The cap comes after the values are read, so a run that is too long still uses up its
        // bytes. A 16-bit count of 0 paints nothing and the loop reads the next head.
        count = std::min(count, left);
        PaintPixels(row, x, count, values, offsets, channels, stride);
        x += count;
    }
    return 1;
}

int InitPicCodec(PicCodec* codec) {
    // The zeros matter later: a null writeRow tells WritePicRows that no header was written, and
    // rowsDone has to start at 0. Callers fill in stream and the image fields after this call, not
    // before.
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

void FreePicCodec(PicCodec* codec) {
    // The stream is left alone, as the codec just borrows it.
    FreeArray(codec->packets);
    codec->packets = nullptr;
}

int ReadPicHeader(PicCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    // From here on the codec owns the list, also when a later check fails, so the caller has to
    // run FreePicCodec after a failure too.
    codec->packets = CreateRecordArray(sizeof(PicChannelPacket), PACKET_GROWTH);
    if (codec->packets == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    uint8_t header[PIC_HEADER_BYTES];
    // At least one byte must follow the header, as a packet chain has to come next. Counting from
    // Tell() lets the picture start in the middle of a stream. Data that is too short is reported
    // as a wrong signature, not as a read error.
    if (stream->GetLength64() - stream->Tell() <= PIC_HEADER_BYTES)
        return Fail(codec, ERR_PIC_SIGNATURE);
    if (stream->Read(header, PIC_HEADER_BYTES) != PIC_HEADER_BYTES)
        return Fail(codec, StreamError(stream));
    if (LoadBe32(header) != PIC_MAGIC)
        return Fail(codec, ERR_PIC_SIGNATURE);
    if (std::memcmp(header + 88, "PICT", 4) != 0)
        return Fail(codec, ERR_UNSUPPORTED);
    // Both are 16-bit fields, so neither side exceeds 65535.
    codec->width = LoadBe16(header + 92);
    codec->height = LoadBe16(header + 94);
    if (LoadBe16(header + 100) == 0)
        return Fail(codec, ERR_PIC_FIELDS);
    // Gathers the channels of the whole chain; a single packet need not carry all of them.
    uint8_t masks = 0;
    for (;;) {
        // The four bytes are a flag that another packet follows, the bits per channel, the type
        // and the channel mask. 01 08 02 E0 means 8-bit red, green and blue in mixed runs, with a
        // further packet after it.
        uint8_t bytes[4];
        if (stream->Read(bytes, 4) != 4)
            return Fail(codec, StreamError(stream));
        if (bytes[1] != 8)
            return Fail(codec, ERR_UNSUPPORTED);
        PicChannelPacket packet = {bytes[1], static_cast<uint8_t>(bytes[2] & 0x0F), bytes[3]};
        // Inserting at the count appends, which keeps chain order. ReadPicRows depends on it,
        // because the data of a row lies in that order.
        if (RecordArrayInsert(codec->packets, codec->packets->count, &packet) < 0)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        masks |= packet.mask;
        if (bytes[0] == 0)
            break;
    }
    // Red, green and blue must each turn up somewhere in the chain, alpha may, and any other mask
    // bit is refused: 0xE0 and 0xF0 pass, 0xC0 and 0xE8 do not.
    if ((masks & ~PIC_CHANNEL_ALPHA) != RGB_CHANNELS)
        return Fail(codec, ERR_UNSUPPORTED);
    codec->pixelFormat = PIXEL_RGB;
    codec->bitsPerChannel = 8;
    codec->bitsPerPixel = 24;
    // On entry alpha is the caller's wish, on return the outcome: 1 if it was asked for and the
    // file has it. At 0 the rows are BGR and alpha bytes in the file are skipped.
    codec->alpha = codec->alpha == 1 && (masks & PIC_CHANNEL_ALPHA) ? 1 : 0;
    return 1;
}

int32_t ReadPicRows(PicCodec* codec, uint8_t** rows, int32_t n) {
    const int32_t stride = codec->alpha ? 4 : 3;
    int32_t done = 0;
    // rowsDone lives in the codec, so rows may be fetched in several calls and the count stops at
    // the height.
    for (; done < n && codec->rowsDone < codec->height; done++, codec->rowsDone++) {
        for (int32_t p = 0; p < codec->packets->count; p++) {
            const auto* packet =
                static_cast<const PicChannelPacket*>(RecordArrayAt(codec->packets, p));
            int32_t offsets[4];
            // Worked out afresh for each packet, since each has its own mask.
            const int32_t channels = ChannelOffsets(packet->mask, codec->alpha != 0, offsets);
            bool decoded;
            if (packet->type == PIC_PACKET_RAW)
                decoded = DecodeRawPacket(codec, rows[done], offsets, channels, stride);
            else if (packet->type == PIC_PACKET_PURE_RUNS)
                decoded = DecodePureRuns(codec, rows[done], offsets, channels, stride);
            else if (packet->type == PIC_PACKET_MIXED_RUNS)
                decoded = DecodePicMixedRun(codec, rows[done], offsets, channels, stride);
            else
                decoded = Fail(codec, ERR_UNSUPPORTED);
            // The failing row is not counted, though earlier packets may already have painted some
            // of its channels. The reason is in codec->error.
            if (!decoded)
                return done;
        }
    }
    return done;
}

int WritePicHeader(PicCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen() || codec->width < 1 || codec->height < 1)
        return Fail(codec, ERROR_NOT_READY);
    // The header has 16 bits for each side, so a larger image cannot be described.
    if (codec->pixelFormat != PIXEL_RGB || codec->bitsPerChannel != 8 || codec->width > 65535 ||
        codec->height > 65535)
        return Fail(codec, ERR_UNSUPPORTED);
    // Bytes not listed are zero, so just the fields with another value are set below.
    uint8_t header[PIC_HEADER_BYTES] = {0x53, 0x80, 0xF6, 0x34, 0x40, 0x60, 0x01, 0xA3};
    std::memcpy(header + 88, "PICT", 4);
    StoreBe16(header + 92, codec->width);
    StoreBe16(header + 94, codec->height);
    header[96] = 0x3F; // aspect ratio 1.0
    header[97] = 0x80;
    // The low byte of the 16-bit field at offset 100, which ReadPicHeader refuses when it is 0.
    header[101] = 3; // both fields
    // The leading byte says whether another packet follows. With alpha it is 1 and all 8 bytes are
    // written; without alpha it is 0 and the write stops after the first 4.
    const uint8_t packets[8] = {static_cast<uint8_t>(codec->alpha ? 1 : 0),
                                8,
                                PIC_PACKET_RAW,
                                RGB_CHANNELS,
                                0,
                                8,
                                PIC_PACKET_RAW,
                                PIC_CHANNEL_ALPHA};
    if (!stream->Write(header, PIC_HEADER_BYTES) || !stream->Write(packets, codec->alpha ? 8 : 4))
        return Fail(codec, StreamError(stream));
    // Set last, so rows are accepted once the header and packets have been written.
    codec->writeRow = WritePicRowRaw;
    return 1;
}

int WritePicRowRaw(PicCodec* codec, const uint8_t* row) {
    BufferedByteWriter out(codec->stream);
    const int32_t stride = codec->alpha ? 4 : 3;
    for (int32_t x = 0; x < codec->width; x++) {
        const uint8_t* pixel = row + static_cast<size_t>(x) * stride;
        // Room for the whole pixel is reserved at once, so the three puts below need no check of
        // their own.
        if (!out.Reserve(3))
            return Fail(codec, out.Error());
        out.PutReserved(pixel[2]);
        out.PutReserved(pixel[1]);
        out.PutReserved(pixel[0]);
    }
    // Alpha needs a second walk over the row because it is a packet of its own, and a packet's
    // data for the row is complete before the next one starts.
    if (codec->alpha) {
        for (int32_t x = 0; x < codec->width; x++)
            if (!out.Put(row[static_cast<size_t>(x) * 4 + 3]))
                return Fail(codec, out.Error());
    }
    return 1;
}

int32_t WritePicRows(PicCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->writeRow == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    // A row that fails is not counted, so a result below n before the last row means codec->error
    // is set.
    for (; done < n && codec->rowsDone < codec->height; done++, codec->rowsDone++)
        if (!codec->writeRow(codec, rows[done]))
            break;
    return done;
}

uint32_t LoadPicImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    // From here on each path runs to the end of the function, where FreePicCodec releases the
    // packet list.
    PicCodec codec;
    InitPicCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    codec.bitsPerChannel = image->bitsPerChannel;
    // Passed in as a wish; ReadPicHeader clears it when the file has no alpha.
    codec.alpha = image->hasAlpha;
    uint32_t result = 0;
    if (!ReadPicHeader(&codec)) {
        result = codec.error;
    } else if (CreatableSize(codec.width, codec.height) && !PicDataCanHoldRows(&codec)) {
        // Refused before the image is created, so a short file cannot claim a huge picture. A size
        // that CreatableSize turns down skips this test and is left to image->Create.
        result = ERROR_HANDLE_EOF;
    } else {
        image->sourceBitsPerPixel = 24;
        image->bitsPerChannel = 8;
        image->pixelFormat = PIXEL_RGB;
        image->hasAlpha = codec.alpha;
        if (!image->Create(codec.width, codec.height))
            result = image->lastError;
        else
            result = ReadImageRows(image, false, progress, [&codec](uint8_t* row) {
                // Each call asks for one row, so any result but 1 is a failure with its code in
                // codec.error.
                return ReadPicRows(&codec, &row, 1) == 1 ? 0u : codec.error;
            });
    }
    FreePicCodec(&codec);
    return result;
}

uint32_t SavePicImage(CByteStream* stream, CRasterImage* image, const void*,
                      CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    PicCodec codec;
    InitPicCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.pixelFormat = image->pixelFormat;
    codec.bitsPerChannel = image->bitsPerChannel;
    // Brought to 0 or 1; the header's packet flag and the row stride both follow from it.
    codec.alpha = image->hasAlpha ? 1 : 0;
    uint32_t result = 0;
    if (!WritePicHeader(&codec))
        result = codec.error;
    else
        result = WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
            return WritePicRows(&codec, &row, 1) == 1 ? 0u : codec.error;
        });
    FreePicCodec(&codec);
    return result;
}
