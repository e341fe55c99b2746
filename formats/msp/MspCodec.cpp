/*
 * Loads and saves bilevel MSP pictures in two layouts: version 1 stores each row whole, version 2
 * packs rows into run and literal packets behind a table of 16-bit packed row lengths. Both
 * directions share an MspCodec: the header step checks or writes the header and picks the
 * rowFunction, then the shared row transfer helpers move the rows through it. InitMspCodec must
 * come first and FreeMspCodec last, since the codec owns the row map of a version 2 save and the
 * scratch row of an RGB load. Failures leave their code in codec->error and show as a 0 or a short
 * row count.
 */
#include "formats/msp/MspCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t HEADER_BYTES = 32;
// The largest count that fits a packet's single count byte.
constexpr int32_t MAX_PACKET = 255;

// One bit per pixel, rounded up to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes. Widths
// stay within 16 bits in both directions, so a row has at most 8192 bytes.
int32_t RowBytes(const MspCodec* codec) {
    return (codec->width + 7) / 8;
}

// XOR of the twelve little-endian words in bytes 0 to 23. The stored checksum at offset 24 lies
// outside that range, so the same function serves to verify a header and to make one.
uint16_t HeaderChecksum(const uint8_t* header) {
    uint16_t sum = 0;
    for (int32_t i = 0; i < 24; i += 2)
        sum ^= LoadLe16(header + i);
    return sum;
}

// Where the file ends inside a row, the rest of that row is black rather than what the buffer
// held before.
int EndOfData(MspCodec* codec, uint32_t code, uint8_t* bytes, int32_t done) {
    std::memset(bytes + done, 0, static_cast<size_t>(RowBytes(codec) - done));
    // A code of 0 means the stream ran out without an error of its own; the row still has to fail,
    // so it is reported as an end of file.
    codec->error = code != 0 ? code : ERROR_HANDLE_EOF;
    return 0;
}

int ReadRawBytes(uint8_t* bytes, MspCodec* codec) {
    const int32_t rowBytes = RowBytes(codec);
    uint32_t got = codec->stream->Read(bytes, static_cast<uint32_t>(rowBytes));
    if (got < static_cast<uint32_t>(rowBytes))
        return EndOfData(codec, codec->stream->error, bytes, static_cast<int32_t>(got));
    return 1;
}

// Packets of one row: n > 0 literal bytes, or 0, a count and a value. What a packet holds
// beyond the row is consumed and dropped, so every row starts with a packet of its own.
int ReadPackedBytes(uint8_t* bytes, MspCodec* codec) {
    BufferedByteReader input(codec->stream);
    const int32_t rowBytes = RowBytes(codec);
    int32_t done = 0;
    while (done < rowBytes) {
        // In a run packet count is read twice: first as the 0 that marks the run, then as the
        // run's length.
        uint8_t count, value;
        if (!input.Next(count))
            return EndOfData(codec, input.Error(), bytes, done);
        if (count != 0) {
            // Goes on reading after the row is full, so that the surplus literals are consumed. If
            // the data ends within that surplus, the row is complete but still reported as failed.
            for (int32_t i = 0; i < count; i++) {
                if (!input.Next(value))
                    return EndOfData(codec, input.Error(), bytes, done);
                if (done < rowBytes)
                    bytes[done++] = value;
            }
        } else {
            if (!input.Next(count) || !input.Next(value))
                return EndOfData(codec, input.Error(), bytes, done);
            // Clips a run to the room left: with 4 bytes to go, a run of 6 fills 4 and the other 2
            // are dropped. A run of length 0 fills nothing and the loop moves on to the next
            // packet.
            int32_t fill = count < rowBytes - done ? count : rowBytes - done;
            std::memset(bytes + done, value, static_cast<size_t>(fill));
            done += fill;
        }
    }
    return 1;
}

// Reads the packed bits into rowBuffer, which exists only when RGB was asked for, then expands
// them into the caller's row. The expansion runs after a failed read too: EndOfData has cleared
// the tail, so the part that was read still reaches the picture.
int ReadRowAsRgb(uint8_t* row, MspCodec* codec, int (*readBytes)(uint8_t*, MspCodec*)) {
    int ok = readBytes(codec->rowBuffer, codec);
    ExpandBitsToRgb(row, codec->rowBuffer, codec->width, nullptr);
    return ok;
}

int ReadVersion1Row(uint8_t* row, MspCodec* codec) {
    return ReadRawBytes(row, codec);
}
int ReadVersion2Row(uint8_t* row, MspCodec* codec) {
    return ReadPackedBytes(row, codec);
}
int ReadVersion1RowAsRgb(uint8_t* row, MspCodec* codec) {
    return ReadRowAsRgb(row, codec, ReadRawBytes);
}
int ReadVersion2RowAsRgb(uint8_t* row, MspCodec* codec) {
    return ReadRowAsRgb(row, codec, ReadPackedBytes);
}

int WriteVersion1Row(uint8_t* row, MspCodec* codec) {
    if (!codec->stream->Write(row, static_cast<uint32_t>(RowBytes(codec)))) {
        codec->error = codec->stream->error;
        return 0;
    }
    return 1;
}

// Length of the run of equal bytes starting at a position, which must lie before end; at least 1
// and at most MAX_PACKET. A row of 300 equal bytes therefore becomes runs of 255 and 45, 6 bytes
// in all.
int32_t EqualBytesAt(const uint8_t* bytes, int32_t at, int32_t end) {
    int32_t count = 1;
    while (count < MAX_PACKET && at + count < end && bytes[at + count] == bytes[at])
        count++;
    return count;
}

bool ThreeEqualAt(const uint8_t* bytes, int32_t at, int32_t end) {
    return at + 2 < end && bytes[at] == bytes[at + 1] && bytes[at] == bytes[at + 2];
}

// Packs one row and notes its packed length for the row map. Bytes A A B B B become the literal
// packet 2 A A and the run packet 0 3 B, 6 bytes together.
int WriteVersion2Row(uint8_t* row, MspCodec* codec) {
    BufferedByteWriter output(codec->stream);
    const int32_t end = RowBytes(codec);
    int32_t encoded = 0;
    for (int32_t at = 0; at < end;) {
        int32_t run = EqualBytesAt(row, at, end);
        bool ok;
        // A run packet costs 3 bytes, so a run pays from three equal bytes on; shorter ones go
        // into a literal packet.
        if (run >= 3) {
            ok = output.Reserve(3);
            if (ok) {
                output.PutReserved(0);
                output.PutReserved(static_cast<uint8_t>(run));
                output.PutReserved(row[at]);
            }
            encoded += 3;
        } else {
            // The byte at the start is already known not to begin a run of three, so the literal
            // takes it unchecked and grows until such a run begins, the row ends or the packet is
            // full. Its count is thus never 0, which would read as a run marker.
            run = 1;
            while (run < MAX_PACKET && at + run < end && !ThreeEqualAt(row, at + run, end))
                run++;
            // The whole packet is reserved at once, so the puts that follow need no check of their
            // own.
            ok = output.Reserve(1 + run);
            if (ok) {
                output.PutReserved(static_cast<uint8_t>(run));
                for (int32_t i = 0; i < run; i++)
                    output.PutReserved(row[at + i]);
            }
            encoded += 1 + run;
        }
        if (!ok) {
            codec->error = output.Error();
            return 0;
        }
        at += run;
    }
    // Requires currentRow to still be the index of this row. The length fits 16 bits: 8192 literal
    // bytes need 33 packets, 8225 bytes at worst.
    codec->rowMap[codec->currentRow] = static_cast<uint16_t>(encoded);
    return 1;
}

// The row map goes over its placeholder behind the header once every row's length is known.
bool WriteRowMap(MspCodec* codec) {
    CByteStream* stream = codec->stream;
    if (!stream->Seek(HEADER_BYTES, 0))
        return false;
    for (int32_t i = 0; i < codec->height; i++)
        if (!stream->WriteUInt16(codec->rowMap[i], BYTE_ORDER_LITTLE))
            return false;
    // Leaves the cursor at the end of the file rather than behind the map.
    return stream->Seek(0, 2) != 0;
}

// Whether the data can fill every row: version 1 stores the rows whole; in version 2 a run
// packet of 3 bytes fills at most 255 bytes of a row and never crosses into the next, and a
// literal packet takes its count byte besides its bytes. A file shorter than that is refused
// before an image of its announced size is made.
bool DataCanFillRows(const MspCodec& codec) {
    const int64_t rowBytes = RowBytes(&codec);
    const int64_t leastRow =
        codec.version == 1 ? rowBytes : LeastRunLengthRowBytes(rowBytes, MAX_PACKET, 3, 1);
    return DataCanHold(codec.remaining, PictureUnits(leastRow, codec.height), kStoredBytes);
}

} // namespace

int InitMspCodec(MspCodec* codec) {
    // Clears every field, so it has to run before the caller sets any. The null pointers let
    // FreeMspCodec follow a header step that failed before allocating.
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

// Expects stream and the wanted pixelFormat to be set: PIXEL_RGB asks for expanded rows, and any
// other value is replaced by PIXEL_BILEVEL. On success the stream stands at the first row's data.
int ReadMspHeader(MspCodec* codec) {
    if (!StreamUsable(codec->stream)) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    CByteStream* stream = codec->stream;
    int64_t length = stream->GetLength64();
    int64_t start = stream->Tell();
    uint8_t header[HEADER_BYTES];
    if (stream->Read(header, HEADER_BYTES) != HEADER_BYTES) {
        codec->error = ERR_MSP_FORMAT;
        return 0;
    }
    if (std::memcmp(header, "DanM", 4) == 0) {
        codec->version = 1;
    } else if (std::memcmp(header, "LinS", 4) == 0) {
        codec->version = 2;
    } else {
        codec->error = ERR_MSP_FORMAT;
        return 0;
    }
    if (HeaderChecksum(header) != LoadLe16(header + 24)) {
        codec->error = ERR_MSP_CORRUPT;
        return 0;
    }
    codec->width = LoadLe16(header + 4);
    codec->height = LoadLe16(header + 6);
    // Counted from where the header began, so the picture need not start at offset 0 of the
    // stream.
    codec->remaining = length - start - HEADER_BYTES;
    if (codec->version == 2) {
        // The map is skipped, not used: rows are decoded in sequence and each ends once it is
        // full. A height of 200 means 400 bytes to pass over, which are then taken off remaining
        // so that it covers row data alone.
        const int64_t mapBytes = 2 * static_cast<int64_t>(codec->height);
        if (mapBytes > codec->remaining || !stream->Seek(mapBytes, 1)) {
            codec->error = ERR_MSP_CORRUPT;
            return 0;
        }
        codec->remaining -= mapBytes;
    }
    if (codec->pixelFormat == PIXEL_RGB) {
        codec->pixelFormat = PIXEL_RGB;
        codec->bits = 8;
        // The extra byte keeps the request above zero for a width of 0.
        codec->rowBuffer = static_cast<uint8_t*>(CheckedAllocate(int64_t{RowBytes(codec)} + 1, 1));
        if (codec->rowBuffer == nullptr) {
            codec->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        codec->rowFunction = codec->version == 1 ? ReadVersion1RowAsRgb : ReadVersion2RowAsRgb;
    } else {
        codec->pixelFormat = PIXEL_BILEVEL;
        codec->bits = 1;
        codec->rowFunction = codec->version == 1 ? ReadVersion1Row : ReadVersion2Row;
    }
    return 1;
}

int32_t ReadMspRows(MspCodec* codec, uint8_t** rows, int32_t n) {
    return TransferCodecRows(codec, rows, n);
}

int WriteMspHeader(MspCodec* codec) {
    if (!StreamUsable(codec->stream) || codec->width < 1 || codec->height < 1) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    // The header holds width and height in 16 bits each; this limit also keeps packed row lengths
    // within the map's 16-bit entries.
    if (codec->pixelFormat != PIXEL_BILEVEL || codec->bits != 1 || codec->width > 0xFFFF ||
        codec->height > 0xFFFF) {
        codec->error = ERR_UNSUPPORTED;
        return 0;
    }
    // The row map is taken before the header goes out, so that a save without memory for it
    // writes nothing.
    if (codec->version != 1) {
        codec->rowMap = static_cast<uint16_t*>(CheckedAllocate(codec->height, 2));
        if (codec->rowMap == nullptr) {
            codec->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
    }
    uint8_t header[HEADER_BYTES] = {};
    std::memcpy(header, codec->version == 1 ? "DanM" : "LinS", 4);
    // Stores the same width and height pair at offsets 4, 8, 12 and 16. Four equal pairs cancel
    // out under XOR, so the checksum comes down to the two words of the signature: 0x6144 ^ 0x4D6E
    // = 0x2C2A for version 1.
    for (int32_t offset = 4; offset <= 16; offset += 4) {
        StoreLe16(header + offset, codec->width);
        StoreLe16(header + offset + 2, codec->height);
    }
    StoreLe16(header + 24, HeaderChecksum(header));
    if (!codec->stream->Write(header, HEADER_BYTES)) {
        codec->error = codec->stream->error;
        return 0;
    }
    if (codec->version == 1) {
        codec->rowFunction = WriteVersion1Row;
        return 1;
    }
    // Reserves the map's place with zeros, one word per row, because the packed lengths are not
    // known until the rows have been written.
    for (int32_t i = 0; i < codec->height; i++) {
        if (!codec->stream->WriteUInt16(0, BYTE_ORDER_LITTLE)) {
            codec->error = codec->stream->error;
            return 0;
        }
    }
    codec->rowFunction = WriteVersion2Row;
    return 1;
}

int32_t WriteMspRows(MspCodec* codec, uint8_t** rows, int32_t n) {
    int32_t done = TransferCodecRows(codec, rows, n);
    // The map is written by the call that delivers the last row. Requiring done > 0 keeps a later
    // call that moves no rows from writing it again, and keeps the reduced count below from going
    // negative.
    if (codec->version == 2 && codec->currentRow == codec->height && done > 0 &&
        !WriteRowMap(codec)) {
        codec->error = codec->stream->error;
        // Reports one row fewer, so that the caller sees a short count and takes the save as
        // failed although the rows themselves went out.
        return done - 1;
    }
    return done;
}

void FreeMspCodec(MspCodec* codec) {
    CheckedFree(codec->rowMap);
    CheckedFree(codec->rowBuffer);
    codec->rowMap = nullptr;
    codec->rowBuffer = nullptr;
}

uint32_t LoadMspImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    uint32_t result;
    if (!BeginSinglePageLoad(image, &result))
        return result;
    MspCodec codec;
    InitMspCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    if (!ReadMspHeader(&codec)) {
        result = codec.error;
    } else if (!DataCanFillRows(codec)) {
        // Checked before the image is created, so a short file with a large announced size costs
        // no pixel memory.
        result = ERROR_HANDLE_EOF;
    } else {
        // The header step has settled the format by now, so the image takes the codec's choice
        // instead of its own request.
        image->pixelFormat = codec.pixelFormat;
        image->bitsPerChannel = codec.bits == 1 ? 1 : 8;
        image->sourceBitsPerPixel = 1;
        image->hasAlpha = 0;
        result = CreateAndReadCodecRows(image, &codec, ReadMspRows, progress);
    }
    FreeMspCodec(&codec);
    return result;
}

uint32_t SaveMspImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    MspCodec codec;
    InitMspCodec(&codec);
    codec.stream = stream;
    // Version 1 is written only when options are given and their version is 0; null options or any
    // other value give the packed version 2.
    codec.version =
        options != nullptr && static_cast<const MspSaveOptions*>(options)->version == 0 ? 1 : 2;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.bits = image->bitsPerChannel;
    codec.pixelFormat = image->pixelFormat;
    uint32_t result = 0;
    if (!WriteMspHeader(&codec))
        result = codec.error;
    else
        result = WriteCodecRows(image, &codec, WriteMspRows, false, progress);
    FreeMspCodec(&codec);
    return result;
}
