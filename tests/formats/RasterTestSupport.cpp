/*
 * Supplies the pictures that format tests compare: it generates them, converts them, and moves
 * them through netpbm bytes, external tools and raster images. The flat sample array of Picture is
 * the common form, so an image written by a format's save can be decoded by ImageMagick and
 * checked against the same array, and a file from elsewhere can be loaded and turned back into
 * one. NextToken serves the netpbm parser, and Prepared serves both loaders. Problems in tools,
 * streams and row locks are reported through gtest EXPECT checks, which do not stop the calling
 * function, so callers still get a result back.
 */
#include "tests/formats/RasterTestSupport.h"

#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/CodecSupport.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>

namespace rastertest {

// The standard fixes the output sequence of mt19937, so equal arguments give an equal picture.
// Runs are counted over the flat sample array and may therefore continue from one row into the
// next.
Picture RandomPicture(int32_t width, int32_t height, int32_t channels, uint32_t maxval,
                      uint32_t seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, channels, maxval, {}};
    picture.samples.resize(static_cast<size_t>(width) * height * channels);
    std::vector<uint16_t> pixel(channels);
    int32_t repeat = 0;
    for (size_t i = 0; i < picture.samples.size(); i += channels) {
        // After a new pixel, repeat holds how many further copies follow. With repeat = 2 the next
        // two pixels see 2 and 1 and reuse the value, and the third sees 0 and draws again, so a
        // run is 1 to 6 pixels long.
        if (repeat-- <= 0) {
            for (auto& sample : pixel)
                sample = static_cast<uint16_t>(random() % (maxval + 1));
            // About two draws in three give 0, which keeps single, unrepeated pixels common
            // between the runs.
            repeat = random() % 3 == 0 ? static_cast<int32_t>(random() % 6) : 0;
        }
        for (int32_t c = 0; c < channels; c++)
            picture.samples[i + c] = pixel[c];
    }
    return picture;
}

Picture AsRgb(const Picture& picture) {
    if (picture.channels >= 3)
        return picture;
    // Adding 2 maps grey (1) to RGB (3) and grey with alpha (2) to RGB with alpha (4).
    Picture rgb{picture.width, picture.height, picture.channels + 2, picture.maxval, {}};
    for (size_t i = 0; i < picture.samples.size(); i += picture.channels) {
        for (int32_t c = 0; c < 3; c++)
            rgb.samples.push_back(picture.samples[i]);
        if (picture.channels == 2)
            rgb.samples.push_back(picture.samples[i + 1]);
    }
    return rgb;
}

// Changes the sample values together with maxval, so the picture keeps its brightness. The source
// maxval must not be 0 unless the target is equal to it, because it is the divisor.
Picture Rescaled(const Picture& picture, uint32_t maxval) {
    Picture out = picture;
    out.maxval = maxval;
    if (picture.maxval == maxval)
        return out;
    // Adding half the divisor before dividing rounds halves up: sample 1 of maxval 2 taken to 255
    // gives (510 + 2) / 4 = 128 for the exact 127.5. The 2ull makes the arithmetic 64-bit, since 2
    // * 65535 * 65535 does not fit in 32 bits.
    for (auto& sample : out.samples)
        sample = static_cast<uint16_t>((2ull * sample * maxval + picture.maxval) /
                                       (2ull * picture.maxval));
    return out;
}

Picture WithoutAlpha(const Picture& picture) {
    if (picture.channels == 1 || picture.channels == 3)
        return picture;
    // Alpha is the last channel of a pixel, so copying one channel fewer from the start of each
    // pixel drops it.
    Picture opaque{picture.width, picture.height, picture.channels - 1, picture.maxval, {}};
    for (size_t i = 0; i < picture.samples.size(); i += picture.channels)
        for (int32_t c = 0; c < opaque.channels; c++)
            opaque.samples.push_back(picture.samples[i + c]);
    return opaque;
}

// The header must match what DecodeNetpbm reads: one white-space character after its last token,
// then the samples with no separators. A two-channel picture of maxval 1 goes out as P7, because
// P4 has no room for alpha.
std::string EncodeNetpbm(const Picture& picture) {
    std::ostringstream text;
    if (picture.channels == 1 && picture.maxval == 1) {
        text << "P4\n" << picture.width << " " << picture.height << "\n";
        std::string bytes = text.str();
        for (int32_t y = 0; y < picture.height; y++)
            for (int32_t x = 0; x < picture.width; x += 8) {
                // Each row starts on a new byte, and unused low bits of its last byte stay 0. A
                // width of 10 gives two bytes per row, the second carrying 2 pixels in its top
                // bits. P4 stores black as a set bit, so sample 0 sets the bit.
                uint8_t byte = 0;
                for (int32_t b = 0; b < 8 && x + b < picture.width; b++)
                    if (picture.At(x + b, y, 0) == 0)
                        byte |= static_cast<uint8_t>(0x80 >> b);
                bytes += static_cast<char>(byte);
            }
        return bytes;
    }
    if (picture.channels == 1 || picture.channels == 3) {
        text << (picture.channels == 1 ? "P5\n" : "P6\n") << picture.width << " " << picture.height
             << "\n"
             << picture.maxval << "\n";
    } else {
        text << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height << "\nDEPTH "
             << picture.channels << "\nMAXVAL " << picture.maxval << "\nTUPLTYPE "
             << (picture.channels == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") << "\nENDHDR\n";
    }
    std::string bytes = text.str();
    for (uint16_t sample : picture.samples) {
        // Above 255 a sample takes two bytes, high byte first: 0x1234 is written as 0x12, 0x34.
        if (picture.maxval > 255)
            bytes += static_cast<char>(sample >> 8);
        bytes += static_cast<char>(sample);
    }
    return bytes;
}

namespace raster_test_support {

// Skips white space and # comments, then collects characters up to the next white space. That
// white space is left unread with `at` pointing to it, which lets the caller step over exactly one
// character before binary data. Returns false when the bytes end before a token starts; a token
// cut off by the end still counts.
bool NextToken(const std::string& bytes, size_t& at, std::string& token) {
    token.clear();
    while (at < bytes.size()) {
        char c = bytes[at];
        if (c == '#') {
            // Stops on the newline without consuming it, so the newline then acts as white space
            // and ends a token that the comment directly follows.
            while (at < bytes.size() && bytes[at] != '\n')
                at++;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (!token.empty())
                return true;
            at++;
        } else {
            token += c;
            at++;
        }
    }
    return !token.empty();
}

} // namespace raster_test_support

// Reads the magic and header as tokens, then the samples as raw bytes. An input without a first
// token leaves the picture untouched; later failures leave it reset or partly filled, so its
// contents count only when the result is true.
bool DecodeNetpbm(const std::string& bytes, Picture& picture) {
    size_t at = 0;
    std::string token;
    if (!raster_test_support::NextToken(bytes, at, token))
        return false;
    picture = Picture{};
    if (token == "P7") {
        // PAM header lines are taken as pairs of a name and one value, in whatever order they
        // come. Names not handled below have their value read and dropped.
        while (raster_test_support::NextToken(bytes, at, token) && token != "ENDHDR") {
            std::string value;
            if (!raster_test_support::NextToken(bytes, at, value))
                return false;
            if (token == "WIDTH")
                picture.width = std::stoi(value);
            else if (token == "HEIGHT")
                picture.height = std::stoi(value);
            else if (token == "DEPTH")
                picture.channels = std::stoi(value);
            else if (token == "MAXVAL")
                picture.maxval = static_cast<uint32_t>(std::stoul(value));
            else if (token == "TUPLTYPE" && value == "BLACKANDWHITE")
                picture.maxval = 1;
        }
    } else if (token == "P4" || token == "P5" || token == "P6") {
        // P4 has no maxval token, so the default of 1 stands for it.
        std::string w, h, m = "1";
        if (!raster_test_support::NextToken(bytes, at, w) ||
            !raster_test_support::NextToken(bytes, at, h) ||
            (token != "P4" && !raster_test_support::NextToken(bytes, at, m)))
            return false;
        picture.width = std::stoi(w);
        picture.height = std::stoi(h);
        picture.maxval = static_cast<uint32_t>(std::stoul(m));
        picture.channels = token == "P6" ? 3 : 1;
        if (token == "P4") {
            // Steps over the single white space after the height, which NextToken left unread.
            at++;
            for (int32_t y = 0; y < picture.height; y++)
                for (int32_t x = 0; x < picture.width; x++) {
                    // Rows are padded to whole bytes, so the stride is the width rounded up to
                    // eighths. With width 10, pixel x = 9 of row y = 1 lies at at + 1 * 2 + 1, in
                    // bit 7 - 1 = 6.
                    size_t byte = at + static_cast<size_t>(y) * ((picture.width + 7) / 8) + x / 8;
                    if (byte >= bytes.size())
                        return false;
                    picture.samples.push_back((bytes[byte] >> (7 - x % 8)) & 1 ? 0 : 1);
                }
            return true;
        }
    } else {
        return false;
    }
    at++; // the single white-space character ending the header
    const size_t sampleBytes = picture.maxval > 255 ? 2 : 1;
    const size_t count = static_cast<size_t>(picture.width) * picture.height * picture.channels;
    // Checked before the loop so that it can index without further tests. A header that ran to the
    // end of the input leaves `at` one past the size and fails here, even for a count of 0. Extra
    // bytes after the samples are accepted.
    if (bytes.size() < at + count * sampleBytes)
        return false;
    for (size_t i = 0; i < count; i++, at += sampleBytes) {
        // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is
        // signed.
        uint16_t sample = static_cast<uint8_t>(bytes[at]);
        if (sampleBytes == 2)
            sample = static_cast<uint16_t>(sample << 8 | static_cast<uint8_t>(bytes[at + 1]));
        picture.samples.push_back(sample);
    }
    return true;
}

// The expectations do not end the function, so after a failed run or parse the caller still
// receives a picture, possibly a default one.
Picture DecodeToolOutput(const std::vector<std::string>& argv, const std::string& input) {
    ToolRun run = RunProgram(argv, ErrorOutput::Separate, input);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    Picture picture;
    EXPECT_TRUE(DecodeNetpbm(run.out, picture)) << run.command;
    return picture;
}

Picture DecodeWithImageMagick(const std::string& path) {
    // The output name pam:- makes ImageMagick write PAM to standard output, where DecodeToolOutput
    // picks it up.
    return DecodeToolOutput({tool::kConvert, path, "pam:-"});
}

// Pairs each input with its own temporary PAM file, runs the jobs as one batch and reads the files
// back in input order, so pictures[i] belongs to paths[i].
std::vector<Picture> DecodeEachWithImageMagick(const std::vector<std::string>& paths) {
    std::vector<MagickJob> jobs;
    std::vector<std::string> outputs;
    for (const std::string& path : paths) {
        outputs.push_back(UniqueTestPath(".pam"));
        jobs.push_back({Argv{path}, "pam:" + outputs.back()});
    }
    std::vector<Picture> pictures(paths.size());
    // A failed batch still returns one default picture per path, so callers may index the result
    // by path.
    if (!RunMagickBatchChecked(jobs))
        return pictures;
    for (size_t i = 0; i < paths.size(); i++) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(outputs[i], bytes) && DecodeNetpbm(bytes, pictures[i]))
            << paths[i];
        std::remove(outputs[i].c_str());
    }
    return pictures;
}

namespace raster_test_support {

// Gives the image the requested format and depth before the load function sees it. The size is not
// set here.
ImagePtr Prepared(const LoadRequest& request) {
    ImagePtr image = NewImage(request.pixelFormat, request.hasAlpha);
    image->bitsPerChannel = request.bitsPerChannel;
    return image;
}

} // namespace raster_test_support

// The image is returned whatever the load reported, so check *result before using its pixels.
ImagePtr LoadFile(LoadImageFn load, const std::string& path, const LoadRequest& request,
                  uint32_t* result) {
    auto image = raster_test_support::Prepared(request);
    CFileByteStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1) << path;
    *result = load(image.get(), &stream, nullptr);
    return image;
}

// Puts the bytes into a memory stream, opens the stream again for reading and runs the load on it.
// The length is passed as 32 bits, so the input must stay below 4 GiB.
ImagePtr LoadBytes(LoadImageFn load, const std::string& bytes, const LoadRequest& request,
                   uint32_t* result) {
    auto image = raster_test_support::Prepared(request);
    CMemoryByteStream stream;
    EXPECT_EQ(stream.Open("bytes", GENERIC_READ | GENERIC_WRITE), 1);
    if (!bytes.empty()) {
        EXPECT_EQ(stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    }
    EXPECT_EQ(stream.Open("bytes", GENERIC_READ), 1);
    *result = load(image.get(), &stream, nullptr);
    return image;
}

uint32_t SaveFile(SaveImageFn save, CRasterImage* image, const std::string& path,
                  const void* options) {
    CFileByteStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), GENERIC_WRITE), 1) << path;
    uint32_t result = save(&stream, image, options, nullptr);
    // Closing explicitly makes a failure at that point count: a save that returned 0 then yields
    // stream.error. If the save itself failed, its own code is kept.
    if (result == 0 && !stream.Close())
        result = stream.error;
    return result;
}

// Goes through a temporary file and reads it back. The string is cleared first, so after a failed
// save it is empty and holds nothing from an earlier call.
uint32_t SaveBytes(SaveImageFn save, CRasterImage* image, std::string& bytes, const void* options) {
    std::string path = UniqueTestPath(".out");
    uint32_t result = SaveFile(save, image, path, options);
    bytes.clear();
    if (result == 0) {
        EXPECT_TRUE(ReadWholeFile(path, bytes));
    }
    return result;
}

// The inverse of MakeImage for grey and RGB images whose samples fit the image's depth. Pixels are
// read row by row through read locks and appended in order, so the samples come out from y = 0
// onwards.
Picture ImagePicture(CRasterImage* image) {
    Picture picture;
    picture.width = image->width;
    picture.height = image->rowCount;
    const bool sixteen = image->bitsPerChannel == 16;
    picture.maxval = sixteen ? 65535 : 255;
    const int32_t alpha = image->hasAlpha ? 1 : 0;
    const bool grey = image->pixelFormat == PIXEL_GREY || image->pixelFormat == PIXEL_BILEVEL;
    picture.channels = (grey ? 1 : 3) + alpha;
    for (int32_t y = 0; y < picture.height; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        EXPECT_NE(row, nullptr);
        // EXPECT_NE does not leave the function, so this return keeps the loop from reading
        // through a null row.
        if (row == nullptr)
            return picture;
        for (int32_t x = 0; x < picture.width; x++) {
            switch (image->pixelFormat) {
            case PIXEL_BILEVEL:
                picture.samples.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
                break;
            case PIXEL_PALETTE: {
                const RGBQUAD& entry = image->palette[row[x]];
                picture.samples.insert(picture.samples.end(),
                                       {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
                break;
            }
            default: {
                const int32_t n = picture.channels;
                uint16_t pixel[4];
                for (int32_t c = 0; c < n; c++) {
                    if (sixteen) {
                        uint16_t word;
                        // The row is a plain byte pointer, so memcpy reads the 16-bit value
                        // without assuming alignment. The value is in the machine's byte order, as
                        // MakeImage writes it.
                        std::memcpy(&word, row + (static_cast<size_t>(x) * n + c) * 2, 2);
                        pixel[c] = word;
                    } else {
                        pixel[c] = row[static_cast<size_t>(x) * n + c];
                    }
                }
                // Colour rows are stored blue, green, red while a Picture starts with red, so the
                // outer two are exchanged; green and alpha stay in place.
                if (!grey)
                    std::swap(pixel[0], pixel[2]);
                picture.samples.insert(picture.samples.end(), pixel, pixel + n);
            }
            }
        }
    }
    // Palette pixels added three samples each, without alpha. The count set above would be 4 for
    // an image with hasAlpha, and At would then step through the samples wrongly.
    if (image->pixelFormat == PIXEL_PALETTE)
        picture.channels = 3;
    return picture;
}

// Samples are stored as they are, except for bilevel, so their range must already suit the depth:
// 255 for 8 bits, 65535 for 16; Rescaled can bring them there. A palette image needs a picture of
// at least three channels, because red, green and blue are read from each pixel.
ImagePtr MakeImage(const Picture& picture, int32_t pixelFormat, int32_t bitsPerChannel) {
    ImagePtr image = NewImage(pixelFormat, picture.channels == 2 || picture.channels == 4);
    image->bitsPerChannel = pixelFormat == PIXEL_BILEVEL ? 1 : bitsPerChannel;
    std::map<uint32_t, uint8_t> indices;
    if (pixelFormat == PIXEL_PALETTE) {
        RGBQUAD entries[256] = {};
        for (size_t i = 0; i < picture.samples.size(); i += picture.channels) {
            // Packs the colour into one map key, 8 bits per component, which is why samples must
            // not exceed 255 here.
            uint32_t key =
                picture.samples[i] << 16 | picture.samples[i + 1] << 8 | picture.samples[i + 2];
            if (indices.count(key) == 0 && indices.size() < 256) {
                // Indices follow first appearance: pixels red, blue, red give red entry 0 and blue
                // entry 1, stored as 0, 1, 0.
                uint8_t index = static_cast<uint8_t>(indices.size());
                indices[key] = index;
                entries[index] = {static_cast<BYTE>(picture.samples[i + 2]),
                                  static_cast<BYTE>(picture.samples[i + 1]),
                                  static_cast<BYTE>(picture.samples[i]), 0};
            }
        }
        EXPECT_LE(indices.size(), 256u);
        image->SetPalette(entries, static_cast<int32_t>(indices.size()));
    }
    EXPECT_EQ(image->Create(picture.width, picture.height), 1);
    for (int32_t y = 0; y < picture.height; y++) {
        uint8_t* row = LockRowForWrite(image.get(), y);
        EXPECT_NE(row, nullptr);
        image->dirty = 1;
        for (int32_t x = 0; x < picture.width; x++) {
            const uint16_t* p =
                &picture.samples[(static_cast<size_t>(y) * picture.width + x) * picture.channels];
            switch (pixelFormat) {
            case PIXEL_BILEVEL:
                // The byte is cleared at its first pixel because the bits are then only ORed in.
                // This also leaves the padding bits at the end of the row 0.
                if (x % 8 == 0)
                    row[x / 8] = 0;
                // Doubling the sample avoids a rounded half: at maxval 255, 127 gives 254 and
                // stays black, while 128 gives 256 and turns white. At maxval 1, sample 1 is
                // white. Only the first channel is looked at.
                if (p[0] * 2 > static_cast<int32_t>(picture.maxval))
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            case PIXEL_PALETTE:
                // The key must be built exactly as in the palette pass above, or the lookup would
                // miss the colour's entry.
                row[x] = indices[p[0] << 16 | p[1] << 8 | p[2]];
                break;
            default: {
                // The pixel stride comes from the picture's channel count, not from pixelFormat,
                // so the two must agree: one or two channels for grey, three or four for RGB.
                const int32_t n = picture.channels;
                uint16_t pixel[4];
                std::copy(p, p + n, pixel);
                if (n >= 3)
                    std::swap(pixel[0], pixel[2]);
                for (int32_t c = 0; c < n; c++) {
                    if (bitsPerChannel == 16)
                        std::memcpy(row + (static_cast<size_t>(x) * n + c) * 2, &pixel[c], 2);
                    else
                        row[static_cast<size_t>(x) * n + c] = static_cast<uint8_t>(pixel[c]);
                }
            }
            }
        }
    }
    return image;
}

} // namespace rastertest
