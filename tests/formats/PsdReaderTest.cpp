// Hand-built Photoshop documents for what no tool here writes (Lab, 32-bit floats, duotone,
// multichannel, large documents) and for the malformed cases; the layer pages, the resource
// walk, PackBits rows and cancelling.
#include "formats/psd/PsdReader.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/PsdTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace psd_reader_test {

using codectest::LoadFromBytes;
using codectest::ScriptedProgress;
using psdtest::ByteWriter;
using psdtest::ImageSamples;

// The parts of a document as Build writes them. The defaults describe an RGB document (mode 3) of
// 2 x 1 at 8 bits, stored raw, so a test names only what it changes. Such a document needs 2 * 1 *
// 3 = 6 bytes of imageData, which is left empty here.
struct Doc {
    int version = 1;
    int channels = 3;
    uint32_t width = 2;
    uint32_t height = 1;
    int depth = 8;
    int mode = 3;
    std::string colourData;
    std::string resources;
    std::string layerSection;
    int compression = 0;
    std::string imageData; // after the compression word
};

// Writes the sections in file order: a header of 26 bytes with height before width, then colour
// data, resources, layers and the composite. Each length is taken from its string and therefore
// fits it; tests get wrong lengths by cutting the finished bytes.
std::string Build(const Doc& d) {
    ByteWriter w(true);
    w.Text("8BPS").U16(d.version).Fill(6).U16(d.channels).U32(d.height).U32(d.width);
    w.U16(d.depth).U16(d.mode);
    w.U32(static_cast<uint32_t>(d.colourData.size())).Append(d.colourData);
    w.U32(static_cast<uint32_t>(d.resources.size())).Append(d.resources);
    // Only this length grows to 8 bytes in version 2; those of the colour data and the resources
    // stay at 4.
    if (d.version == 2)
        w.U64(d.layerSection.size());
    else
        w.U32(static_cast<uint32_t>(d.layerSection.size()));
    w.Append(d.layerSection).U16(d.compression).Append(d.imageData);
    return w.bytes;
}

// One image resource block: signature, id, name with a length byte, data length, data. Name and
// data are each padded to an even size, but the length written for the data leaves its padding
// out.
std::string Resource(int id, const std::string& name, const std::string& data) {
    ByteWriter w(true);
    w.Text("8BIM").U16(id).U8(static_cast<uint32_t>(name.size())).Text(name);
    // The length byte counts towards the padding, so names of even length need it: an empty name
    // takes 2 bytes, "a" also 2, and "ab" 4.
    if (name.size() % 2 == 0)
        w.U8(0);
    w.U32(static_cast<uint32_t>(data.size())).Text(data);
    if (data.size() % 2)
        w.U8(0);
    return w.bytes;
}

// The data is 16 bytes: for each axis a 32-bit resolution followed by two 16-bit unit fields.
std::string Resolution(uint32_t x, uint32_t y) {
    return Resource(1005, "", ByteWriter(true).U32(x).U16(1).U16(1).U32(y).U16(1).U16(1).bytes);
}

// Big-endian samples of a plane.
std::string Samples8(std::initializer_list<int> v) {
    ByteWriter w(true);
    for (int s : v)
        w.U8(s);
    return w.bytes;
}
std::string Samples16(std::initializer_list<int> v) {
    ByteWriter w(true);
    for (int s : v)
        w.U16(s);
    return w.bytes;
}
std::string Floats(std::initializer_list<float> v) {
    ByteWriter w(true);
    for (float f : v) {
        uint32_t bits;
        // Copies the bit pattern of the float, so that it can be written in the byte order of the
        // file like any other 32-bit value.
        std::memcpy(&bits, &f, 4);
        w.U32(bits);
    }
    return w.bytes;
}

// Rows of a plane as PackBits literals.
std::string PackRows(const std::string& plane, size_t rowBytes) {
    std::string packed;
    for (size_t at = 0; at < plane.size(); at += rowBytes) {
        // A header byte n announces n + 1 literal bytes, so each packed row is one byte longer
        // than the plain one. This holds for rows of 1 to 128 bytes; longer ones would need
        // several literals.
        packed.push_back(static_cast<char>(rowBytes - 1));
        packed += plane.substr(at, rowBytes);
    }
    return packed;
}

struct Layer {
    // The right and bottom edges are exclusive, so the default layer is 2 wide and 1 high.
    int32_t top = 0, left = 0, bottom = 1, right = 2;
    std::vector<std::pair<int16_t, std::string>> channels; // id, block from its compression word
};

// A channel block: compression 0 with the rows, or 1 with a byte-count table and PackBits rows.
std::string Block(const std::string& plane, size_t rowBytes, bool packBits, bool large = false) {
    ByteWriter w(true);
    if (!packBits)
        return w.U16(0).Append(plane).bytes;
    w.U16(1);
    // One entry per row, giving its packed size: the row and its header byte. Large documents use
    // 4 bytes for an entry, others 2.
    for (size_t at = 0; at < plane.size(); at += rowBytes)
        large ? w.U32(static_cast<uint32_t>(rowBytes + 1))
              : w.U16(static_cast<uint32_t>(rowBytes + 1));
    return w.Append(PackRows(plane, rowBytes)).bytes;
}

// storedCount is written as given and need not match the number of layers, since its sign carries
// a meaning of its own: a negative count marks the composite's first extra channel as its
// transparency.
std::string LayerSection(int16_t storedCount, const std::vector<Layer>& layers,
                         bool large = false) {
    ByteWriter records(true);
    records.U16(static_cast<uint16_t>(storedCount));
    // The blocks are gathered apart because the file holds all the layer records first and the
    // channel data of all layers after them. Both follow the same order, as a block is found only
    // by adding up the lengths before it.
    std::string data;
    for (const Layer& layer : layers) {
        records.U32(layer.top).U32(layer.left).U32(layer.bottom).U32(layer.right);
        records.U16(static_cast<uint32_t>(layer.channels.size()));
        for (const auto& [id, block] : layer.channels) {
            records.U16(static_cast<uint16_t>(id));
            // The length covers the whole block, its compression word included.
            large ? records.U64(block.size()) : records.U32(static_cast<uint32_t>(block.size()));
            data += block;
        }
        // Extra data (a name here) that the reader skips.
        records.Text("8BIMnorm").U8(255).U8(0).U8(0).U8(0).U32(4).U8(3).Text("abc");
    }
    ByteWriter section(true);
    // Counts the records with their layer count and the channel data, but not this length field
    // itself.
    const size_t info = records.Size() + data.size();
    large ? section.U64(info) : section.U32(static_cast<uint32_t>(info));
    return section.Append(records.bytes).Append(data).bytes;
}

struct Loaded {
    ImagePtr image;
    uint32_t result;
};

// Loads a document from memory and returns the image even when the load fails, so that tests can
// look at what was left in it. The image's bitsPerChannel serves twice: before the call it is the
// depth asked for, afterwards the depth delivered.
Loaded Load(const std::string& bytes, int32_t format, int32_t bits = 8, int32_t alpha = 0,
            int32_t flags = 0, CProgressSink* progress = nullptr) {
    Loaded loaded{NewImage(format, alpha, flags), 0};
    loaded.image->bitsPerChannel = bits;
    // This flag asks for all pages only where no page index was given, which -1 stands for.
    if (flags & LOADFLAG_PAGES_IF_NO_INDEX)
        loaded.image->pageIndex = -1;
    loaded.result = LoadFromBytes(LoadPsdImage, bytes, loaded.image.get(), progress);
    return loaded;
}

TEST(PsdReader, EveryModeAndDepthBecomesTheAnnouncedLayout) {
    // The palette is stored as 256 reds, then 256 greens, then 256 blues, so the parts of entry 5
    // lie at 5, 261 and 517.
    std::string palette(768, '\0');
    palette[5] = 10, palette[256 + 5] = 20,
    palette[512 + 5] = 30; // entry 5: red 10, green 20, blue 30
    struct Case {
        const char* name;
        int mode, depth, channels;
        std::string planes; // two pixels, plane after plane
        std::string colourData;
        int32_t format, bits; // asked
        int32_t outFormat, outBits;
        // The samples lie in the order of the image's memory, blue first for RGB and b, a, L for
        // Lab, while the planes above are in file order.
        std::vector<uint16_t> samples;
    };
    // In "rgb 16 for 8 bits" the first pixel takes the first sample of each plane, 0x0102, 0x0506
    // and 0x090A, keeps the high bytes and comes out as 09 05 01. CMYK is stored inverted: 255
    // means no ink and becomes 0, and a stored 0 for cyan alone leaves red at 0. Three channels in
    // multichannel mode are taken as C, M and Y with K at 0; of two, only the first is used, as
    // grey. Floats outside 0 to 1 are clamped, and 0.5 becomes 128 or 32768. Lab is neutral where
    // a and b are in the middle, 128 or 32768.
    const Case kCases[] = {
        // Bitmap mode stores ink: a set bit is black.
        {"bitmap kept", 0, 1, 1, Samples8({0x80}), "", PIXEL_ANY, 8, PIXEL_BILEVEL, 1, {0, 1}},
        {"bitmap as rgb",
         0,
         1,
         1,
         Samples8({0x80}),
         "",
         PIXEL_RGB,
         8,
         PIXEL_RGB,
         8,
         {0, 0, 0, 255, 255, 255}},
        {"indexed kept",
         2,
         8,
         1,
         Samples8({5, 0}),
         palette,
         PIXEL_ANY,
         8,
         PIXEL_PALETTE,
         8,
         {5, 0}},
        {"indexed as rgb",
         2,
         8,
         1,
         Samples8({5, 0}),
         palette,
         PIXEL_RGB,
         8,
         PIXEL_RGB,
         8,
         {30, 20, 10, 0, 0, 0}},
        {"duotone grey",
         8,
         8,
         1,
         Samples8({7, 200}),
         "duotone data",
         PIXEL_ANY,
         8,
         PIXEL_GREY,
         8,
         {7, 200}},
        {"grey 16 for 8 bits",
         1,
         16,
         1,
         Samples16({0x1234, 0xABCD}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_GREY,
         8,
         {0x12, 0xAB}},
        {"grey 16 kept",
         1,
         16,
         1,
         Samples16({0x1234, 0xABCD}),
         "",
         PIXEL_RGB,
         16,
         PIXEL_RGB,
         16,
         {0x1234, 0x1234, 0x1234, 0xABCD, 0xABCD, 0xABCD}},
        {"grey float capped and clamped",
         1,
         32,
         1,
         Floats({1.0f, 2.0f}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_GREY,
         8,
         {255, 255}},
        {"grey float below 0",
         1,
         32,
         1,
         Floats({-0.5f, 0.5f}),
         "",
         PIXEL_ANY,
         16,
         PIXEL_GREY,
         16,
         {0, 32768}},
        {"rgb float",
         3,
         32,
         3,
         Floats({1.0f, 0.0f, 0.5f, 0.25f, 0.0f, 1.0f}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_RGB,
         8,
         {0, 128, 255, 255, 64, 0}},
        {"rgb 16 for 8 bits",
         3,
         16,
         3,
         Samples16({0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_RGB,
         8,
         {0x09, 0x05, 0x01, 0x0B, 0x07, 0x03}},
        {"cmyk no ink",
         4,
         8,
         4,
         Samples8({255, 0, 255, 0, 255, 0, 255, 255}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_CMYK,
         8,
         {0, 0, 0, 0, 255, 255, 255, 0}},
        {"cmyk no ink as rgb",
         4,
         8,
         4,
         Samples8({255, 0, 255, 255, 255, 255, 255, 255}),
         "",
         PIXEL_RGB,
         8,
         PIXEL_RGB,
         8,
         {255, 255, 255, 255, 255, 0}},
        {"cmyk 16 as rgb 16",
         4,
         16,
         4,
         Samples16({65535, 0, 65535, 65535, 65535, 65535, 65535, 0}),
         "",
         PIXEL_RGB,
         16,
         PIXEL_RGB,
         16,
         {65535, 65535, 65535, 0, 0, 0}},
        {"multichannel three inks",
         7,
         8,
         3,
         Samples8({255, 0, 0, 255, 255, 255}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_CMYK,
         8,
         {0, 255, 0, 0, 255, 0, 0, 0}},
        {"multichannel two as grey",
         7,
         8,
         2,
         Samples8({9, 8, 1, 2}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_GREY,
         8,
         {9, 8}},
        {"lab kept",
         9,
         8,
         3,
         Samples8({10, 20, 30, 40, 50, 60}),
         "",
         PIXEL_ANY,
         8,
         PIXEL_LAB,
         8,
         {50, 30, 10, 60, 40, 20}},
        {"lab 8 black",
         9,
         8,
         3,
         Samples8({0, 0, 128, 128, 128, 128}),
         "",
         PIXEL_RGB,
         8,
         PIXEL_RGB,
         8,
         {0, 0, 0, 0, 0, 0}},
        {"lab 16 white",
         9,
         16,
         3,
         Samples16({65535, 0, 32768, 32768, 32768, 32768}),
         "",
         PIXEL_RGB,
         8,
         PIXEL_RGB,
         8,
         {255, 255, 255, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.mode = c.mode;
        doc.depth = c.depth;
        doc.channels = c.channels;
        doc.colourData = c.colourData;
        doc.imageData = c.planes;
        Loaded loaded = Load(Build(doc), c.format, c.bits);
        ASSERT_EQ(0u, loaded.result);
        EXPECT_EQ(c.outFormat, loaded.image->pixelFormat);
        EXPECT_EQ(c.outBits, loaded.image->bitsPerChannel);
        // Alpha was not asked for and none of these documents has layers, so no extra channel may
        // turn up as alpha.
        EXPECT_EQ(0, loaded.image->hasAlpha);
        EXPECT_EQ(c.samples, ImageSamples(loaded.image.get()));
    }
    // At 16 bits the table has 65536 steps; white lands within its last few.
    Doc white;
    white.mode = 9;
    white.depth = 16;
    white.width = 1;
    white.imageData = Samples16({65535, 32768, 32768});
    Loaded loaded = Load(Build(white), PIXEL_RGB, 16);
    ASSERT_EQ(0u, loaded.result);
    ASSERT_EQ(16, loaded.image->bitsPerChannel);
    // A 16-bit sample cannot exceed 65535, so a lower bound is enough.
    for (uint16_t sample : ImageSamples(loaded.image.get()))
        EXPECT_GE(sample, 65530);
}

TEST(PsdReader, DamagedAndUnsupportedDocumentsFailWithTheirCode) {
    // Starts from a document with a complete raster and applies a single change, so that the code
    // a case reports can be traced to that change.
    auto with = [](auto change) {
        Doc doc;
        doc.imageData = std::string(6, '\x10');
        change(doc);
        return Build(doc);
    };
    std::string badSignature = with([](Doc&) {});
    badSignature[3] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    // The cuts are counted from the layout. 26 header bytes and two length fields are 34, so 35
    // bytes keep one of the two resource bytes announced; 32 keep two of the three duotone bytes.
    // A resource with four data bytes takes 16, so cutting it to 14 loses half its data. Sections
    // that end early give ERR_PSD_TRUNCATED, but missing composite rows give ERROR_HANDLE_EOF. A
    // palette has to be exactly 768 bytes.
    const Case kCases[] = {
        {"signature", badSignature, ERR_PSD_FORMAT},
        {"version 3", with([](Doc& d) { d.version = 3; }), ERR_PSD_FORMAT},
        {"short header", "8BPS\x00\x01", ERR_PSD_FORMAT},
        {"width 0", with([](Doc& d) { d.width = 0; }), ERR_EMPTY_IMAGE},
        {"palette 767",
         with([](Doc& d) { d.mode = 2, d.channels = 1, d.colourData.assign(767, 0); }),
         ERR_PSD_PALETTE},
        {"palette 769",
         with([](Doc& d) { d.mode = 2, d.channels = 1, d.colourData.assign(769, 0); }),
         ERR_PSD_PALETTE},
        {"mode 5", with([](Doc& d) { d.mode = 5; }), ERR_UNSUPPORTED},
        {"cmyk 32", with([](Doc& d) { d.mode = 4, d.depth = 32, d.channels = 4; }),
         ERR_UNSUPPORTED},
        {"grey 4 bits", with([](Doc& d) { d.mode = 1, d.depth = 4; }), ERR_UNSUPPORTED},
        {"too few channels", with([](Doc& d) { d.channels = 2; }), ERR_UNSUPPORTED},
        {"compression 2", with([](Doc& d) { d.compression = 2; }), ERR_UNSUPPORTED},
        {"resource without 8BIM", with([](Doc& d) { d.resources = "8BIX" + std::string(8, '\0'); }),
         ERR_PSD_FORMAT},
        {"resource data past its section",
         with([](Doc& d) { d.resources = Resource(1000, "", "abcd").substr(0, 14); }),
         ERR_PSD_TRUNCATED},
        {"resolution shorter than 16",
         with([](Doc& d) { d.resources = Resource(1005, "", "12345678"); }), ERR_PSD_TRUNCATED},
        {"resources past the file",
         with([](Doc& d) { d.resources = std::string(2, 'x'); }).substr(0, 35), ERR_PSD_TRUNCATED},
        {"duotone data short",
         with([](Doc& d) { d.mode = 8, d.channels = 1, d.colourData = "abc"; }).substr(0, 32),
         ERR_PSD_TRUNCATED},
        // Sizes are refused before any plane is made for them.
        {"large document wider than an image",
         with([](Doc& d) { d.version = 2, d.width = 300000; }), ERR_BAD_IMAGE_SIZE},
        {"rows cut short", with([](Doc& d) { d.imageData.resize(3); }), ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, Load(c.bytes, PIXEL_ANY).result);
    }
}

// An RGB composite of 2 x 1 with a fourth channel, and layers: a usable one with its own
// transparency, one with an empty rectangle, one with too few channels, and a usable one
// stored with PackBits.
Doc LayeredDocument(int16_t storedCount, bool large = false) {
    // Several tests depend on the numbers chosen here: two of the four layers are usable, which
    // makes three pages with the composite, and the widths 2, 1 and 3 tell those pages apart.
    Doc doc;
    doc.version = large ? 2 : 1;
    doc.channels = 4;
    doc.compression = 1;
    // Composite: two rows of byte counts per channel ... one row here, four channels.
    ByteWriter composite(true);
    // Each packed row is a header byte and two samples, hence 3. The whole table comes before the
    // first row.
    for (int i = 0; i < 4; i++)
        large ? composite.U32(3) : composite.U16(3);
    composite.Append(PackRows(Samples8({1, 2, 3, 4, 5, 6, 7, 8}), 2));
    doc.imageData = composite.bytes;
    Layer usable;
    usable.top = 5, usable.left = 5, usable.bottom = 7, usable.right = 6; // 1 x 2
    // The ids are out of order on purpose: a reader that went by position would swap green and
    // blue.
    usable.channels = {{-1, Block(Samples8({90, 91}), 1, false)},
                       {0, Block(Samples8({10, 11}), 1, false)},
                       {2, Block(Samples8({30, 31}), 1, false)},
                       {1, Block(Samples8({20, 21}), 1, false)}};
    Layer empty = usable;
    // Width 0, though the channel blocks are still in the file and have to be passed over to reach
    // those of the later layers.
    empty.right = empty.left;
    Layer thin;
    thin.channels = {{0, Block(Samples8({1, 2}), 2, false)}};
    Layer packed;
    // Layers may start outside the canvas. The size comes from the differences: 0 - (-3) = 3 wide
    // and 0 - (-1) = 1 high.
    packed.top = -1, packed.left = -3, packed.bottom = 0, packed.right = 0; // 3 x 1
    packed.channels = {{0, Block(Samples8({40, 41, 42}), 3, true, large)},
                       {1, Block(Samples8({50, 51, 52}), 3, true, large)},
                       {2, Block(Samples8({60, 61, 62}), 3, true, large)}};
    doc.layerSection = LayerSection(storedCount, {usable, empty, thin, packed}, large);
    return doc;
}

TEST(PsdReader, UsableLayersBecomePagesAndTheCountSignGivesTheCompositeAlpha) {
    // The switch outlives a single load, so it is turned off again at the end;
    // PagesAreChosenAndCountedAsAsked expects it off.
    SetLoadAllPagesSwitch(1);
    for (bool large : {false, true}) {
        for (int16_t stored : {int16_t{4}, int16_t{-4}}) {
            SCOPED_TRACE(std::string(large ? "large " : "") + std::to_string(stored));
            Loaded loaded =
                Load(Build(LayeredDocument(stored, large)), PIXEL_RGB, 8, 1, LOADFLAG_ALL_PAGES);
            ASSERT_EQ(0u, loaded.result);
            CRasterImage* image = loaded.image.get();
            ASSERT_EQ(3, image->pageCount);
            // The composite's alpha is its first extra channel, only with a negative count.
            EXPECT_EQ(stored < 0, image->hasAlpha);
            // The planes are 1 2, 3 4, 5 6 and 7 8, so the first pixel is 5, 3, 1 in blue, green,
            // red order, with 7 as its alpha when the count is negative.
            const std::vector<uint16_t> composite =
                stored < 0 ? std::vector<uint16_t>{5, 3, 1, 7, 6, 4, 2, 8}
                           : std::vector<uint16_t>{5, 3, 1, 6, 4, 2};
            EXPECT_EQ(composite, ImageSamples(image));
            CRasterImage* layer = image->GetPage(1);
            // A further page may have been swapped out, so it must be brought back before its
            // samples are read.
            ASSERT_TRUE(layer != nullptr && layer->SwapIn());
            EXPECT_EQ(1, layer->width);
            EXPECT_EQ(2, layer->rowCount);
            EXPECT_EQ(1, layer->pageIndex);
            // Channels are found by id, the transparency mask (-1) as alpha.
            EXPECT_EQ(1, layer->hasAlpha);
            EXPECT_EQ((std::vector<uint16_t>{30, 20, 10, 90, 31, 21, 11, 91}), ImageSamples(layer));
            // The packed layer is the fourth in the file but page 2, since the two unusable layers
            // take no index.
            CRasterImage* packed = image->GetPage(2);
            ASSERT_TRUE(packed != nullptr && packed->SwapIn());
            // Alpha was asked for, but this layer has no channel with id -1.
            EXPECT_EQ(0, packed->hasAlpha);
            EXPECT_EQ((std::vector<uint16_t>{60, 50, 40, 61, 51, 41, 62, 52, 42}),
                      ImageSamples(packed));
        }
    }
    SetLoadAllPagesSwitch(0);
}

TEST(PsdReader, PagesAreChosenAndCountedAsAsked) {
    const std::string bytes = Build(LayeredDocument(4));
    Loaded counted = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(0u, counted.result);
    EXPECT_EQ(3, counted.image->pageCount);
    // Counting reads no pixels, so the image has no rows.
    EXPECT_EQ(0, counted.image->rowCount);

    // Without the switch, all pages only for a missing index.
    Loaded one = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_ALL_PAGES);
    ASSERT_EQ(0u, one.result);
    // LOADFLAG_ALL_PAGES has no effect by itself while the switch is off: only the composite is
    // loaded.
    EXPECT_EQ(nullptr, one.image->GetPage(1));
    // Load sets the page index to -1 for this flag, and that is enough to get all pages without
    // the switch.
    Loaded all = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_PAGES_IF_NO_INDEX);
    ASSERT_EQ(0u, all.result);
    EXPECT_NE(nullptr, all.image->GetPage(2));

    // Index 2 is the packed layer, 3 wide. Index 9 lies past the three pages, so the composite is
    // loaded, 2 wide, and pageIndex is set back to 0.
    for (int32_t index : {2, 9}) {
        auto page = NewImage(PIXEL_ANY);
        page->pageIndex = index;
        ASSERT_EQ(0u, LoadFromBytes(LoadPsdImage, bytes, page.get()));
        // A page out of range gives the composite.
        EXPECT_EQ(index == 2 ? 2 : 0, page->pageIndex);
        EXPECT_EQ(index == 2 ? 3 : 2, page->width);
    }

    // No layers: a count of 0, or an empty section.
    for (const std::string& section : {LayerSection(0, {}), std::string()}) {
        Doc doc;
        doc.imageData = std::string(6, '\x10');
        doc.layerSection = section;
        Loaded loaded = Load(Build(doc), PIXEL_ANY, 8, 0, LOADFLAG_COUNT_PAGES);
        EXPECT_EQ(0u, loaded.result);
        EXPECT_EQ(1, loaded.image->pageCount);
    }
}

TEST(PsdReader, DamagedLayerListLeavesTheComposite) {
    Doc doc = LayeredDocument(4);
    // A layer with no channels abandons the list.
    Doc noChannels = doc;
    // Has the default rectangle of 2 x 1 but no channels. The layer before it would be usable
    // alone, and the page count of 1 below shows that it is given up as well.
    Layer zero;
    noChannels.layerSection = LayerSection(2, {Layer{0,
                                                     0,
                                                     1,
                                                     2,
                                                     {{0, Block("ab", 2, false)},
                                                      {1, Block("cd", 2, false)},
                                                      {2, Block("ef", 2, false)}}},
                                               zero});
    // In the cut file the layer records start at byte 44 and take 62, 62 and 44 bytes for the
    // first three layers, so byte 200 falls inside the third record. Counting still succeeds,
    // although the composite's data is gone too.
    for (const std::string& bytes : {Build(noChannels), Build(doc).substr(0, 200)}) {
        Loaded loaded = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_COUNT_PAGES);
        EXPECT_EQ(0u, loaded.result);
        EXPECT_EQ(1, loaded.image->pageCount);
    }
}

// A layer whose blocks are deflated (compression 2, as ImageMagick writes layers by default) is
// not read, so it is no page: the count announces what the load delivers, and the layers after
// it move up. Only the blocks the page would read count: a deflated transparency mask keeps the
// layer a page when alpha is not asked.
TEST(PsdReader, LayersStoredInACompressionNotReadAreNoPages) {
    SetLoadAllPagesSwitch(1);
    // A compression word of 2 and two bytes that do not hold the rows, so a reader that took them
    // for pixels could not pass unnoticed.
    const std::string deflated = ByteWriter(true).U16(2).Text("\x78\x9c").bytes;
    const std::string raw = Block(Samples8({7, 8}), 2, false);
    struct Case {
        const char* name;
        std::vector<int16_t> deflatedIds;
        int32_t alpha;
        int32_t pages;
    };
    // The last two cases differ only in whether alpha is asked. Without alpha the mask is not
    // needed, so the layer stays a page and the count is 3: composite, this layer and the one
    // after it.
    const Case kCases[] = {
        {"every channel deflated", {-1, 0, 1, 2}, 0, 2},
        {"one colour channel deflated", {1}, 1, 2},
        {"transparency deflated, alpha asked", {-1}, 1, 2},
        {"transparency deflated, alpha not asked", {-1}, 0, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        for (int16_t id : {-1, 0, 1, 2}) {
            const bool isDeflated =
                std::find(c.deflatedIds.begin(), c.deflatedIds.end(), id) != c.deflatedIds.end();
            layer.channels.push_back({id, isDeflated ? deflated : raw});
        }
        // Its samples differ from those of the layer before it, so the last check can tell which
        // layer ended up on the last page.
        Layer after;
        after.channels = {{0, Block(Samples8({40, 41}), 2, false)},
                          {1, Block(Samples8({50, 51}), 2, false)},
                          {2, Block(Samples8({60, 61}), 2, false)}};
        Doc doc;
        doc.imageData = std::string(6, '\x10');
        doc.layerSection = LayerSection(2, {layer, after});
        const std::string bytes = Build(doc);
        // The count is asked with the same alpha as the load, because alpha decides whether a
        // deflated mask rules the layer out.
        Loaded counted = Load(bytes, PIXEL_RGB, 8, c.alpha, LOADFLAG_COUNT_PAGES);
        ASSERT_EQ(0u, counted.result);
        EXPECT_EQ(c.pages, counted.image->pageCount);
        Loaded all = Load(bytes, PIXEL_RGB, 8, c.alpha, LOADFLAG_ALL_PAGES);
        ASSERT_EQ(0u, all.result);
        // GetPages reports the pages beyond the first, so the composite is added when comparing.
        int32_t further = 0;
        all.image->GetPages(&further);
        EXPECT_EQ(c.pages, 1 + further);
        CRasterImage* last = all.image->GetPage(c.pages - 1);
        ASSERT_TRUE(last != nullptr && last->SwapIn());
        EXPECT_EQ((std::vector<uint16_t>{60, 50, 40, 61, 51, 41}), ImageSamples(last));
    }
    SetLoadAllPagesSwitch(0);
}

TEST(PsdReader, ResolutionComesFromResource1005) {
    Doc doc;
    doc.imageData = std::string(6, '\x10');
    // Without the resource the resolution stays 0, so the values checked further down must come
    // from the block.
    Loaded none = Load(Build(doc), PIXEL_ANY);
    ASSERT_EQ(0u, none.result);
    EXPECT_EQ(0, none.image->xResolution);
    // Another resource before it, names of odd and even length, and 5 bytes of padding after
    // the blocks, which the walk skips.
    doc.resources =
        Resource(1000, "ab", "xyz") +
        Resource(1005, "a", ByteWriter(true).U32(0x480000).U32(0).U32(0x960000).U32(0).bytes) +
        "\0\0\0\0\0";
    Loaded loaded = Load(Build(doc), PIXEL_ANY);
    ASSERT_EQ(0u, loaded.result);
    // The resolution is kept in the resource's 16.16 fixed-point form: 0x480000 is 72 and 0x960000
    // is 150.
    EXPECT_EQ(0x480000, loaded.image->xResolution);
    EXPECT_EQ(0x960000, loaded.image->yResolution);
    // 4 signature bytes, 2 for the id, 2 for the empty name, 4 for the length and 16 of data.
    EXPECT_EQ(Resolution(1, 2).size(), 28u);
}

struct Seen {
    std::vector<unsigned> ids;
    std::vector<std::string> names;
};

// Notes id and name in the Seen that callbackContext points to, then leaves the block to
// SkipPsdResource, so that its data is passed over and the walk can go on to the next one.
int RecordingHandler(unsigned id, const char* name, unsigned size, PsdReader* reader) {
    auto* seen = static_cast<Seen*>(reader->callbackContext);
    seen->ids.push_back(id);
    seen->names.push_back(name);
    return SkipPsdResource(id, name, size, reader);
}

TEST(PsdReader, ResourceWalkHandsEveryBlockToTheCallersHandler) {
    const std::string blocks =
        Resource(1005, "", std::string(16, '\1')) + Resource(1036, "thumb", "12345") + "\0\0\0";
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(blocks.data()), static_cast<int64_t>(blocks.size()),
                  GENERIC_READ, 0);
    Seen seen;
    // Fields not set below start at zero. The data of resource 1005 is all ones bytes, so a
    // built-in handler running by mistake would leave a resolution other than 0.
    PsdReader reader{};
    reader.stream = &stream;
    reader.fileLength = stream.GetLength64();
    reader.resourcesOffset = 0;
    reader.resourcesLength = static_cast<uint32_t>(blocks.size());
    reader.resourceHandler = RecordingHandler;
    reader.callbackContext = &seen;
    ASSERT_EQ(1, ReadPsdImageResources(&reader));
    EXPECT_EQ((std::vector<unsigned>{1005, 1036}), seen.ids);
    EXPECT_EQ((std::vector<std::string>{"", "thumb"}), seen.names);
    // The caller's handler replaces the built-in ones.
    EXPECT_EQ(0, reader.xResolution);
    // The walk must end exactly at the end of the section, where the reading of the next one would
    // begin.
    EXPECT_EQ(static_cast<int64_t>(blocks.size()), stream.Tell());
    FreePsdReader(&reader);
}

TEST(PsdReader, UnpackBitsRowStopsAtTheRowsEnd) {
    // A run of 5 for a row of 3: the next row starts at the following header byte.
    const std::string packed = "\xFC\x07\x01\x08\x09";
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(packed.data()), static_cast<int64_t>(packed.size()),
                  GENERIC_READ, 0);
    // 0xFC is -4 as a signed byte and repeats the next byte 5 times. The row takes three of the
    // sevens and the other two are dropped, not carried over. The second call then starts at 0x01,
    // which announces the two literals 8 and 9.
    uint8_t row[3];
    ASSERT_EQ(0u, UnpackBitsRow(row, 3, &stream));
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 7}), std::vector<uint8_t>(row, row + 3));
    uint8_t next[2];
    ASSERT_EQ(0u, UnpackBitsRow(next, 2, &stream));
    EXPECT_EQ((std::vector<uint8_t>{8, 9}), std::vector<uint8_t>(next, next + 2));
    // 128 is no operation; data ending inside a row is the end-of-data error.
    const std::string cut = "\x80\x02\x01";
    CMemoryByteStream short_;
    short_.Attach(const_cast<char*>(cut.data()), static_cast<int64_t>(cut.size()), GENERIC_READ, 0);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_HANDLE_EOF), UnpackBitsRow(row, 3, &short_));
    // A row of no bytes succeeds even at the end of the data, as nothing has to be read for it.
    EXPECT_EQ(0u, UnpackBitsRow(row, 0, &short_));
}

TEST(PsdReader, ExpandBitsToRgbTakesTheLeadingBitsOfAPartialByte) {
    // 0xA0 is 1010 0000 in bits, so the first three pixels are set, clear, set. Nine pixels take
    // 27 bytes of output, and the returned pointer stands just past them.
    const uint8_t bits[2] = {0xA0, 0x80};
    uint8_t out[30] = {};
    EXPECT_EQ(out + 27, ExpandBitsToRgb(out, bits, 9, nullptr));
    EXPECT_EQ(255, out[0]);
    EXPECT_EQ(0, out[3]);
    EXPECT_EQ(255, out[6]);
    EXPECT_EQ(255, out[24]); // the ninth pixel, from the second byte's leading bit
    // RGBQUAD holds blue, green, red, and the output has the same order. The first bit is set and
    // takes entry 1, the second is clear and takes entry 0.
    const RGBQUAD palette[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    ExpandBitsToRgb(out, bits, 2, palette);
    EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 1, 2, 3}), std::vector<uint8_t>(out, out + 6));
}

TEST(PsdReader, CancellingEndsTheLoadWithCancelledAndKeepsWholePages) {
    SetLoadAllPagesSwitch(1);
    const std::string bytes = Build(LayeredDocument(4));
    // Steps of page 0 (2 x 1, three planes): three channel rows, one converted row. Page 1
    // (1 x 2, alpha not asked): six channel rows, then two converted rows.
    struct Case {
        const char* name;
        int32_t cancelAt;
    };
    // Steps count from 1. Page 0 takes steps 1 to 4, the last being its conversion; page 1 reads
    // in steps 5 to 10 and converts in 11 and 12. Changing the sizes in LayeredDocument moves
    // these numbers.
    const Case kCases[] = {
        {"reading page 0", 2},
        {"converting page 0", 4},
        {"reading page 1", 6},
        {"converting page 1", 11},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedProgress progress;
        progress.cancelAtStep = c.cancelAt;
        Loaded loaded = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_ALL_PAGES, &progress);
        EXPECT_EQ(ERR_CANCELLED, loaded.result);
        int32_t pages = 0;
        loaded.image->GetPages(&pages);
        // In each case the cancel comes before page 1 is complete, so no further page may have
        // been attached to the image.
        EXPECT_EQ(0, pages);
        // Progress is begun once for the whole load, with a total of 4 + 8 + 4 = 16 steps, not
        // once per page.
        ASSERT_EQ(1u, progress.begins.size());
        // Rows times (three planes + conversion) over the three pages.
        EXPECT_EQ(1 * 4 + 2 * 4 + 1 * 4, progress.begins[0]);
    }
    ScriptedProgress quiet;
    // A nonzero answer to the begin call turns off the step reports but does not stop the load.
    quiet.beginAnswer = 1;
    Loaded loaded = Load(bytes, PIXEL_ANY, 8, 0, LOADFLAG_ALL_PAGES, &quiet);
    EXPECT_EQ(0u, loaded.result);
    EXPECT_TRUE(quiet.steps.empty());
    SetLoadAllPagesSwitch(0);
}

} // namespace psd_reader_test
} // namespace
