// Helpers of the PNG tests: PNG files built chunk by chunk, loads from bytes, pixels read through
// ImageMagick, and the image data of a written file taken apart again.
#pragma once

#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/Win32.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pngtest {

// The eight bytes that ListChunks skips unread. The escape \x89 ends before the P, which is no hex
// digit.
inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// One chunk; a wrong CRC when asked.
inline std::string Chunk(const std::string& type, const std::string& data, bool badCrc = false) {
    // The CRC runs over type and data together and leaves out the length field.
    std::string body = type + data;
    uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The length counts the data alone, so an empty IEND takes 12 bytes: length 0, type, CRC.
    // Inverting every bit gives a CRC that is sure to be wrong.
    return Be32(static_cast<uint32_t>(data.size())) + body + Be32(badCrc ? ~crc : crc);
}

// Interlace comes first among the optional arguments but is the last of the 13 data bytes. No
// value is range-checked, so a test can also build a header that breaks the format.
inline std::string Ihdr(uint32_t width, uint32_t height, int depth, int colourType,
                        int interlace = 0, int compression = 0, int filter = 0) {
    std::string data = Be32(width) + Be32(height);
    data += static_cast<char>(depth);
    data += static_cast<char>(colourType);
    data += static_cast<char>(compression);
    data += static_cast<char>(filter);
    data += static_cast<char>(interlace);
    return Chunk("IHDR", data);
}

inline std::string Compress(const std::string& raw) {
    // compressBound gives the largest size the result can take; compress2 lowers size to what it
    // used, and the resize cuts the string to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// Each colour is 0xRRGGBB and the casts keep the low eight bits, so 0x123456 becomes the bytes 12
// 34 56.
inline std::string Plte(const std::vector<uint32_t>& rgb) {
    std::string data;
    for (uint32_t colour : rgb) {
        data += static_cast<char>(colour >> 16);
        data += static_cast<char>(colour >> 8);
        data += static_cast<char>(colour);
    }
    return Chunk("PLTE", data);
}

// A whole file: signature, the chunks before the image data, one IDAT of the raw rows, IEND.
inline std::string SimplePng(const std::string& ihdr, const std::string& raw,
                             const std::string& before = "") {
    // The raw rows must already carry their filter bytes, because they are only compressed here.
    return kSignature + ihdr + before + Chunk("IDAT", Compress(raw)) + Chunk("IEND", "");
}

// LoadPngBytes makes the image before the load runs, so it is there whether or not code is 0.
struct Loaded {
    uint32_t code = 0;
    ImagePtr image;
    const uint8_t* Row(int32_t y) const {
        int32_t count = 1;
        uint8_t** entry = image->LockRows(y, &count, ROWLOCK_LOAD);
        return entry != nullptr ? *entry : nullptr;
    }
    // n must not exceed the bytes of a row. A row that cannot be locked gives an empty string.
    std::string RowBytes(int32_t y, size_t n) const {
        const uint8_t* row = Row(y);
        return row != nullptr ? std::string(reinterpret_cast<const char*>(row), n) : std::string();
    }
};

inline Loaded LoadPngBytes(const std::string& bytes, int32_t pixelFormat = PIXEL_ANY,
                           int32_t hasAlpha = 0, int32_t bits = 8, CProgressSink* sink = nullptr,
                           int32_t loadFlags = 0) {
    Loaded loaded;
    loaded.image = NewImage(pixelFormat, hasAlpha, loadFlags);
    loaded.image->bitsPerChannel = bits;
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    loaded.code = LoadPngImage(loaded.image.get(), &stream, sink);
    return loaded;
}

// Saves into memory; the file's bytes, or an empty string with the code.
inline std::string SaveToBytes(CRasterImage* image, const PngSaveOptions* options, uint32_t* code,
                               CProgressSink* sink = nullptr) {
    CMemoryByteStream stream;
    // EXPECT and not ASSERT, since ASSERT works only in functions that return void.
    EXPECT_EQ(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE), 1);
    *code = SavePngImage(&stream, image, options, sink);
    // The contents are taken whatever the code is, so bytes written ahead of a refusal would show
    // up; the refusal test relies on that.
    return MemoryContents(stream);
}

// Pixels as ImageMagick decodes them: red, green, blue, alpha per pixel, 16 bits each.
struct OraclePixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> rgba;
    // The index is not checked. With a width of 37, pixel (2, 1) starts at (37 + 2) * 4 = 156.
    const uint16_t* At(int32_t x, int32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// ImageMagick's 16-bit PAM of a file taken apart.
inline bool ParsePam16(const std::string& out, OraclePixels& pixels) {
    size_t end = out.find("ENDHDR\n");
    if (out.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
        return false;
    int width = 0, height = 0, depth = 0, maxval = 0;
    const std::string header = out.substr(0, end);
    // The newline and the space around the name make it match a whole word at the start of a
    // header line; the 2 skips both. A missing DEPTH or MAXVAL stays 0 and is refused below.
    auto field = [&](const char* name, int& value) {
        size_t at = header.find(std::string("\n") + name + " ");
        if (at != std::string::npos)
            value = std::atoi(header.c_str() + at + std::strlen(name) + 2);
    };
    field("WIDTH", width);
    field("HEIGHT", height);
    field("DEPTH", depth);
    field("MAXVAL", maxval);
    const size_t samples = size_t(width) * height * depth;
    const size_t start = end + 7;
    // Samples take two bytes each, so a maximum other than 65535 or a file cut short is refused
    // before any sample is read.
    if (maxval != 65535 || depth < 1 || depth > 4 || out.size() < start + 2 * samples)
        return false;
    pixels.width = width;
    pixels.height = height;
    // Filling with 65535 makes each pixel opaque, which is what depths 1 and 3, having no alpha,
    // leave in place.
    pixels.rgba.assign(size_t(width) * height * 4, 65535);
    const auto* data = reinterpret_cast<const uint8_t*>(out.data() + start);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        uint16_t s[4];
        // PAM stores the high byte first: 0x12 0x34 is 0x1234.
        for (int c = 0; c < depth; ++c)
            s[c] = static_cast<uint16_t>(data[(i * depth + c) * 2] << 8 |
                                         data[(i * depth + c) * 2 + 1]);
        uint16_t* out4 = &pixels.rgba[i * 4];
        if (depth <= 2) {
            out4[0] = out4[1] = out4[2] = s[0];
            if (depth == 2)
                out4[3] = s[1];
        } else {
            out4[0] = s[0];
            out4[1] = s[1];
            out4[2] = s[2];
            if (depth == 4)
                out4[3] = s[3];
        }
    }
    return true;
}

// Runs ImageMagick once over many files and reads each one's 16-bit PAM: pixels[i] for
// paths[i], and for each whether its PAM could be taken apart. All false, with a test failure,
// when the run fails or the tool is missing.
inline std::vector<bool> ReadEachWithImageMagick(const std::vector<std::string>& paths,
                                                 std::vector<OraclePixels>& pixels) {
    std::vector<MagickJob> jobs;
    std::vector<std::string> outputs;
    for (const std::string& path : paths) {
        outputs.push_back(UniqueTestPath(".pam"));
        jobs.push_back({Argv{path, "-depth", "16"}, "pam:" + outputs.back()});
    }
    // Sized before the run, so that pixels[i] exists for each path even when the run fails.
    pixels.assign(paths.size(), OraclePixels());
    std::vector<bool> read(paths.size(), false);
    if (!RunMagickBatchChecked(jobs))
        return read;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string pam;
        // A missing or damaged output makes only its own entry false.
        read[i] = ReadWholeFile(outputs[i], pam) && ParsePam16(pam, pixels[i]);
        std::remove(outputs[i].c_str());
    }
    return read;
}

struct ChunkInfo {
    std::string type;
    std::string data;
    bool crcMatches;
};

// The chunks of a file after its signature; stops at the end or at a chunk that runs past it.
inline std::vector<ChunkInfo> ListChunks(const std::string& file) {
    std::vector<ChunkInfo> chunks;
    // The signature is skipped, not compared, so any eight bytes may stand in its place.
    size_t at = 8;
    // 12 is what a chunk takes besides its data: length, type and CRC of four bytes each.
    while (at + 12 <= file.size()) {
        const uint32_t length = Be32At(file, at);
        if (at + 12 + length > file.size())
            break;
        ChunkInfo chunk{file.substr(at + 4, 4), file.substr(at + 8, length), false};
        std::string body = file.substr(at + 4, 4 + length);
        uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        chunk.crcMatches = file.substr(at + 8 + length, 4) == Be32(crc);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

inline std::string Inflate(const std::string& compressed) {
    z_stream zs = {};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[65536];
    int result;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        result = inflate(&zs, Z_NO_FLUSH);
        // Appended before the result is tested, so the output of the last call is kept. The loop
        // also ends on an error, and then the part inflated so far is returned.
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (result == Z_OK);
    inflateEnd(&zs);
    return out;
}

// The filter type of every row of a file's image data, pass by pass.
inline std::vector<int> RowFilterTypes(const std::string& raw, uint32_t width, uint32_t height,
                                       int bitsPerPixel, bool interlaced) {
    // Each pass as first row, row step, first column, column step.
    static const int kPasses[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                      {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
    std::vector<int> types;
    size_t at = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const int* g = interlaced ? kPasses[pass] : nullptr;
        // Rounds up: 37 columns in the second pass give (37 - 4 + 7) / 8 = 5. The comparison first
        // keeps the unsigned subtraction from wrapping in images narrower than the pass's first
        // column.
        uint32_t columns =
            interlaced ? (width > uint32_t(g[2]) ? (width - g[2] + g[3] - 1) / g[3] : 0) : width;
        uint32_t rows =
            interlaced ? (height > uint32_t(g[0]) ? (height - g[0] + g[1] - 1) / g[1] : 0) : height;
        // A pass without columns has no rows in the data, not even filter bytes, so at must not
        // move.
        if (columns == 0)
            continue;
        // The last 1 is the filter byte: 37 columns of 24 bits take 111 + 1 = 112 bytes.
        size_t rowBytes = (size_t(columns) * bitsPerPixel + 7) / 8 + 1;
        for (uint32_t r = 0; r < rows && at < raw.size(); ++r, at += rowBytes)
            types.push_back(static_cast<uint8_t>(raw[at]));
    }
    return types;
}

} // namespace pngtest
