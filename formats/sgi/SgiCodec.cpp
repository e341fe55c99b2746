/*
 * Reads and writes planar SGI images as rows of interleaved pixels, through one SgiCodec struct
 * that both directions share. Loading runs ReadSgiHeader, which picks a row layout and a channel
 * decoder, then CheckDataLength, then ReadSgiRows, where a row is put together from one decoder
 * call per channel. Saving runs WriteSgiHeader, then WriteSgiRow plane by plane from the bottom
 * row up, with rowsDone set back to 0 for each plane. FinishSgiCodec ends both: it frees the heap
 * block and, after a complete run-length save, goes back to fill in the offset tables. Failures
 * travel up through codec->error.
 */
#include "formats/sgi/SgiCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A packet's count has the low seven bits of its first sample; bit 0x80 marks a literal packet, so
// 127 is the longest either kind can be.
constexpr int32_t MAX_PACKET = 127;

// The image row of each file layout; the order of the entries is the order in which
// ChooseLayout names them.
constexpr SgiRowLayout kGrey = {1, {0}, 1, false};
// Grey is decoded into sample 2, the red place, and AssembleRow then copies it down to samples 1
// and 0.
constexpr SgiRowLayout kGreyAsRgb = {1, {2}, 3, true};
constexpr SgiRowLayout kGreyAlpha = {2, {0, 1}, 2, false};
constexpr SgiRowLayout kGreyAlphaAsRgb = {2, {2, 3}, 4, true};
// The file's planes run red, green, blue while image pixels are stored blue first, so channel 0
// goes to sample 2 and channel 2 to sample 0.
constexpr SgiRowLayout kRgb = {3, {2, 1, 0}, 3, false};
constexpr SgiRowLayout kRgbAlpha = {4, {2, 1, 0, 3}, 4, false};

// One file sample of InBytes big-endian bytes; false when the data ends.
template <int InBytes> bool NextSgiSample(BufferedByteReader& input, uint16_t& sample) {
    if (InBytes == 2)
        return input.NextBe16(sample);
    uint8_t byte;
    if (!input.Next(byte))
        return false;
    sample = byte;
    return true;
}

// 16-bit output keeps the sample as a host-order word; 8-bit output its most significant byte.
template <int InBytes, int OutBytes> void PutSample(uint8_t* out, uint16_t sample) {
    // When two-byte samples are reduced to 8 bits the low byte is dropped without rounding: 0x12FF
    // becomes 0x12.
    if (OutBytes == 2)
        std::memcpy(out, &sample, 2);
    else
        *out = static_cast<uint8_t>(InBytes == 2 ? sample >> 8 : sample);
}

// Decodes one channel row. What the row's data does not reach stays as the caller cleared it.
template <bool RunLength, int InBytes, int OutBytes>
int DecodeChannel(SgiCodec* codec, uint8_t* out, int32_t stride, int32_t y, int32_t z) {
    // Rows are numbered through one plane after another. With height 100, row 5 of channel 2 is
    // index 205: its table entry is at byte 820, or its verbatim data at 512 + 205 rows. The
    // 64-bit type keeps the products from overflowing.
    const int64_t index = y + static_cast<int64_t>(z) * codec->height;
    const int64_t start = RunLength ? LoadBe32(codec->startTable + 4 * index)
                                    : SGI_HEADER_BYTES + index * codec->width * InBytes;
    if (start >= codec->fileLength)
        return Fail(codec, ERR_SGI_BAD_OFFSET);
    if (!codec->stream->Seek(start, 0))
        return Fail(codec, StreamError(codec->stream));
    // The reader is made after the seek, so its first sample is the first of this row, wherever
    // the previous row ended.
    BufferedByteReader input(codec->stream);
    const int64_t step = static_cast<int64_t>(stride) * OutBytes;
    int32_t x = 0;
    uint16_t sample;
    while (x < codec->width) {
        // A verbatim row is handled as a single literal packet as long as the row, so the outer
        // loop runs once for it.
        int32_t count = codec->width - x;
        bool literal = true;
        if (RunLength) {
            if (!NextSgiSample<InBytes>(input, sample))
                return Fail(codec, input.Error());
            // A zero count ends the row, even before the full width is reached; the samples left
            // over keep the 0 that AssembleRow put there.
            if ((sample & 0x7F) == 0)
                break;
            literal = (sample & 0x80) != 0;
            // The count is cut to what is left of the row, so a packet that is too long cannot
            // write past it: at x = 8 of width 10, a packet of 5 yields 2 samples.
            count = std::min(count, static_cast<int32_t>(sample & 0x7F));
            // A run has one value, read here and repeated below; a literal packet reads a fresh
            // value for each sample instead.
            if (!literal && !NextSgiSample<InBytes>(input, sample))
                return Fail(codec, input.Error());
        }
        for (int32_t i = 0; i < count; i++, x++) {
            if (literal && !NextSgiSample<InBytes>(input, sample))
                return Fail(codec, input.Error());
            PutSample<InBytes, OutBytes>(out + x * step, sample);
        }
    }
    return 1;
}

// One-byte samples map to one-byte output whatever outBytes says, as there is no decoder that
// widens them. ReadSgiHeader keeps to this by choosing 16 bits per channel for two-byte samples
// alone.
SgiChannelFn ChooseDecoder(bool runLength, int32_t inBytes, int32_t outBytes) {
    if (runLength)
        return inBytes == 1    ? DecodeChannel<true, 1, 1>
               : outBytes == 1 ? DecodeChannel<true, 2, 1>
                               : DecodeChannel<true, 2, 2>;
    return inBytes == 1    ? DecodeChannel<false, 1, 1>
           : outBytes == 1 ? DecodeChannel<false, 2, 1>
                           : DecodeChannel<false, 2, 2>;
}

// The image layout for the file's channels and what the caller asked for.
const SgiRowLayout* ChooseLayout(SgiCodec* codec) {
    // The wish has to be read before the switch, which overwrites pixelFormat with the format that
    // will be delivered.
    const bool rgbAsked = codec->pixelFormat == PIXEL_RGB;
    switch (codec->zsize) {
    case 1:
        // One channel leaves no room for alpha, so the wish is withdrawn and the rest is shared
        // with the two-channel case. Three channels are treated the same way below.
        codec->alpha = 0;
        [[fallthrough]];
    case 2:
        codec->pixelFormat = rgbAsked ? PIXEL_RGB : PIXEL_GREY;
        if (codec->alpha)
            return rgbAsked ? &kGreyAlphaAsRgb : &kGreyAlpha;
        return rgbAsked ? &kGreyAsRgb : &kGrey;
    case 3:
        codec->alpha = 0;
        [[fallthrough]];
    case 4:
        codec->pixelFormat = PIXEL_RGB;
        // Without alpha a four-channel file uses the three-channel layout, and its fourth plane is
        // never read.
        return codec->alpha ? &kRgbAlpha : &kRgb;
    default:
        // ReadSgiHeader turns the null into ERR_UNSUPPORTED, so from there on zsize is between 1
        // and 4.
        return nullptr;
    }
}

int AssembleRow(SgiCodec* codec, uint8_t* row) {
    const SgiRowLayout& layout = *codec->rowAssembler;
    const int32_t sampleBytes = codec->bitsPerChannel / 8;
    const int64_t pixelBytes = static_cast<int64_t>(layout.stride) * sampleBytes;
    // Channels and samples the file does not deliver read as 0, never as an earlier row's.
    std::memset(row, 0, static_cast<size_t>(codec->width * pixelBytes));
    int ok = 1;
    // The channels share the row buffer: each decoder starts at its own sample of the first pixel
    // and advances by the stride. The first failure ends the loop.
    for (int32_t c = 0; c < layout.channels && ok; c++)
        ok = codec->channelCoder(codec, row + layout.offset[c] * sampleBytes, layout.stride,
                                 codec->rowsDone, c);
    if (layout.greyToRgb) {
        // Sample 2 holds the decoded grey. It is copied to samples 1 and 0, and an alpha at sample
        // 3 is left as it is.
        for (uint8_t* pixel = row; pixel < row + codec->width * pixelBytes; pixel += pixelBytes) {
            std::memcpy(pixel + sampleBytes, pixel + 2 * sampleBytes, sampleBytes);
            std::memcpy(pixel, pixel + 2 * sampleBytes, sampleBytes);
        }
    }
    return ok;
}

// A verbatim file must hold every row the load decodes; one too short fails as its last
// needed row would, before an image of the announced size is made. A run-length file's rows
// may all share one row's data, and a row may end at its first packet with the rest zero, so
// after the start table it need hold no more than the length table and one sample.
[[nodiscard]] uint32_t CheckDataLength(const SgiCodec& codec) {
    if (codec.storage != 0) {
        // A size that cannot be created passes here, so that the load goes on to Create and
        // reports Create's own error.
        if (!CreatableSize(codec.width, codec.height))
            return 0;
        const int64_t lengthTable = PictureUnits(PictureUnits(codec.zsize, codec.height), 4);
        return StreamCanHold(codec.stream, lengthTable + codec.bitsPerSample / 8, kStoredBytes)
                   ? 0
                   : ERROR_HANDLE_EOF;
    }
    const int64_t rowBytes = static_cast<int64_t>(codec.width) * (codec.bitsPerSample / 8);
    // The layout's channel count is used rather than zsize, so a missing alpha plane that nobody
    // asked for does not fail the load. Example: 10 x 4 pixels, 3 channels, 8 bits gives last row
    // 11, starting at 512 + 110 = 622, and a least file length of 632.
    const int64_t lastRow = static_cast<int64_t>(codec.rowAssembler->channels) * codec.height - 1;
    const int64_t lastStart = SGI_HEADER_BYTES + lastRow * rowBytes;
    // An empty image is Create's to refuse.
    if (rowBytes < 1 || lastRow < 0)
        return 0;
    // The two codes match what DecodeChannel reports: a bad offset when the row starts at or past
    // the end, end of file when it is cut short.
    if (lastStart >= codec.fileLength)
        return ERR_SGI_BAD_OFFSET;
    return lastStart + rowBytes > codec.fileLength ? ERROR_HANDLE_EOF : 0;
}

// Row and channel numbers are ignored because rows are simply appended; the file comes out right
// only if the caller writes them in file order.
int EncodeVerbatim(SgiCodec* codec, uint8_t* samples, int32_t step, int32_t, int32_t) {
    const int32_t sampleBytes = codec->bitsPerSample / 8;
    uint8_t* out = codec->buffer;
    for (int32_t x = 0; x < codec->width;
         x++, samples += static_cast<int64_t>(step) * sampleBytes) {
        if (sampleBytes == 2) {
            uint16_t word;
            std::memcpy(&word, samples, 2);
            StoreBe16(out, word);
            out += 2;
        } else {
            *out++ = *samples;
        }
    }
    if (!codec->stream->Write(codec->buffer, static_cast<uint32_t>(out - codec->buffer)))
        return Fail(codec, codec->stream->error);
    return 1;
}

int EncodeRunLength(SgiCodec* codec, uint8_t* samples, int32_t step, int32_t y, int32_t z) {
    const int64_t length =
        EncodeSgiRow(samples, codec->width, step, codec->bitsPerSample / 8, codec->buffer);
    // The tables hold 32-bit offsets.
    if (codec->writeOffset + length > UINT32_MAX)
        return Fail(codec, ERR_UNSUPPORTED);
    if (!codec->stream->Write(codec->buffer, static_cast<uint32_t>(length)))
        return Fail(codec, codec->stream->error);
    // This is the numbering DecodeChannel uses, so the entry is found again whatever order the
    // rows were written in.
    const int64_t index = y + static_cast<int64_t>(z) * codec->height;
    StoreBe32(codec->startTable + 4 * index, static_cast<uint32_t>(codec->writeOffset));
    StoreBe32(codec->lengthTable + 4 * index, static_cast<uint32_t>(length));
    // writeOffset follows the stream's position by counting, which holds as long as nothing but
    // these rows is written after the header and tables.
    codec->writeOffset += length;
    return 1;
}

} // namespace

int InitSgiCodec(SgiCodec* codec) {
    // The null pointers and zero counts matter: FinishSgiCodec relies on them when a load or save
    // fails before anything is allocated.
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

// The caller sets stream, pixelFormat, bitsPerChannel and alpha beforehand. The last three go in
// as wishes and come out as what the rows will really contain.
int ReadSgiHeader(SgiCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    codec->fileLength = stream->GetLength64();
    uint8_t header[SGI_HEADER_BYTES];
    if (stream->Read(header, SGI_HEADER_BYTES) != SGI_HEADER_BYTES)
        return Fail(codec, StreamError(stream));
    if (LoadBe16(header) != SGI_MAGIC)
        return Fail(codec, ERR_SGI_SIGNATURE);
    codec->storage = header[2];
    const int32_t bytesPerSample = header[3];
    codec->dimension = static_cast<int16_t>(LoadBe16(header + 4));
    codec->width = LoadBe16(header + 6);
    codec->height = LoadBe16(header + 8);
    codec->zsize = static_cast<int16_t>(LoadBe16(header + 10));
    codec->pixmin = static_cast<int32_t>(LoadBe32(header + 12));
    codec->pixmax = static_cast<int32_t>(LoadBe32(header + 16));
    codec->colourMapId = static_cast<int32_t>(LoadBe32(header + 104));
    if (codec->colourMapId != 0 || codec->storage > 1 ||
        (bytesPerSample != 1 && bytesPerSample != 2))
        return Fail(codec, ERR_UNSUPPORTED);
    codec->bitsPerSample = static_cast<int16_t>(8 * bytesPerSample);
    codec->alpha = codec->alpha ? 1 : 0;
    codec->rowAssembler = ChooseLayout(codec);
    if (codec->rowAssembler == nullptr)
        return Fail(codec, ERR_UNSUPPORTED);
    // Output is 16-bit only when it was asked for and the file has two-byte samples; each other
    // combination gives 8 bits.
    codec->bitsPerChannel = codec->bitsPerChannel == 16 && bytesPerSample == 2 ? 16 : 8;
    if (codec->storage == 1) {
        // With zsize at most 4 and a 16-bit height the table is at most 4 x 65535 x 4 = 1048560
        // bytes, so the narrowing casts below lose nothing.
        const int64_t tableBytes = static_cast<int64_t>(codec->zsize) * codec->height * 4;
        if (tableBytes > 0) {
            codec->buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tableBytes)));
            if (codec->buffer == nullptr)
                return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
            // The start table is the whole block when reading, and lengthTable stays null, which
            // is how FinishSgiCodec tells a load from a save.
            codec->startTable = codec->buffer;
            if (stream->Read(codec->startTable, static_cast<uint32_t>(tableBytes)) != tableBytes)
                return Fail(codec, StreamError(stream));
        }
    }
    // The decoder is set last, so ReadSgiRows answers ERROR_NOT_READY after a header that failed
    // at any earlier step.
    codec->channelCoder =
        ChooseDecoder(codec->storage == 1, bytesPerSample, codec->bitsPerChannel / 8);
    return 1;
}

int32_t ReadSgiRows(SgiCodec* codec, uint8_t** rowPointers, int32_t count) {
    if (codec->rowAssembler == nullptr || codec->channelCoder == nullptr)
        return Fail(codec, ERROR_NOT_READY);
    int32_t done = 0;
    // rowsDone is also the file row that AssembleRow decodes next. A row that fails is not
    // counted, so the result is the number of complete rows.
    while (done < count && codec->rowsDone < codec->height) {
        if (!AssembleRow(codec, rowPointers[done]))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

int WriteSgiHeader(SgiCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen() || codec->width < 1 || codec->height < 1)
        return Fail(codec, ERROR_NOT_READY);
    // Width and height have 16-bit header fields, hence the upper limit of 0xFFFF.
    if ((codec->storage != 0 && codec->storage != 1) ||
        (codec->bitsPerSample != 8 && codec->bitsPerSample != 16) || codec->colourMapId != 0 ||
        codec->zsize < 1 || codec->zsize > 4 || codec->width > 0xFFFF || codec->height > 0xFFFF)
        return Fail(codec, ERR_UNSUPPORTED);
    const int32_t sampleBytes = codec->bitsPerSample / 8;
    const int64_t tableBytes = static_cast<int64_t>(codec->zsize) * codec->height * 4;
    int64_t rowBytes = static_cast<int64_t>(codec->width) * sampleBytes;
    // The worst encoded row has a count for each sample plus the closing zero: 100 one-byte
    // samples need at most 1 + 2 x 100 = 201 bytes.
    if (codec->storage == 1)
        rowBytes = sampleBytes + 2 * rowBytes;
    const int64_t bufferBytes = rowBytes + (codec->storage == 1 ? 2 * tableBytes : 0);
    // The memory has to be zeroed, because the tables are written out below as placeholders before
    // any row is known.
    uint8_t* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bufferBytes), 1));
    if (block == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    if (codec->storage == 1) {
        // The length table follows the start table directly, so a single write of 2 x tableBytes
        // covers both.
        codec->startTable = block;
        codec->lengthTable = block + tableBytes;
        codec->buffer = block + 2 * tableBytes;
    } else {
        codec->buffer = block;
    }

    uint8_t header[SGI_HEADER_BYTES] = {};
    StoreBe16(header, SGI_MAGIC);
    header[2] = static_cast<uint8_t>(codec->storage);
    header[3] = static_cast<uint8_t>(sampleBytes);
    StoreBe16(header + 4, static_cast<uint16_t>(codec->dimension));
    StoreBe16(header + 6, static_cast<uint32_t>(codec->width));
    StoreBe16(header + 8, static_cast<uint32_t>(codec->height));
    StoreBe16(header + 10, static_cast<uint16_t>(codec->zsize));
    StoreBe32(header + 12, static_cast<uint32_t>(codec->pixmin));
    StoreBe32(header + 16, static_cast<uint32_t>(codec->pixmax));
    bool written = stream->Write(header, SGI_HEADER_BYTES) != 0;
    if (written && codec->storage == 1)
        written = stream->Write(codec->startTable, static_cast<uint32_t>(2 * tableBytes)) != 0;
    if (!written)
        return Fail(codec, stream->error);
    // Rows begin after the header and both tables: 3 channels of 100 rows make tables of 1200
    // bytes each, and the first row is at 512 + 2400 = 2912.
    codec->writeOffset = SGI_HEADER_BYTES + 2 * tableBytes;
    codec->channelCoder = codec->storage == 1 ? EncodeRunLength : EncodeVerbatim;
    return 1;
}

int WriteSgiRow(SgiCodec* codec, uint8_t* samples, int32_t step, int32_t channel) {
    if (codec->channelCoder == nullptr || codec->buffer == nullptr)
        return Fail(codec, ERROR_NOT_READY);
    // Running past the last row returns 0 without setting an error. For the next channel the
    // caller has to set rowsDone back to 0.
    if (codec->rowsDone >= codec->height)
        return 0;
    if (!codec->channelCoder(codec, samples, step, codec->rowsDone, channel))
        return 0;
    codec->rowsDone++;
    return 1;
}

void FinishSgiCodec(SgiCodec* codec) {
    CByteStream* stream = codec->stream;
    // Only the writer keeps a length table.
    if (codec->lengthTable != nullptr && codec->error == 0 && codec->storage == 1 &&
        codec->rowsDone >= codec->height && stream != nullptr && stream->IsOpen()) {
        const int64_t tableBytes = static_cast<int64_t>(codec->zsize) * codec->height * 4;
        // The placeholders after the header are overwritten, and the stream is then moved back to
        // its end.
        if (!stream->Seek(SGI_HEADER_BYTES, 0) ||
            !stream->Write(codec->startTable, static_cast<uint32_t>(2 * tableBytes)) ||
            !stream->Seek(0, 2))
            codec->error = StreamError(stream);
    }
    // The tables share the buffer's block, which starts with the start table when there is one.
    std::free(codec->startTable != nullptr ? codec->startTable : codec->buffer);
    // Cleared pointers make a second call do nothing: there is no table to write and only a null
    // to free.
    codec->startTable = nullptr;
    codec->lengthTable = nullptr;
    codec->buffer = nullptr;
}

int64_t EncodeSgiRow(const uint8_t* samples, int32_t n, int32_t step, int32_t sampleBytes,
                     uint8_t* out) {
    // Fetches sample i of the channel; two-byte samples go through memcpy, so the address need not
    // be aligned.
    auto at = [&](int32_t i) -> uint16_t {
        const uint8_t* p = samples + static_cast<int64_t>(i) * step * sampleBytes;
        if (sampleBytes == 1)
            return *p;
        uint16_t word;
        std::memcpy(&word, p, 2);
        return word;
    };
    uint8_t* start = out;
    auto put = [&](uint16_t value) {
        if (sampleBytes == 2)
            StoreBe16(out, value);
        else
            *out = static_cast<uint8_t>(value);
        out += sampleBytes;
    };
    // Counts the samples equal to sample i, itself included, up to limit. The caller must keep i +
    // limit within n.
    auto runAt = [&](int32_t i, int32_t limit) {
        int32_t run = 1;
        while (run < limit && at(i + run) == at(i))
            run++;
        return run;
    };
    int32_t i = 0;
    // Example: 1 2 5 5 5 becomes the literal packet 0x82 1 2, the run 0x03 5 and the closing 0. An
    // empty row is just the closing 0.
    while (i < n) {
        const int32_t limit = std::min(n - i, MAX_PACKET);
        const int32_t run = runAt(i, limit);
        // A run takes two samples of output, so it pays from three equal samples on; a pair stays
        // in the literal packet.
        if (run >= 3) {
            put(static_cast<uint16_t>(run));
            put(at(i));
            i += run;
            continue;
        }
        // A literal packet stops before three equal samples, which make a run of their own.
        int32_t count = 1;
        // The test i + count + 2 < n comes first because runAt looks at three samples from there
        // and must not go beyond the row.
        while (count < limit && !(i + count + 2 < n && runAt(i + count, 3) == 3))
            count++;
        put(static_cast<uint16_t>(0x80 | count));
        for (int32_t k = 0; k < count; k++)
            put(at(i + k));
        i += count;
    }
    put(0);
    return out - start;
}

uint32_t LoadSgiImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    SgiCodec codec;
    InitSgiCodec(&codec);
    codec.pixelFormat = image->pixelFormat;
    codec.bitsPerChannel = image->bitsPerChannel;
    codec.alpha = image->hasAlpha;
    codec.stream = stream;
    uint32_t result = 0;
    if (!ReadSgiHeader(&codec)) {
        result = codec.error;
    } else if ((result = CheckDataLength(codec)) == 0) {
        // This describes the file, not the image: an RGBA file loaded without alpha still reports
        // four channels.
        image->sourceBitsPerPixel = codec.zsize * codec.bitsPerSample;
        image->bitsPerChannel = codec.bitsPerChannel;
        image->pixelFormat = codec.pixelFormat;
        image->hasAlpha = codec.alpha;
        if (!image->Create(codec.width, codec.height)) {
            result = image->lastError;
        } else {
            // Each call asks for one row; a count of 1 becomes the success code 0, anything else
            // the codec's error.
            result = ReadImageRows(image, true, progress, [&codec](uint8_t* row) {
                return ReadSgiRows(&codec, &row, 1) == 1 ? 0u : codec.error;
            });
        }
    }
    FinishSgiCodec(&codec);
    return result;
}

uint32_t SaveSgiImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (image == nullptr || (image->pixelFormat != PIXEL_GREY && image->pixelFormat != PIXEL_RGB))
        return ERR_UNSUPPORTED;
    SgiCodec codec;
    InitSgiCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    const auto* sgiOptions = static_cast<const SgiSaveOptions*>(options);
    // Run-length encoding is the default when no options are given.
    codec.storage = sgiOptions == nullptr || sgiOptions->rle != 0 ? 1 : 0;
    codec.bitsPerSample = static_cast<int16_t>(image->bitsPerChannel);
    codec.dimension = 3;
    const bool rgb = image->pixelFormat == PIXEL_RGB;
    const int32_t alpha = image->hasAlpha ? 1 : 0;
    codec.zsize = static_cast<int16_t>((rgb ? 3 : 1) + alpha);
    // The largest sample value, 255 for 8 bits and 65535 for 16. The mask keeps the shift defined
    // for odd depths, which WriteSgiHeader has yet to refuse.
    codec.pixmax = static_cast<int32_t>((1u << (codec.bitsPerSample & 31)) - 1);
    uint32_t result = 0;
    if (!WriteSgiHeader(&codec)) {
        result = codec.error;
    } else {
        // Red, green, blue and alpha of the file stand at these samples of a pixel.
        const int32_t rgbOffsets[4] = {2, 1, 0, 3};
        const int32_t sampleBytes = codec.bitsPerSample / 8;
        CodecProgress steps(progress);
        steps.Begin(codec.zsize * codec.height);
        int32_t stepsDone = 0;
        // The file stores whole planes, so each image row is visited once per channel, and
        // progress is counted in channel rows.
        for (int32_t z = 0; z < codec.zsize && result == 0; z++) {
            codec.rowsDone = 0;
            // Grey pixels already have the file's order, grey then alpha, so the channel number is
            // the offset.
            const int32_t offset = rgb ? rgbOffsets[z] : z;
            for (int32_t y = codec.height - 1; y >= 0 && result == 0; y--) {
                uint8_t* row = LockRowForRead(image, y, true);
                if (row == nullptr)
                    result = image->lastError;
                else if (!WriteSgiRow(&codec, row + offset * sampleBytes, codec.zsize, z))
                    result = codec.error;
                else
                    result = steps.Step(++stepsDone);
            }
        }
        // A row lock or progress step that stops the save leaves codec.error at 0. Copying the
        // result there keeps FinishSgiCodec from writing the tables, even if the stop came at the
        // last row of a plane.
        if (result != 0 && codec.error == 0)
            codec.error = result;
    }
    FinishSgiCodec(&codec);
    // Writing the tables can fail after all rows went well; that error is found only in the codec.
    return result != 0 ? result : codec.error;
}
