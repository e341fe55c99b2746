/*
 * Tests the CUT codec together with the palette file that belongs to it. SaveCutImage writes one
 * index per pixel into the picture and the colours into a .pal file beside it; LoadCutImage looks
 * for that companion through its stream and falls back to grey when there is none. Handmade bytes
 * pin down row packets and palette blocks, damaged input checks the error codes, and a container
 * and ImageMagick confirm that picture and palette find each other elsewhere too.
 */
#include "core/ContainerFile.h"
#include "core/ContainerStream.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/cut/CutCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace cut_test {

using namespace rastertest;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A picture of few colours, so that a palette holds them all.
Picture FewColours(int32_t width, int32_t height, uint32_t seed) {
    // Samples run from 0 to 4 before rescaling, so there are at most 5 x 5 x 5 = 125 colours, well
    // within an 8-bit palette.
    return Rescaled(RandomPicture(width, height, 3, 4, seed), 255);
}

// The picture's palette indexes as MakeImage assigns them, as grey levels.
Picture IndexesOf(CRasterImage* image) {
    Picture indexes{image->width, image->rowCount, 1, 255, {}};
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        // Copies one byte for each pixel, so the image must be an 8-bit palette image.
        indexes.samples.insert(indexes.samples.end(), row, row + image->width);
    }
    return indexes;
}

// A palette file from the format's layout: the header, then colours in the first block.
std::string HaloPalette(const char* id, int largestIndex, int largestValue,
                        const std::vector<int>& values) {
    // One block of 512 bytes: 40 bytes of header, then room for 78 colours of three 16-bit values
    // each, which limits `values` to 236 entries.
    std::string file(512, '\0');
    file.replace(0, 2, id);
    file[12] = static_cast<char>(largestIndex);
    for (int c = 0; c < 3; c++)
        file[14 + 2 * c] = static_cast<char>(largestValue);
    for (size_t i = 0; i < values.size(); i++)
        PatchLe16(file, 40 + 2 * i, values[i]);
    return file;
}

TEST(Cut, PaletteFileBesideThePictureDecidesItsFormat) {
    const Picture colours = FewColours(45, 13, 4);
    auto image = MakeImage(colours, PIXEL_PALETTE, 8);
    // These are the bytes the .cut file will hold, and so the grey levels to expect once the
    // palette is gone.
    const Picture indexes = IndexesOf(image.get());
    std::string folder = UniqueTestPath(".d");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string cut = folder + "/photo.cut";
    ASSERT_EQ(SaveFile(SaveCutImage, image.get(), cut, nullptr), 0u);
    ASSERT_TRUE(Exists(folder + "/photo.pal"));

    uint32_t result;
    auto palette = LoadFile(LoadCutImage, cut, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(palette->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(palette->paletteEntries, image->paletteEntries);
    EXPECT_EQ(ImagePicture(palette.get()).samples, colours.samples);
    auto rgb = LoadFile(LoadCutImage, cut, {PIXEL_RGB, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(rgb->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(ImagePicture(rgb.get()).samples, colours.samples);

    // The picture itself is unchanged; without its companion the loader can only take the indexes
    // as grey levels.
    ASSERT_EQ(unlink((folder + "/photo.pal").c_str()), 0);
    auto grey = LoadFile(LoadCutImage, cut, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(grey->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(ImagePicture(grey.get()).samples, indexes.samples);
    auto greyRgb = LoadFile(LoadCutImage, cut, {PIXEL_RGB, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(greyRgb->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(ImagePicture(greyRgb.get()).samples, AsRgb(indexes).samples);
}

TEST(Cut, CompanionOnlyReplacesTheLastComponentsExtension) {
    // A dot in a folder's name must not cut the path: scans.v2/photo pairs with
    // scans.v2/photo.pal, never with a "scans.pal" beside the folder.
    std::string root = UniqueTestPath(".d");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/scans.v2").c_str(), 0700), 0);
    auto image = MakeImage(FewColours(8, 3, 1), PIXEL_PALETTE, 8);
    // The name has no extension of its own, so ".pal" has to be added at the end and not put in
    // place of the "v2/photo" after the folder's dot.
    ASSERT_EQ(SaveFile(SaveCutImage, image.get(), root + "/scans.v2/photo", nullptr), 0u);
    EXPECT_TRUE(Exists(root + "/scans.v2/photo.pal"));
    EXPECT_FALSE(Exists(root + "/scans.pal"));
    EXPECT_FALSE(Exists(root + "/scans.v2/photo.pal.pal"));

    CFileByteStream stream;
    ASSERT_EQ(stream.Open((root + "/scans.v2/photo").c_str(), GENERIC_READ), 1);
    // The returned stream belongs to the caller, here to the unique_ptr.
    std::unique_ptr<CByteStream> companion(OpenCompanionPalette(&stream));
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(std::string(companion->GetName()), root + "/scans.v2/photo.pal");
    // A memory stream has no folder to look in.
    CMemoryByteStream memory;
    ASSERT_EQ(memory.Open("photo.cut", GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(OpenCompanionPalette(&memory), nullptr);
}

TEST(Cut, PaletteFileReading) {
    // Largest index 15: 16 entries even when 256 are asked for; largest value 63 scales to
    // 255, and a value above it is taken as the largest.
    std::vector<int> values(48, 0);
    // With 63 as the largest value, 21 becomes 21 x 255 / 63 = 85, and 200 is taken as 63 and
    // becomes 255.
    values[0] = 63;
    values[1] = 21;
    values[2] = 200;
    std::string file = HaloPalette("AH", 15, 63, values);
    CMemoryByteStream stream;
    ASSERT_EQ(stream.Open("pal", GENERIC_READ | GENERIC_WRITE), 1);
    ASSERT_EQ(stream.Write(file.data(), static_cast<uint32_t>(file.size())), 1);
    ASSERT_EQ(stream.Open("pal", GENERIC_READ), 1);
    int32_t count = 0;
    // Without an entry array the call only reports the number of colours. It still reads from the
    // stream, hence the Seek back to the start before the real read.
    ASSERT_EQ(ReadHaloPalette(nullptr, &count, &stream), 0u);
    EXPECT_EQ(count, 16);
    ASSERT_EQ(stream.Seek(0, 0), 1);
    RGBQUAD entries[256] = {};
    count = 256;
    ASSERT_EQ(ReadHaloPalette(entries, &count, &stream), 0u);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(entries[0].rgbRed, 255);
    EXPECT_EQ(entries[0].rgbGreen, 85);
    EXPECT_EQ(entries[0].rgbBlue, 255);

    // Same content with the two letters of the mark exchanged, so the mark alone is the reason for
    // the refusal.
    std::string reversed = HaloPalette("HA", 15, 63, values);
    CMemoryByteStream bad;
    ASSERT_EQ(bad.Open("pal", GENERIC_READ | GENERIC_WRITE), 1);
    ASSERT_EQ(bad.Write(reversed.data(), static_cast<uint32_t>(reversed.size())), 1);
    ASSERT_EQ(bad.Open("pal", GENERIC_READ), 1);
    count = 256;
    EXPECT_EQ(ReadHaloPalette(entries, &count, &bad), ERR_HALO_PALETTE);
}

TEST(Cut, PaletteFileWritingInBlocks) {
    RGBQUAD entries[100];
    for (int i = 0; i < 100; i++)
        entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(255 - i),
                      0};
    std::string path = UniqueTestPath(".pal");
    {
        CFileByteStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), GENERIC_WRITE), 1);
        ASSERT_EQ(WriteHaloPalette(&stream, entries, 100), 0u);
        // The file is read back below by name, so the stream must be closed first.
        ASSERT_EQ(stream.Close(), 1);
    }
    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file));
    // The first block takes 78 colours, as 40 + 78 x 6 = 508 and the 4 bytes left are too few for
    // another. The other 22 go into a second block, and both are written at their full 512 bytes.
    ASSERT_EQ(file.size(), 1024u);
    EXPECT_EQ(file.substr(0, 2), "AH");
    EXPECT_EQ(Le16At(file, 2), 0xE3);
    EXPECT_EQ(Le16At(file, 4), 984);
    EXPECT_EQ(file[6], 0x0A);
    // The header holds the largest index, not the count: 100 colours give 99.
    EXPECT_EQ(Le16At(file, 12), 99);
    EXPECT_EQ(file.substr(20, 8), "Dr. Halo");
    // Entry 77 ends the first block; entry 78 opens the second (a colour never straddles).
    // Entries are blue i, green 2i, red 255 - i; the file holds red, green, blue.
    EXPECT_EQ(Le16At(file, 40 + 77 * 6), 255 - 77);
    EXPECT_EQ(Le16At(file, 512), 255 - 78);
    EXPECT_EQ(Le16At(file, 512 + 2), 156);
    EXPECT_EQ(Le16At(file, 512 + 4), 78);

    CFileByteStream input;
    ASSERT_EQ(input.Open(path.c_str(), GENERIC_READ), 1);
    RGBQUAD back[256] = {};
    int32_t count = 256;
    ASSERT_EQ(ReadHaloPalette(back, &count, &input), 0u);
    ASSERT_EQ(count, 100);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(std::memcmp(&back[i], &entries[i], 3), 0) << i;
}

TEST(Cut, RowEncodingAndDecoding) {
    Picture row{10, 1, 1, 255, {5, 5, 5, 5, 5, 1, 2, 3, 3, 3}};
    auto image = MakeImage(row, PIXEL_GREY, 8);
    std::string file;
    ASSERT_EQ(SaveBytes(SaveCutImage, image.get(), file, nullptr), 0u);
    // Width 10, height 1 and two zero bytes, then the row: its byte count of 8, a run of five 5s
    // (0x85: high bit set, length in the low seven bits), a literal of two, a run of three 3s and
    // the closing 0, which the count includes.
    EXPECT_EQ(file, Bytes({10, 0, 1, 0, 0, 0, 8, 0, 0x85, 5, 2, 1, 2, 0x83, 3, 0}));

    // Width 4: a literal of 6 and a run of 9 reach past the row; a row whose packets end early
    // is filled with index 0; every row starts at its own count.
    std::string damaged = Bytes({4, 0, 3, 0, 0, 0}) + Bytes({8, 0, 6, 1, 2, 3, 4, 5, 6, 0}) +
                          Bytes({3, 0, 0x89, 7, 0}) + Bytes({3, 0, 1, 9, 0});
    uint32_t result;
    auto loaded = LoadBytes(LoadCutImage, damaged, {PIXEL_ANY, 0, 8}, &result);
    // Packets that do not fit the row are no error as long as the data is all there: row one keeps
    // four of its six values, row two four of its nine 7s, and row three is 9 followed by zeros.
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(ImagePicture(loaded.get()).samples,
              (std::vector<uint16_t>{1, 2, 3, 4, 7, 7, 7, 7, 9, 0, 0, 0}));

    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    // The third case announces nine rows and brings one; the fourth promises 6 bytes of row data
    // and has 3. A bad header gives the format error, data that ends early the end-of-file code.
    const Case kCases[] = {
        {"no width", Bytes({0, 0, 1, 0, 0, 0, 1, 0, 0}), ERR_CUT_FORMAT},
        {"short header", Bytes({4, 0}), ERR_CUT_FORMAT},
        {"rows missing", Bytes({4, 0, 9, 0, 0, 0, 1, 0, 0}), ERROR_HANDLE_EOF},
        {"row cut short", Bytes({4, 0, 1, 0, 0, 0, 6, 0, 4, 1, 2}), ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        LoadBytes(LoadCutImage, c.bytes, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.result) << c.name;
    }
    // A row the data ends in holds index 0 where no data came, not stale bytes.
    auto cut = LoadBytes(LoadCutImage, Bytes({4, 0, 1, 0, 0, 0, 6, 0, 4, 1, 2}), {PIXEL_ANY, 0, 8},
                         &result);
    // The load reports the end of the data, yet the image with the pixels read so far stays
    // usable. The packet announced four values and brought two.
    EXPECT_EQ(ImagePicture(cut.get()).samples, (std::vector<uint16_t>{1, 2, 0, 0}));
}

// The format stores one byte per pixel, which neither three channels nor 16-bit grey can fit.
TEST(Cut, WriterTakesOnlyEightBitPaletteAndGreyImages) {
    std::string file;
    auto rgb = MakeImage(FewColours(4, 4, 2), PIXEL_RGB, 8);
    EXPECT_EQ(SaveBytes(SaveCutImage, rgb.get(), file, nullptr), ERR_UNSUPPORTED);
    auto grey16 = MakeImage(RandomPicture(4, 4, 1, 65535, 2), PIXEL_GREY, 16);
    EXPECT_EQ(SaveBytes(SaveCutImage, grey16.get(), file, nullptr), ERR_UNSUPPORTED);
}

// The palette is looked up through the stream, so inside a container the companion must be found
// there and not in a folder on disk.
TEST(Cut, PaletteCompanionInsideAContainer) {
    std::string path = UniqueTestPath(".box");
    CContainerFile* box = nullptr;
    ASSERT_EQ(CContainerFile::CreatePath(&box, path.c_str(), 512, 64), 0u);
    const Picture colours = FewColours(20, 6, 9);
    auto image = MakeImage(colours, PIXEL_PALETTE, 8);
    {
        CContainerStream out(box);
        ASSERT_EQ(out.Open("photo.cut", GENERIC_WRITE), 1);
        ASSERT_EQ(SaveCutImage(&out, image.get(), nullptr, nullptr), 0u);
        // The writing stream is closed and gone before the reading one opens, and both are
        // destroyed before the container is released at the end.
        ASSERT_EQ(out.Close(), 1);
    }
    {
        CContainerStream in(box);
        ASSERT_EQ(in.Open("photo.cut", GENERIC_READ), 1);
        ImagePtr loaded(CreateRasterImage(0));
        loaded->pixelFormat = PIXEL_ANY;
        ASSERT_EQ(LoadCutImage(loaded.get(), &in, nullptr), 0u);
        EXPECT_EQ(loaded->pixelFormat, PIXEL_PALETTE);
        EXPECT_EQ(ImagePicture(loaded.get()).samples, colours.samples);
    }
    EXPECT_EQ(CContainerFile::Release(&box), 0u);
}

TEST(Cut, ImageMagickReadsWhatTheWriterSavesWithItsPalette) {
    // Over 78 colours, so the palette file needs a second block; rows long enough for
    // packets of 127.
    Picture colours = Rescaled(RandomPicture(300, 9, 3, 5, 12), 255);
    auto image = MakeImage(colours, PIXEL_PALETTE, 8);
    // Guards the test's own premise: 78 colours are what the first palette block holds, so fewer
    // would leave the second one untested.
    ASSERT_GT(image->paletteEntries, 78);
    std::string folder = UniqueTestPath(".d");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(SaveFile(SaveCutImage, image.get(), folder + "/scan.cut", nullptr), 0u);
    // Only the picture's path is passed on, so matching colours show that ImageMagick found
    // scan.pal beside it and understood its layout.
    Picture decoded = DecodeWithImageMagick(folder + "/scan.cut");
    EXPECT_EQ(decoded.width, 300);
    EXPECT_EQ(decoded.height, 9);
    EXPECT_TRUE(decoded.samples == colours.samples);
}

} // namespace cut_test
} // namespace
