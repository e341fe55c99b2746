/*
 * Makes repeatable test input, records progress calls, exchanges pictures with ImageMagick and
 * measures how far two results differ. WritePam turns blue-first rows into red-first PAM pixels
 * and ReadPam turns them back, so a picture can go out to the tool and its answer return as an
 * Image in the usual layout. Both work on packed rows of 8-bit samples. Both ImageMagick command
 * forms take their thread limit from ImageMagickJob.
 */
#include "ProcessingTestSupport.h"

#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace optest {

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each platform;
// the top 8 of its 32 bits are used. A library distribution would not promise that.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() >> 24);
    return bytes;
}

// Values stay between 7 and 247, since 127.5 plus or minus 120 cannot leave the byte range. The
// channel number shifts both waves, so channels differ.
std::vector<uint8_t> Smooth(int32_t width, int32_t height, int32_t channels, double stepX,
                            double stepY) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                bytes.push_back(
                    uint8_t(127.5 + 120 * std::sin(x * stepX + c) * std::cos(y * stepY - c)));
    return bytes;
}

int32_t RecordingSink::Begin(int32_t total) {
    begins.push_back(total);
    return m_beginAnswer;
}

// The position is stored before counting, so cancelAt 2 cancels the second call. Equality means
// one refusal: a later call answers 0 again.
uint32_t RecordingSink::Step(int32_t position) {
    steps.push_back(position);
    return m_cancelAt != 0 && static_cast<int32_t>(steps.size()) == m_cancelAt ? ERR_CANCELLED : 0;
}

Argv ImageMagick() {
    Argv argv{tool::kConvert};
    for (const std::string& word : ImageMagickJob())
        argv.Add(word);
    return argv;
}

Argv ImageMagickJob() {
    return {"-limit", "thread", "1"};
}

void WritePam(const CRasterImage* image, const std::string& path) {
    const bool palette = image->pixelFormat == PIXEL_PALETTE;
    // Palette pixels are written as three colours although one byte is stored for each; stored
    // below is the step through the rows and depth the bytes written.
    const int32_t colour = palette ? 3 : image->GetChannelCount();
    const int32_t depth = colour + (image->hasAlpha ? 1 : 0);
    std::ostringstream out;
    out << "P7\nWIDTH " << image->width << "\nHEIGHT " << image->rowCount << "\nDEPTH " << depth
        << "\nMAXVAL 255\nTUPLTYPE " << (colour == 1 ? "GRAYSCALE" : "RGB")
        << (image->hasAlpha ? "_ALPHA" : "") << "\nENDHDR\n";
    std::vector<uint8_t> bytes = RowBytes(image);
    auto* rows = const_cast<CRasterImage*>(image);
    int32_t entries = 0;
    RGBQUAD* table = rows->GetPalette(&entries);
    const int32_t stored = palette ? 1 : depth;
    for (size_t p = 0; p + stored <= bytes.size(); p += stored) {
        uint8_t px[4];
        if (palette) {
            RGBQUAD e = table[bytes[p]];
            px[0] = e.rgbRed, px[1] = e.rgbGreen, px[2] = e.rgbBlue;
        } else if (colour == 3) {
            px[0] = bytes[p + 2], px[1] = bytes[p + 1], px[2] = bytes[p];
            if (image->hasAlpha)
                px[3] = bytes[p + 3];
        } else {
            px[0] = bytes[p];
            if (image->hasAlpha)
                px[1] = bytes[p + 1];
        }
        out.write(reinterpret_cast<char*>(px), depth);
    }
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    ASSERT_TRUE(file.good()) << path;
}

namespace processing_test_support {
std::string NextToken(std::istream& in) {
    std::string token;
    while (in >> token) {
        if (token[0] == '#') {
            std::string rest;
            std::getline(in, rest);
            continue;
        }
        return token;
    }
    return token;
}
} // namespace processing_test_support

Image ReadPam(const std::string& path, int32_t pixelFormat, int32_t hasAlpha) {
    std::ifstream in(path, std::ios::binary);
    std::string magic = processing_test_support::NextToken(in);
    int32_t width = 0, height = 0, depth = 0, maxval = 0;
    if (magic == "P7") {
        // Testing the stream as well ends the loop when a file stops before ENDHDR.
        for (std::string key = processing_test_support::NextToken(in); key != "ENDHDR" && in;
             key = processing_test_support::NextToken(in)) {
            if (key == "WIDTH")
                width = std::stoi(processing_test_support::NextToken(in));
            else if (key == "HEIGHT")
                height = std::stoi(processing_test_support::NextToken(in));
            else if (key == "DEPTH")
                depth = std::stoi(processing_test_support::NextToken(in));
            else if (key == "MAXVAL")
                maxval = std::stoi(processing_test_support::NextToken(in));
            else if (key == "TUPLTYPE")
                processing_test_support::NextToken(in);
        }
    } else {
        // An unknown magic word gives depth 0, which cannot equal the channel count expected
        // below.
        depth = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
        width = std::stoi(processing_test_support::NextToken(in));
        height = std::stoi(processing_test_support::NextToken(in));
        maxval = std::stoi(processing_test_support::NextToken(in));
    }
    // Skips the single whitespace byte after the header; without this the samples would be read
    // shifted by one byte.
    in.get();
    const int32_t colour = pixelFormat == PIXEL_GREY ? 1 : 3;
    EXPECT_EQ(maxval, 255) << path;
    EXPECT_EQ(depth, colour + hasAlpha) << path;
    std::vector<uint8_t> file(static_cast<size_t>(width) * height * depth);
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A file that is too short sets the stream's fail bit; one that ends exactly here does not.
    EXPECT_TRUE(in.good()) << path;
    std::vector<uint8_t> bytes(file.size());
    for (size_t p = 0; p < file.size(); p += depth) {
        if (colour == 3) {
            bytes[p] = file[p + 2], bytes[p + 1] = file[p + 1], bytes[p + 2] = file[p];
            if (hasAlpha)
                bytes[p + 3] = file[p + 3];
        } else {
            bytes[p] = file[p];
            if (hasAlpha)
                bytes[p + 1] = file[p + 1];
        }
    }
    return MakeImage(pixelFormat, hasAlpha, width, height, bytes);
}

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   int32_t tolerance) {
    Difference d;
    EXPECT_EQ(a.size(), b.size());
    // Vectors of unequal length are reported above and then compared over the shorter one. With
    // tolerance 3, bytes 10 and 14 raise largest to 4 and count in over; a difference of 3 does
    // not count.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int32_t diff = std::abs(int32_t(a[i]) - int32_t(b[i]));
        d.largest = std::max(d.largest, diff);
        if (diff > tolerance)
            ++d.over;
    }
    return d;
}

} // namespace optest
