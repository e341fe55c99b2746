// Hand-built Photoshop brush files: the flat lists of versions 1 and 2 and the sampled section
// of version 6, raw and PackBits rows, brushes too tall for one run of rows, and the brushes
// that are listed but cannot be shown.
#include "formats/psd/AbrReader.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/PsdTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace abr_reader_test {

using codectest::LoadFromBytes;
using codectest::ScriptedProgress;
using psdtest::ByteWriter;
using psdtest::ImageSamples;

// The one description a test brush has: Tail turns it into file bytes and BrushSamples into the
// samples a load must give, so both sides of a comparison come from the same numbers. The defaults
// give rows 1 2 3 and 4 5 6.
struct Brush {
    int32_t width = 3, height = 2;
    int depth = 8;
    bool packBits = false;
    uint8_t first = 1; // samples count up from here
};

// Must stay in step with the formula in Tail: sample i here is first + y * width + x there, cut to
// a byte in both.
std::vector<uint16_t> BrushSamples(const Brush& b) {
    std::vector<uint16_t> samples;
    for (int32_t i = 0; i < b.width * b.height; i++)
        samples.push_back(static_cast<uint8_t>(b.first + i));
    return samples;
}

// Long bounds, depth, then the image data.
std::string Tail(const Brush& b) {
    ByteWriter w(true);
    // The bounds start at 10 and 20 instead of zero, so a reader gets the right size only by
    // subtracting. They take 16 bytes, the depth 2 and the compression flag 1, so the image data
    // starts 19 bytes in. A depth of 16 changes only the depth field; samples are still written as
    // single bytes.
    w.U32(10).U32(20).U32(10 + b.height).U32(20 + b.width).U16(b.depth).U8(b.packBits ? 1 : 0);
    // PackBits data opens with the packed length of each row, ahead of all the rows. A row is one
    // control byte and its literal samples, so width 4 gives a count of 5.
    if (b.packBits)
        for (int32_t y = 0; y < b.height; y++)
            w.U16(b.width + 1);
    for (int32_t y = 0; y < b.height; y++) {
        // A control byte n from 0 to 127 means n + 1 literal bytes follow, so width 4 writes 3.
        // This holds only for widths up to 128.
        if (b.packBits)
            w.U8(b.width - 1);
        for (int32_t x = 0; x < b.width; x++)
            w.U8(static_cast<uint8_t>(b.first + y * b.width + x));
    }
    return w.bytes;
}

// Fifteen bytes come before the tail, which puts the compression byte at offset 33 of the brush
// data. The refusal test patches that byte by position, so a change of layout here must be carried
// over there.
std::string SampledV1(const Brush& b) {
    return ByteWriter(true).U32(0).U16(25).U8(1).U16(0).U16(0).U16(0).U16(0).Append(Tail(b)).bytes;
}

// The name is stored as a count of 16-bit units, then the units, with no terminator; an empty name
// is just a zero count. With "ab" the name ends at 14, the tail starts at 23 and the compression
// byte is at 41, so the 41-byte cut in the refusal test stops right after the depth.
std::string SampledV2(const Brush& b, const std::u16string& name = u"ab") {
    ByteWriter w(true);
    w.U32(0).U16(25).U32(static_cast<uint32_t>(name.size()));
    for (char16_t c : name)
        w.U16(c);
    return w.U8(1).Fill(8).Append(Tail(b)).bytes;
}

// Used as an entry of type 1, which has no bounds or samples. Between two sampled brushes it must
// give no page; in a file of its own kind it is counted but cannot be loaded.
std::string Computed() {
    return ByteWriter(true).U32(0).U16(25).U16(30).U16(100).U16(0).U16(100).bytes;
}

// Each entry carries its type and byte size, so a reader can step over a type it does not show,
// such as the type 3 entry in the version 1 case.
std::string Flat(int version, const std::vector<std::pair<int, std::string>>& brushes) {
    ByteWriter w(true);
    w.U16(version).U16(static_cast<uint32_t>(brushes.size()));
    for (const auto& [type, data] : brushes)
        w.U16(type).U32(static_cast<uint32_t>(data.size())).Append(data);
    return w.bytes;
}

// One brush of a version 6 section: its length, the identifier, the header, padding to 4.
std::string V6Brush(const std::string& body) {
    ByteWriter inner(true);
    inner.U8(0x83).U8(0x01); // identifier length 131 in two bytes
    inner.Fill(131, 'i');
    inner.Append(body);
    ByteWriter w(true);
    // The length covers the identifier and the body but not the padding, so a reader must round it
    // up to reach the next brush.
    w.U32(static_cast<uint32_t>(inner.Size())).Append(inner.bytes);
    // The outer remainder keeps an aligned brush from gaining four bytes. The wide brush under
    // sub-version 2 is 421 bytes and gets 3; one of 168 bytes gets none.
    w.Fill((4 - inner.Size() % 4) % 4);
    return w.bytes;
}

std::string V6Header1(const Brush& b) {
    return ByteWriter(true).Fill(8).U16(0).Append(Tail(b)).bytes;
}
std::string V6Header2(const Brush& b) {
    return ByteWriter(true).Fill(264).Append(Tail(b)).bytes;
}

// Unlike the flat list, no brush count is written: the brushes can only be found by going from
// length to length.
std::string Section(int subVersion, const std::vector<std::string>& brushes) {
    std::string all;
    for (const std::string& b : brushes)
        all += b;
    return ByteWriter(true)
        .U16(6)
        .U16(subVersion)
        .Text("8BIMsamp")
        .U32(static_cast<uint32_t>(all.size() + 4))
        .Append(all)
        .bytes;
}

struct Loaded {
    ImagePtr image;
    uint32_t result;
};

Loaded Load(const std::string& bytes, int32_t format, int32_t flags = LOADFLAG_PAGES_IF_NO_INDEX,
            CProgressSink* progress = nullptr) {
    Loaded loaded{NewImage(format, 0, flags), 0};
    // An index of -1 goes with the flag that asks for all pages; other loads, such as the counting
    // one, use page 0.
    loaded.image->pageIndex = (flags & LOADFLAG_PAGES_IF_NO_INDEX) ? -1 : 0;
    loaded.result = LoadFromBytes(LoadAbrImage, bytes, loaded.image.get(), progress);
    return loaded;
}

TEST(AbrReader, SampledBrushesOfEveryVersionLoadOnePerPage) {
    const Brush raw;
    Brush packed;
    packed.packBits = true;
    packed.width = 4;
    packed.first = 50;
    Brush wide;
    wide.width = 5;
    wide.height = 1;
    wide.first = 100;
    // A sub-version 1 brush with fewer than 28 bytes after its identifier is skipped.
    const std::string tooShort = V6Brush(std::string(27, 'x'));
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Brush> pages;
    };
    const Case kCases[] = {
        {"version 1",
         Flat(1, {{2, SampledV1(raw)}, {3, "other"}, {2, SampledV1(packed)}}),
         {raw, packed}},
        {"version 2",
         Flat(2, {{2, SampledV2(packed)}, {1, Computed()}, {2, SampledV2(wide, u"")}}),
         {packed, wide}},
        {"version 6.1",
         Section(1, {V6Brush(V6Header1(raw)), tooShort, V6Brush(V6Header1(packed))}),
         {raw, packed}},
        {"version 6.2",
         Section(2, {V6Brush(V6Header2(wide)), V6Brush(V6Header2(packed))}),
         {wide, packed}},
    };
    for (const Case& c : kCases) {
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
            SCOPED_TRACE(std::string(c.name) + (format == PIXEL_RGB ? " rgb" : ""));
            ScriptedProgress progress;
            Loaded loaded = Load(c.bytes, format, LOADFLAG_PAGES_IF_NO_INDEX, &progress);
            ASSERT_EQ(0u, loaded.result);
            ASSERT_EQ(static_cast<int32_t>(c.pages.size()), loaded.image->pageCount);
            int32_t rows = 0;
            for (size_t i = 0; i < c.pages.size(); i++) {
                CRasterImage* page = loaded.image->GetPage(static_cast<int32_t>(i));
                // Pages after the first are swapped in before their samples are read.
                ASSERT_TRUE(page != nullptr && (i == 0 || page->SwapIn()));
                EXPECT_EQ(static_cast<int32_t>(i), page->pageIndex);
                EXPECT_EQ(format == PIXEL_RGB ? PIXEL_RGB : PIXEL_GREY, page->pixelFormat);
                EXPECT_EQ(8, page->bitsPerChannel);
                EXPECT_EQ(0, page->hasAlpha);
                EXPECT_EQ(c.pages[i].width, page->width);
                std::vector<uint16_t> expected;
                // An RGB page repeats each grey value in its three channels, so samples 1 2 become
                // 1 1 1 2 2 2.
                for (uint16_t v : BrushSamples(c.pages[i]))
                    expected.insert(expected.end(), format == PIXEL_RGB ? 3 : 1, v);
                EXPECT_EQ(expected, ImageSamples(page));
                rows += c.pages[i].height;
            }
            // Progress is begun once for the whole file with the rows of all pages together, then
            // stepped once per row: version 6.2 has 1 + 2 = 3.
            EXPECT_EQ(std::vector<int32_t>{rows}, progress.begins);
            EXPECT_EQ(static_cast<size_t>(rows), progress.steps.size());
        }
    }
}

TEST(AbrReader, BrushesThatCannotBeShownAreCountedOrRefused) {
    Brush deep;
    deep.depth = 16;
    Brush odd;
    std::string unknownCompression = Flat(1, {{2, SampledV1(odd)}});
    // The offset adds the 4-byte file header, the entry's type and size, and 33 bytes of brush
    // data: 15 before the tail, 16 of bounds and 2 of depth.
    unknownCompression[2 + 2 + 2 + 4 + 33] = 2; // the compression byte
    // A version 2 brush whose size leaves no image data after the name and header.
    const std::string noData = Flat(2, {{2, SampledV2(odd).substr(0, 10 + 4 + 27)}});
    struct Case {
        const char* name;
        std::string bytes;
        int32_t pages; // listed; -1 when the open fails
        // For a file that opens, this is the result of loading it, since counting must succeed;
        // with pages at -1 it is the result of the counting call itself.
        uint32_t result;
    };
    const Case kCases[] = {
        {"computed only", Flat(1, {{1, Computed()}, {1, Computed()}}), 2, ERR_UNSUPPORTED},
        {"16-bit brush", Flat(1, {{2, SampledV1(deep)}}), 1, ERR_UNSUPPORTED},
        {"compression 2", unknownCompression, 1, ERR_UNSUPPORTED},
        {"version 2 without data", noData, -1, ERR_UNSUPPORTED},
        {"version 3", ByteWriter(true).U16(3).U16(0).bytes, -1, ERR_UNSUPPORTED},
        {"version 6 without its section",
         ByteWriter(true).U16(6).U16(1).Text("8BIMpatt").U32(0).bytes, -1, ERR_UNSUPPORTED},
        {"version 6 without room for a brush", Section(2, {V6Brush(V6Header2(odd)).substr(0, 200)}),
         -1, ERR_UNSUPPORTED},
        {"brush wider than an image",
         Flat(1, {{2, ByteWriter(true)
                          .U32(0)
                          .U16(0)
                          .U8(0)
                          .Fill(8)
                          .U32(0)
                          .U32(0)
                          .U32(1)
                          .U32(40000)
                          .U16(8)
                          .U8(0)
                          .bytes}}),
         1, ERR_BAD_IMAGE_SIZE},
        {"empty", "", -1, ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Counting and loading are checked apart, because a brush can be listed and still fail to
        // load.
        Loaded counted = Load(c.bytes, PIXEL_ANY, LOADFLAG_COUNT_PAGES);
        if (c.pages < 0) {
            EXPECT_EQ(c.result, counted.result);
            continue;
        }
        EXPECT_EQ(0u, counted.result);
        EXPECT_EQ(c.pages, counted.image->pageCount);
        EXPECT_EQ(c.result, Load(c.bytes, PIXEL_ANY).result);
    }
    // A brush whose rows its data could not hold is refused before an image of its size is made.
    const std::string liar = Flat(1, {{2, ByteWriter(true)
                                              .U32(0)
                                              .U16(0)
                                              .U8(0)
                                              .Fill(8)
                                              .U32(0)
                                              .U32(0)
                                              .U32(30000)
                                              .U32(30000)
                                              .U16(8)
                                              .U8(0)
                                              .Fill(16, 0x81)
                                              .bytes}});
    // The bounds ask for 900 million samples, while only 16 bytes follow the header.
    Loaded refused = Load(liar, PIXEL_ANY);
    EXPECT_EQ(ERROR_HANDLE_EOF, refused.result);
    EXPECT_EQ(0, refused.image->width);
    // A brush that fails after a whole page leaves that page loaded.
    Brush good;
    Loaded partial = Load(Flat(1, {{2, SampledV1(good)}, {1, Computed()}}), PIXEL_ANY);
    EXPECT_EQ(0u, partial.result);
    EXPECT_EQ(nullptr, partial.image->GetPage(1));
}

TEST(AbrReader, BrushTallerThanOneRunReadsANewCompressionWord) {
    // 20000 rows of 1 pixel: 16384 raw rows, then a word 1, 3616 counts and PackBits rows.
    ByteWriter data(true);
    data.U32(0).U16(0).U8(0).Fill(8).U32(0).U32(0).U32(20000).U32(1).U16(8).U8(0);
    for (int32_t y = 0; y < 16384; y++)
        data.U8(y & 0x7F);
    // The first run's compression is the single byte ending the header, but the second run's is a
    // 16-bit word.
    data.U16(1);
    for (int32_t y = 16384; y < 20000; y++)
        data.U16(2);
    // Control byte 0 means one literal sample. The high bit sets these rows apart from the raw
    // ones, which stay below 128.
    for (int32_t y = 16384; y < 20000; y++)
        data.U8(0).U8(0x80 | (y & 0x7F));
    Loaded loaded = Load(Flat(1, {{2, data.bytes}}), PIXEL_ANY);
    ASSERT_EQ(0u, loaded.result);
    ASSERT_EQ(20000, loaded.image->rowCount);
    const std::vector<uint16_t> samples = ImageSamples(loaded.image.get());
    // The first and last row of each run: 0 and 127 from the raw one, 128 and 159 from the packed
    // one.
    for (int32_t y : {0, 16383, 16384, 19999})
        EXPECT_EQ(y < 16384 ? (y & 0x7F) : (0x80 | (y & 0x7F)), samples[y]) << y;
}

} // namespace abr_reader_test
} // namespace
