// Hand-built Paint Shop Pro files (no tool here writes them): composites and layers of major
// versions 3 and 5, raw, run-length, deflate and JPEG channels, grey, palette and 24-bit pages.
#include "formats/psp/PspReader.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/PsdTestSupport.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace psp_reader_test {

using codectest::LoadFromBytes;
using codectest::ScriptedProgress;
using psdtest::ByteWriter;
using psdtest::ImageSamples;

// One plane as a channel block stores it. The tests use bitmapType 0 for image data and 1 for a
// transparency mask; channelType is 1 for red, 2 for green, 3 for blue and 0 for grey, palette
// indices and masks.
struct Channel {
    std::string data; // compressed
    int bitmapType = 0;
    int channelType = 0;
};

// Builds a file from the inside out: a block's header holds the size of its contents, so channels
// become strings first, then the layer around them, then the bank. The block builders are const
// and just return bytes; Add puts them into the file in call order. They depend on the major
// version alone, so one instance can build blocks for another file of the same version.
class PspFile {
public:
    explicit PspFile(int major) : m_major(major) {
        // The explicit length of 27 leaves out the literal's closing NUL. Five zero bytes then
        // bring the signature to 32 before the two version numbers.
        m_w.Text(std::string("Paint Shop Pro Image File\n\x1a", 27)).Fill(5).U16(major).U16(0);
    }
    // Chooses between two layouts. Up to version 3 the block header can state the length of the
    // leading fields; later those fields begin with their own length, which counts its own four
    // bytes.
    bool Old() const { return m_major <= 3; }

    // A block with its header; the initial chunk length is only written up to version 3.
    std::string Block(int id, const std::string& contents, uint32_t initial = 0) const {
        ByteWriter w(false);
        // The tag ends in a NUL that a plain C string would lose, hence the explicit 4. The header
        // comes to 10 bytes, or 14 up to version 3.
        w.Text(std::string("~BK\0", 4)).U16(id);
        if (Old())
            w.U32(initial);
        return w.U32(static_cast<uint32_t>(contents.size())).Append(contents).bytes;
    }
    std::string ChannelBlock(const Channel& c) const {
        ByteWriter w(false);
        // 16 is this length itself plus two 32-bit and two 16-bit fields; the 12 passed to Block
        // is the same without the length.
        if (!Old())
            w.U32(16);
        w.U32(static_cast<uint32_t>(c.data.size())).U32(0).U16(c.bitmapType).U16(c.channelType);
        return Block(5, w.Append(c.data).bytes, 12);
    }
    std::string Attributes(uint32_t width, uint32_t height, int compression, int depth, bool grey,
                           uint16_t layers, double resolution = 72.0, int metric = 1) const {
        ByteWriter w(false);
        if (!Old())
            w.U32(46);
        // Copying the double's bits into an integer lets U64 write them in file order without
        // converting the value.
        uint64_t bits;
        std::memcpy(&bits, &resolution, 8);
        w.U32(width).U32(height).U64(bits).U8(metric).U16(compression).U16(depth).U16(1).U32(0);
        w.U8(grey ? 1 : 0).U32(0).U32(0).U16(layers);
        return Block(0, w.bytes);
    }
    std::string Palette(const std::vector<RGBQUAD>& entries) const {
        ByteWriter w(false);
        // 8 covers the length itself and the entry count, not the entries. The 4 passed to Block
        // is the count alone.
        if (!Old())
            w.U32(8);
        w.U32(static_cast<uint32_t>(entries.size()));
        for (const RGBQUAD& e : entries)
            w.U8(e.rgbBlue).U8(e.rgbGreen).U8(e.rgbRed).U8(0);
        return Block(2, w.bytes, 4);
    }
    // right and bottom are exclusive: 1, 1, 3, 2 is a layer two pixels wide and one high.
    std::string Layer(int32_t left, int32_t top, int32_t right, int32_t bottom,
                      const std::vector<Channel>& channels, int type = 1) const {
        ByteWriter w(false);
        if (Old()) {
            // These fields and the two on the next line must add up to the 375 passed to Block:
            // 256 + 1 + 16 + 16 + 82 + 2 + 2.
            w.Fill(256, 'n').U8(type).Fill(16).U32(left).U32(top).U32(right).U32(bottom).Fill(82);
            w.U16(1).U16(static_cast<uint32_t>(channels.size()));
        } else {
            // The sum is the length itself, the 16-bit size of the name, its three letters, the
            // type, and 32 bytes for the zeros and the rectangle. It has to change with the name.
            w.U32(4 + 2 + 3 + 1 + 32).U16(3).Text("lay").U8(type).Fill(16);
            w.U32(left).U32(top).U32(right).U32(bottom);
            // For types 3 to 6 another block stands between the layer's fields and its channel
            // counts, so a reader that goes straight on would take that block's bytes for the
            // counts.
            if (type >= 3 && type <= 6)
                w.Append(Block(21, "vector data"));
            // 8 is the length itself and the two 16-bit fields. The channel count must match the
            // channel blocks appended below.
            w.U32(8).U16(1).U16(static_cast<uint32_t>(channels.size()));
        }
        for (const Channel& c : channels)
            w.Append(ChannelBlock(c));
        return Block(4, w.bytes, 375);
    }
    // The sub-blocks start right behind the header, with no fields before them, so the initial
    // length stays 0. Nothing here says how many there are; that number is given to Attributes.
    std::string Bank(const std::vector<std::string>& subBlocks) const {
        std::string all;
        for (const std::string& s : subBlocks)
            all += s;
        return Block(3, all);
    }
    // Each composite has its own depth and compression, apart from those in Attributes. With
    // compression 3 just the jpeg bytes are written, and channels and palette are ignored.
    struct Composite {
        uint32_t width, height;
        int depth, compression;
        std::vector<Channel> channels;
        std::string palette; // a palette sub-block, or empty
        std::string jpeg;    // for compression 3
    };
    // All attribute blocks come first and the image blocks follow in the same order, so the two
    // are matched by position. The lengths are written without asking Old(), so use this for
    // versions above 3.
    std::string CompositeBank(const std::vector<Composite>& composites,
                              const std::string& extra = "") const {
        ByteWriter w(false);
        w.U32(8).U32(static_cast<uint32_t>(composites.size()));
        for (const Composite& c : composites) {
            ByteWriter a(false);
            a.U32(24)
                .U32(c.width)
                .U32(c.height)
                .U16(c.depth)
                .U16(c.compression)
                .U16(1)
                .U32(0)
                .U16(1);
            w.Append(Block(17, a.bytes));
        }
        for (const Composite& c : composites) {
            ByteWriter image(false);
            if (c.compression == 3) {
                // 14 is the length itself, two 32-bit fields and one 16-bit field; the JPEG data
                // starts right after them.
                image.U32(14)
                    .U32(static_cast<uint32_t>(c.jpeg.size()))
                    .U32(0)
                    .U16(0)
                    .Append(c.jpeg);
                w.Append(Block(18, image.bytes));
                continue;
            }
            // The palette sub-block goes before the channels. An empty palette string adds
            // nothing, which suits 24-bit composites.
            image.U32(8).U16(1).U16(static_cast<uint32_t>(c.channels.size())).Append(c.palette);
            for (const Channel& ch : c.channels)
                image.Append(ChannelBlock(ch));
            w.Append(Block(9, image.bytes));
        }
        return Block(16, w.Append(extra).bytes);
    }
    PspFile& Add(const std::string& block) {
        m_w.Append(block);
        return *this;
    }
    const std::string& Bytes() const { return m_w.bytes; }

private:
    int m_major;
    ByteWriter m_w{false};
};

std::string Deflate(const std::string& plain) {
    // compressBound gives the worst case, so the buffer is large enough. compress2 then sets size
    // to the bytes it used, and the resize cuts off the rest.
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
    out.resize(size);
    return out;
}

// Run-length data: every byte as a run of its own.
std::string Runs(const std::string& plain) {
    std::string out;
    for (char c : plain) {
        // A count above 128 repeats the next byte count - 128 times, so 129 is a run of one: the
        // bytes 10 11 become 81 10 81 11 in hex, twice the length.
        out.push_back(static_cast<char>(129));
        out.push_back(c);
    }
    return out;
}

// Holds the image even when the load failed, so a test can look at what a cancelled load left
// behind.
struct Loaded {
    ImagePtr image;
    uint32_t result;
};

Loaded Load(const std::string& bytes, int32_t format, int32_t alpha = 0,
            int32_t flags = LOADFLAG_PAGES_IF_NO_INDEX, CProgressSink* progress = nullptr) {
    Loaded loaded{NewImage(format, alpha, flags), 0};
    // -1 names no single page, which together with the flag lets the load produce all of them;
    // without the flag page 0 is asked for.
    loaded.image->pageIndex = (flags & LOADFLAG_PAGES_IF_NO_INDEX) ? -1 : 0;
    loaded.result = LoadFromBytes(LoadPspImage, bytes, loaded.image.get(), progress);
    return loaded;
}

// Returns an empty string on success and otherwise the reason, so that a failed ASSERT_EQ prints
// it. On failure the samples are left as they were.
std::string SwappedInSamples(CRasterImage* image, int32_t page, std::vector<uint16_t>* samples) {
    CRasterImage* target = image->GetPage(page);
    if (target == nullptr)
        return "no page " + std::to_string(page);
    if (page > 0 && !target->SwapIn())
        return "swap-in failed";
    *samples = ImageSamples(target);
    return "";
}

TEST(PspReader, CompositesThenLayersLoadAsPagesWithEveryCompression) {
    // The thumbnail is a JPEG made by ImageMagick and compared with its own decoding.
    const std::string jpegPath = UniqueTestPath(".jpg");
    ASSERT_EQ("", codectest::MagickConvert(
                      {"-size", "8x6", "gradient:red-blue", "-quality", "90", jpegPath}));
    std::string jpeg, jpegRgb;
    ASSERT_TRUE(ReadWholeFile(jpegPath, jpeg));
    ASSERT_EQ("", codectest::MagickPixels(jpegPath, "rgb", jpegRgb));
    std::vector<uint16_t> jpegSamples;
    // Turns ImageMagick's red, green, blue into the blue, green, red order that ImageSamples
    // returns.
    for (size_t i = 0; i < jpegRgb.size(); i += 3)
        for (int c = 2; c >= 0; c--)
            jpegSamples.push_back(static_cast<uint8_t>(jpegRgb[i + c]));

    PspFile file(5);
    // The full composite: 2 x 2, 24 bits, deflate; channels in blue, red, green order.
    PspFile::Composite full{2,
                            2,
                            24,
                            2,
                            {{Deflate("\x0B\x0C\x0D\x0E"), 0, 3},
                             {Deflate("\x01\x02\x03\x04"), 0, 1},
                             {Deflate("\x05\x06\x07\x08"), 0, 2}},
                            "",
                            ""};
    PspFile::Composite thumbnail{8, 6, 24, 3, {}, "", jpeg};
    // Compression 1 here applies to the layers, while the composites bring their own. 118.11 x
    // 2.54 is 299.9994, about 39 below 300 << 16 in 16.16 fixed point, so the check further down
    // rounds to a multiple of 256.
    file.Add(file.Attributes(2, 2, 1, 24, false, 3, 118.11, 2));
    file.Add(file.CompositeBank({full, thumbnail}));
    // Layers: run-length with a transparency mask; a non-layer sub-block that still counts; a
    // layer of a vector type whose extra sub-block is skipped.
    file.Add(file.Bank(
        {file.Layer(1, 1, 3, 2,
                    {{Runs("\x10\x11"), 0, 1},
                     {Runs("\x20\x21"), 0, 2},
                     {Runs("\x30\x31"), 0, 3},
                     {Runs("\x90\x91"), 1, 0}}),
         file.Block(7, "not a layer"),
         file.Layer(0, 0, 1, 1, {{Runs("\x40"), 0, 1}, {Runs("\x50"), 0, 2}, {Runs("\x60"), 0, 3}},
                    4)}));
    ScriptedProgress progress;
    // Alpha is asked for, yet just the layer that has a mask channel is expected to get it.
    Loaded loaded = Load(file.Bytes(), PIXEL_ANY, 1, LOADFLAG_PAGES_IF_NO_INDEX, &progress);
    ASSERT_EQ(0u, loaded.result);
    EXPECT_EQ(4, loaded.image->pageCount);
    // The document's two rows, once for each plane a page's channels fill (three of each
    // colour composite, up to four of a layer) and once converted.
    EXPECT_EQ(std::vector<int32_t>{2 * (3 + 1) * 2 + 2 * (4 + 1) * 2}, progress.begins);
    // 118.11 pixels per centimetre is 300 dots per inch.
    EXPECT_EQ(300 << 16, (loaded.image->xResolution + 0x80) & ~0xFF);
    struct Page {
        int32_t width, hasAlpha;
        std::vector<uint16_t> samples;
    };
    // Planes are woven into blue, green, red whatever their stored order: the full composite's
    // first pixel is 11, 5, 1 from blue 0x0B, green 0x05 and red 0x01. A mask value comes last in
    // its pixel, as 0x90 does.
    const Page kPages[] = {
        {2, 0, {11, 5, 1, 12, 6, 2, 13, 7, 3, 14, 8, 4}},
        {8, 0, jpegSamples},
        {2, 1, {0x30, 0x20, 0x10, 0x90, 0x31, 0x21, 0x11, 0x91}},
        {1, 0, {0x60, 0x50, 0x40}},
    };
    for (int32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        std::vector<uint16_t> samples;
        ASSERT_EQ("", SwappedInSamples(loaded.image.get(), i, &samples));
        CRasterImage* page = loaded.image->GetPage(i);
        EXPECT_EQ(i, page->pageIndex);
        EXPECT_EQ(PIXEL_RGB, page->pixelFormat);
        EXPECT_EQ(kPages[i].width, page->width);
        EXPECT_EQ(kPages[i].hasAlpha, page->hasAlpha);
        EXPECT_EQ(kPages[i].samples, samples);
    }
}

TEST(PspReader, GreyAndPalettePagesOfVersion3) {
    const std::vector<RGBQUAD> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    struct Case {
        const char* name;
        int depth;
        bool grey;
        std::string row; // one stored row (padded to 4 bytes for 1 and 4 bits)
        int32_t width;
        int32_t format; // asked
        int32_t outFormat;
        std::vector<uint16_t> samples;
    };
    // Four-bit grey is spread over 8 bits: the nibbles of 0xF8 become 15 x 17 = 255 and 8 x 17 =
    // 136. Pixels are taken from the high bits down, so 0x40 is 0, 1 and 0x21 is index 2, then 1,
    // or entries 7, 8, 9 and 4, 5, 6 as RGB. The mask's 9 and 8 appear as alpha in the other grey
    // cases; palette cases expect none, even as RGB.
    const Case kCases[] = {
        {"grey 4 as rgb",
         4,
         true,
         std::string("\xF8\0\0\0", 4),
         2,
         PIXEL_RGB,
         PIXEL_RGB,
         {255, 255, 255, 9, 136, 136, 136, 8}},
        {"grey 4",
         4,
         true,
         std::string("\xF8\0\0\0", 4),
         2,
         PIXEL_ANY,
         PIXEL_GREY,
         {255, 9, 136, 8}},
        {"grey 8", 8, true, "\x07\x09", 2, PIXEL_ANY, PIXEL_GREY, {7, 9, 9, 8}},
        // A transparency channel is there, but bilevel pages have no alpha.
        {"grey 1 bilevel",
         1,
         true,
         std::string("\x40\0\0\0", 4),
         2,
         PIXEL_ANY,
         PIXEL_BILEVEL,
         {0, 1}},
        {"grey 1 as rgb",
         1,
         true,
         std::string("\x40\0\0\0", 4),
         2,
         PIXEL_RGB,
         PIXEL_RGB,
         {0, 0, 0, 9, 255, 255, 255, 8}},
        {"palette 4", 4, false, std::string("\x21\0\0\0", 4), 2, PIXEL_ANY, PIXEL_PALETTE, {2, 1}},
        {"palette 4 as rgb",
         4,
         false,
         std::string("\x21\0\0\0", 4),
         2,
         PIXEL_RGB,
         PIXEL_RGB,
         {7, 8, 9, 4, 5, 6}},
        {"palette 1 as rgb",
         1,
         false,
         std::string("\x80\0\0\0", 4),
         2,
         PIXEL_RGB,
         PIXEL_RGB,
         {4, 5, 6, 1, 2, 3}},
        {"palette 8", 8, false, std::string("\x02\x00", 2), 2, PIXEL_ANY, PIXEL_PALETTE, {2, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PspFile file(3);
        file.Add(file.Attributes(2, 1, 0, c.depth, c.grey, 1));
        // Grey cases get the palette too; their expected samples show that it must not affect
        // them.
        file.Add(file.Palette(palette));
        file.Add(file.Bank({file.Layer(0, 0, c.width, 1, {{c.row, 0, 0}, {"\x09\x08", 1, 0}})}));
        Loaded loaded = Load(file.Bytes(), c.format, 1);
        ASSERT_EQ(0u, loaded.result);
        EXPECT_EQ(c.outFormat, loaded.image->pixelFormat);
        EXPECT_EQ(c.samples, ImageSamples(loaded.image.get()));
        // The page must keep the three stored entries, not the 16 or 256 its depth would allow.
        if (c.outFormat == PIXEL_PALETTE) {
            int32_t n = 0;
            ASSERT_NE(nullptr, loaded.image->GetPalette(&n));
            EXPECT_EQ(3, n);
        }
    }
}

TEST(PspReader, ChannelDataThatEndsEarlyLeavesTheRestBlack) {
    // Deflate data cut in half, and run-length data whose count bytes 0 and 128 produce
    // nothing before a run of two. The run-length layer is two rows high: its four bytes could
    // hold two rows at the best runs, so the channel ends early rather than lying.
    const std::string plain =
        std::string(64, '\x33') + std::string(64, '\x44') + RandomBytes(4096 - 128, 7);
    // The first two rows are constant and the other 62 are random bytes, which hardly compress.
    // Half the deflate data therefore gets past the second row but ends before the last.
    const std::string deflated = Deflate(plain);
    // 0x82 is a run of 130 - 128 = 2, so just samples 0 and 1 become 5.
    const std::string runs = std::string("\x00\x80\x82\x05", 4);
    for (int compression : {1, 2}) {
        SCOPED_TRACE(compression);
        // Two count and value pairs give at most 2 x 127 = 254 bytes, enough for the 2 x 64 = 128
        // of this height; a much taller layer would be refused instead.
        const int32_t height = compression == 2 ? 64 : 2;
        PspFile file(5);
        file.Add(file.Attributes(64, height, compression, 8, true, 1));
        file.Add(file.Bank({file.Layer(
            0, 0, 64, height,
            {{compression == 2 ? deflated.substr(0, deflated.size() / 2) : runs, 0, 0}})}));
        Loaded loaded = Load(file.Bytes(), PIXEL_ANY);
        ASSERT_EQ(0u, loaded.result);
        const std::vector<uint16_t> samples = ImageSamples(loaded.image.get());
        // The page keeps its full size although data is missing. Sample 64 is the first one of the
        // second row.
        ASSERT_EQ(64u * height, samples.size());
        EXPECT_EQ(compression == 2 ? 0x33 : 5, samples[1]);
        EXPECT_EQ(compression == 2 ? 0x44 : 0, samples[64]);
        EXPECT_EQ(0, samples.back());
    }
}

TEST(PspReader, BanksAreWalkedAsFarAsTheyHoldPages) {
    PspFile base(5);
    // Declares 2000 layers while 1100 are written, so neither number can account for a result of
    // 1024.
    const std::string attributes = base.Attributes(1, 1, 0, 8, true, 2000);
    // More than 1024 layers: only 1024 sub-blocks are looked at.
    std::vector<std::string> layers(1100, base.Layer(0, 0, 1, 1, {{"\x01", 0, 0}}));
    PspFile many(5);
    many.Add(attributes).Add(many.Bank(layers));
    Loaded counted = Load(many.Bytes(), PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(0u, counted.result);
    EXPECT_EQ(1024, counted.image->pageCount);

    // A composite bank whose second image block is neither 9 nor 18 gives one composite; a
    // palette composite reads the channels behind its palette sub-block.
    PspFile::Composite indexed{2,
                               1,
                               8,
                               0,
                               {{std::string("\x01\x00", 2), 0, 0}},
                               base.Palette({{1, 2, 3, 0}, {4, 5, 6, 0}}),
                               ""};
    PspFile banks(5);
    // Declares no layers, so the pages can come from the composite banks alone.
    banks.Add(base.Attributes(2, 1, 0, 8, false, 0));
    std::string bank = banks.CompositeBank({indexed, indexed});
    const std::string imageBlock("~BK\0\x09\0", 6);
    // The second search starts one byte past the first hit; from the hit itself it would find the
    // same block again.
    const size_t second = bank.find(imageBlock, bank.find(imageBlock) + 1);
    ASSERT_NE(std::string::npos, second);
    // The id follows the four tag bytes, low byte first. Changing it in place keeps the sizes of
    // the enclosing blocks right.
    bank[second + 4] = 10; // the second image block's id
    // A second bank replaces the first (whose table once leaked).
    banks.Add(banks.CompositeBank({indexed, indexed}));
    // The altered bank must come last: it yields one page, where the intact bank would yield two
    // and both together three.
    banks.Add(bank);
    Loaded loaded = Load(banks.Bytes(), PIXEL_RGB);
    ASSERT_EQ(0u, loaded.result);
    EXPECT_EQ(1, loaded.image->pageCount);
    EXPECT_EQ((std::vector<uint16_t>{4, 5, 6, 1, 2, 3}), ImageSamples(loaded.image.get()));
}

TEST(PspReader, UnreadableFilesFailWithTheirCode) {
    PspFile base(5);
    // The attributes stay at 1 x 1 while right and bottom size the layer, so the size cases test
    // the layer's own rectangle and not the document's.
    auto withLayer = [&](int compression, int depth, const std::string& channel, int32_t right = 1,
                         int32_t bottom = 1) {
        PspFile file(5);
        file.Add(file.Attributes(1, 1, compression, depth, true, 1));
        file.Add(file.Bank({file.Layer(0, 0, right, bottom, {{channel, 0, 0}})}));
        return file.Bytes();
    };
    std::string signature = withLayer(0, 8, "\x01");
    signature[0] = 'p';
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    // 30000 x 30000 passes the size limit that stops a width of 40000, so the last three cases
    // fail on their data. They need 900,000,000 bytes, while the four run-length bytes give at
    // most 2 x 127 = 254 and deflate expands about 1032 to 1 at best.
    const Case kCases[] = {
        {"signature", signature, ERR_UNSUPPORTED},
        {"no pages", PspFile(5).Add(base.Attributes(1, 1, 0, 8, true, 0)).Bytes(), ERR_EMPTY_IMAGE},
        {"depth 16", withLayer(0, 16, "\x01\x02"), ERR_UNSUPPORTED},
        {"compression 4", withLayer(4, 8, "\x01"), ERR_UNSUPPORTED},
        {"empty deflate channel", withLayer(2, 8, ""), ERR_UNSUPPORTED},
        {"empty rectangle", withLayer(0, 8, "\x01", 0), ERR_EMPTY_IMAGE},
        // Sizes are refused before a plane is allocated for them.
        {"wider than an image", withLayer(0, 8, "\x01", 40000), ERR_BAD_IMAGE_SIZE},
        // A channel the file could not hold at its compression's best, before its plane.
        {"stored larger than its data", withLayer(0, 8, "\x01\x02", 30000, 30000),
         ERROR_HANDLE_EOF},
        {"run-length larger than its data", withLayer(1, 8, Runs("\x01\x02"), 30000, 30000),
         ERROR_HANDLE_EOF},
        {"deflated larger than its data",
         withLayer(2, 8, Deflate(std::string(4096, '\0')), 30000, 30000), ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, Load(c.bytes, PIXEL_ANY).result);
    }
}

TEST(PspReader, CancellingEndsTheLoad) {
    PspFile file(5);
    file.Add(file.Attributes(1, 2, 0, 8, true, 2));
    // Two layers, so that there is a second page for the cancel to prevent.
    file.Add(file.Bank({file.Layer(0, 0, 1, 2, {{"\x01\x02", 0, 0}}),
                        file.Layer(0, 0, 1, 2, {{"\x03\x04", 0, 0}})}));
    ScriptedProgress progress;
    progress.cancelAtStep = 3;
    Loaded loaded = Load(file.Bytes(), PIXEL_ANY, 0, LOADFLAG_PAGES_IF_NO_INDEX, &progress);
    EXPECT_EQ(ERR_CANCELLED, loaded.result);
    EXPECT_EQ(nullptr, loaded.image->GetPage(1));
}

TEST(PspReader, ACancelIsHeardWhileALargeChannelIsRead) {
    // 12000 x 12000 grey from a few megabytes at most: every channel is read whole before its
    // first row is converted, and the first step of the conversion came only after that.
    constexpr uint32_t kSide = 12000;
    constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide;
    std::string runs;
    // Uses the longest run, 127 with count byte 255, to keep the file small: 144,000,000 bytes
    // take 1,133,858 full runs and a last one of 34, about 2.3 MB. The runs fill the whole
    // channel, so the load is not refused for lack of data.
    for (size_t left = kBytes; left > 0; left -= std::min<size_t>(left, 127))
        runs += std::string(1, static_cast<char>(128 + std::min<size_t>(left, 127))) + '\x33';
    struct Case {
        const char* name;
        int compression;
        std::string data;
    };
    const Case kCases[] = {
        {"deflate", 2, Deflate(std::string(kBytes, '\0'))},
        {"run-length", 1, runs},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PspFile file(5);
        file.Add(file.Attributes(kSide, kSide, c.compression, 8, true, 1));
        file.Add(file.Bank({file.Layer(0, 0, kSide, kSide, {{c.data, 0, 0}})}));
        ScriptedProgress progress;
        progress.cancelAtStep = 1;
        // Done step by step instead of through Load, so that the clock covers LoadPspImage alone
        // and not the setup of the image and stream.
        ImagePtr image = NewImage(PIXEL_ANY);
        std::unique_ptr<CMemoryByteStream> stream = MemoryOver(file.Bytes());
        const auto start = std::chrono::steady_clock::now();
        const uint32_t result = LoadPspImage(image.get(), stream.get(), &progress);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        EXPECT_EQ(ERR_CANCELLED, result);
        // The time limit is the real check: a load that read the whole channel before its first
        // step would still return ERR_CANCELLED, only later.
        EXPECT_LT(took, ScaledTestTime(100)) << "ms until the cancel at the first step ended it";
    }
}

} // namespace psp_reader_test
} // namespace
