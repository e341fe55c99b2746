// The JPEG codec's own contract: request fields, resolution, refused layouts and conversions,
// damaged and hostile files, stream failures, progress and cancel.
#include "formats/jpeg/JpegCodec.h"
#include "core/ErrorCodes.h"
#include "core/ImageMemory.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegLibrary.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"
#include "tests/formats/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace jpeg_codec_test {

// Saves through a memory stream, as the thumbnail cache does; the bytes, or "" with the code in
// *result.
std::string SaveToBytes(CRasterImage* image, const JpegSaveOptions* options,
                        uint32_t* result = nullptr, CProgressSink* progress = nullptr) {
    // When Open fails, *result is not written, so callers preset it to a value that their own
    // check rejects.
    CMemoryByteStream stream;
    if (!stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        return "";
    uint32_t code = SaveJpegImage(&stream, image, options, progress);
    if (result != nullptr)
        *result = code;
    // A failed save gives "" even if bytes were written. A test that wants the file in spite of an
    // error code has to save through a stream of its own.
    if (code != 0)
        return "";
    return MemoryContents(stream);
}

uint32_t LoadFromBytes(const std::string& bytes, CRasterImage* image,
                       CProgressSink* progress = nullptr) {
    // The cast is there for Attach's parameter type; the stream is attached for reading. `bytes`
    // has to outlive the load.
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    return LoadJpegImage(image, &stream, progress);
}

std::string SmallJpeg(int32_t pixelFormat, int32_t width = 16, int32_t height = 8,
                      int32_t progressive = 0) {
    // Anything but grey and RGB counts as four channels, which the tests use for CMYK.
    int32_t channels = pixelFormat == PIXEL_GREY ? 1 : pixelFormat == PIXEL_RGB ? 3 : 4;
    auto image = ImageFromPixels(pixelFormat, width, height,
                                 MakeTestPicture(width, height, channels).pixels);
    // The first member is the metadata mask, 0 to write none, and the last asks for a progressive
    // file. An image that could not be made gives "", like a failed save.
    JpegSaveOptions options = {0, 90, progressive};
    return image != nullptr ? SaveToBytes(image.get(), &options) : "";
}

struct Segment {
    uint8_t marker;
    size_t offset; // of the FF byte
    size_t size;   // marker, length field and payload
};

// The marker segments from SOI up to and including the first SOS.
std::vector<Segment> HeaderSegments(const std::string& jpeg) {
    std::vector<Segment> segments;
    // Skips the two bytes of SOI, which has no length field.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        uint8_t marker = uint8_t(jpeg[at + 1]);
        // The length field counts itself but not the marker, hence the 2 added: an APP0 with
        // length 16 takes 18 bytes. The shifts go through uint8_t because a plain char may be
        // negative.
        size_t size = 2 + (uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]));
        segments.push_back({marker, at, size});
        // Entropy-coded data follows the SOS segment and has no length field, so the walk cannot
        // go further.
        if (marker == 0xDA)
            break;
        at += size;
    }
    return segments;
}

size_t OffsetOf(const std::string& jpeg, uint8_t marker) {
    for (const Segment& segment : HeaderSegments(jpeg))
        if (segment.marker == marker)
            return segment.offset;
    // The failure is recorded but the test goes on. No segment starts at 0, since SOI is there, so
    // 0 cannot be mistaken for a find.
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

TEST(JpegCodec, RegistryRowLoadsAndCountsPagesWithoutDecoding) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_JPEG);
    ASSERT_NE(entry.Load, nullptr);
    ASSERT_NE(entry.Save, nullptr);
    std::string jpeg = SmallJpeg(PIXEL_RGB);

    // The page fields are preset to values the loader must replace, so a codec that leaves them
    // alone is caught.
    auto counted = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    counted->pageCount = 0;
    counted->pageIndex = 3;
    CMemoryByteStream stream;
    stream.Attach(jpeg.data(), static_cast<int64_t>(jpeg.size()), GENERIC_READ, 0);
    EXPECT_EQ(entry.Load(counted.get(), &stream, nullptr), 0u);
    EXPECT_EQ(counted->pageCount, 1);
    EXPECT_EQ(counted->pageIndex, 0);
    EXPECT_EQ(counted->created, 0);
    // Counting must not consume input: a JPEG is one page whatever it holds, so the stream stays
    // at its start.
    EXPECT_EQ(stream.Tell(), 0);

    auto image = NewImage(PIXEL_ANY);
    // These requests cannot be met by an 8-bit file without alpha. The loader has to write back
    // what it delivers and not fail.
    image->pageIndex = 2;
    image->bitsPerChannel = 16; // asked for, but the file has 8 bits
    image->hasAlpha = 1;
    ASSERT_EQ(stream.Seek(0, 0), 1);
    ASSERT_EQ(entry.Load(image.get(), &stream, nullptr), 0u);
    EXPECT_EQ(image->pageIndex, 0);
    EXPECT_EQ(image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(image->bitsPerChannel, 8);
    EXPECT_EQ(image->hasAlpha, 0);
    EXPECT_EQ(image->sourceBitsPerPixel, 24);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->rowCount, 8);
}

TEST(JpegCodec, ResolutionComesFromTheJfifDensity) {
    struct Case {
        uint8_t unit;
        uint32_t x, y;
        int32_t expectedX, expectedY;
    };
    // Resolutions are 16.16 fixed point, so 96 dpi is 96 << 16. The largest whole value is 32767
    // dpi; 40000 << 16 would pass the int32_t range and has to end at 0x7FFFFFFF. Where the
    // density gives no usable unit, 72 dpi is expected.
    const Case cases[] = {
        {0, 1, 1, 72 << 16, 72 << 16},     // an aspect ratio only
        {0, 3, 2, 72 << 16, 72 << 16},     //
        {1, 96, 150, 96 << 16, 150 << 16}, // dots per inch
        {2, 118, 39, 300 << 16, 99 << 16}, // per centimetre: round(299.72), round(99.06)
        {3, 300, 300, 72 << 16, 72 << 16}, // an unknown unit
        // No negative resolution from a density beyond what 16.16 can hold.
        {1, 40000, 1, 0x7FFFFFFF, 1 << 16},
    };
    std::string jpeg = SmallJpeg(PIXEL_GREY);
    size_t app0 = OffsetOf(jpeg, 0xE0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " " << c.x << "x" << c.y);
        // Counted from the FF byte, APP0 has the marker and length in 4 bytes, "JFIF" with its
        // zero in 5 and the version in 2, so the unit is at 11 and the two densities at 12 and 14.
        // Each round overwrites all three fields, so one copy of the file serves all cases.
        jpeg[app0 + 11] = char(c.unit);
        PatchBe16(jpeg, app0 + 12, c.x);
        PatchBe16(jpeg, app0 + 14, c.y);
        auto image = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(jpeg, image.get()), 0u);
        EXPECT_EQ(image->xResolution, c.expectedX);
        EXPECT_EQ(image->yResolution, c.expectedY);
    }
}

TEST(JpegCodec, SavedDensityIsTheResolutionRoundedToWholeDotsPerInch) {
    struct Case {
        double dpi;
        uint32_t density;
    };
    // The value is rounded by adding half of 65536: 300.5 becomes exactly 301 after the shift,
    // 300.4 stays at 300. A resolution of zero is written as density 0.
    const Case cases[] = {{300.4, 300}, {300.5, 301}, {72, 72}, {0, 0}};
    auto image = ImageFromPixels(PIXEL_GREY, 8, 8, std::string(64, '\x80'));
    ASSERT_NE(image, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        image->xResolution = static_cast<int32_t>(c.dpi * 65536);
        // The vertical value is twice the horizontal one, so that swapped fields would be noticed
        // where the resolution is not zero.
        image->yResolution = static_cast<int32_t>(c.dpi * 2 * 65536);
        std::string jpeg = SaveToBytes(image.get(), nullptr);
        size_t app0 = OffsetOf(jpeg, 0xE0);
        // Stops before the fixed offsets are read if the save failed and returned "".
        ASSERT_GT(jpeg.size(), app0 + 16);
        EXPECT_EQ(jpeg[app0 + 11], 1); // dots per inch
        EXPECT_EQ(uint8_t(jpeg[app0 + 12]) << 8 | uint8_t(jpeg[app0 + 13]), c.density);
        EXPECT_EQ(uint8_t(jpeg[app0 + 14]) << 8 | uint8_t(jpeg[app0 + 15]),
                  static_cast<uint32_t>((static_cast<int64_t>(image->yResolution) + 0x8000) >> 16));
    }
}

TEST(JpegCodec, LayoutsTheWriterCannotHoldLeaveTheStreamUntouched) {
    struct Case {
        const char* name;
        int32_t pixelFormat;
        int32_t bits;
        int32_t alpha;
    };
    const Case cases[] = {
        {"16-bit RGB", PIXEL_RGB, 16, 0},
        {"RGB with alpha", PIXEL_RGB, 8, 1},
        {"grey with alpha", PIXEL_GREY, 8, 1},
        {"16-bit grey", PIXEL_GREY, 16, 0},
        {"palette", PIXEL_PALETTE, 8, 0},
        {"bilevel", PIXEL_BILEVEL, 1, 0},
        {"Lab", PIXEL_LAB, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(c.pixelFormat);
        image->bitsPerChannel = c.bits;
        image->hasAlpha = c.alpha;
        // The pixel memory is made for real, so the refusal has to come from the layout and not
        // from an image that does not exist.
        ASSERT_TRUE(image->Create(8, 8));
        CMemoryByteStream stream;
        ASSERT_TRUE(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(SaveJpegImage(&stream, image.get(), nullptr, nullptr), ERR_UNSUPPORTED);
        // Length and position both 0 mean that the refusal comes before SOI is written, so a
        // caller's stream is not left with half a header.
        EXPECT_EQ(stream.GetLength64(), 0);
        EXPECT_EQ(stream.Tell(), 0);
    }
}

TEST(JpegCodec, ModelsTheFileCannotGiveAreRefusedBeforeAnyRow) {
    struct Case {
        const char* name;
        int32_t filePixelFormat;
        int32_t request;
    };
    // These pairs need a colour conversion that the decoder does not offer. A file saved from RGB
    // holds YCbCr, which explains the names of the rows.
    const Case cases[] = {
        {"grey from CMYK", PIXEL_CMYK, PIXEL_GREY},
        {"CMYK from YCbCr", PIXEL_RGB, PIXEL_CMYK},
        {"CMYK from grey", PIXEL_GREY, PIXEL_CMYK},
        {"palette from YCbCr", PIXEL_RGB, PIXEL_PALETTE},
        {"bilevel from grey", PIXEL_GREY, PIXEL_BILEVEL},
        {"Lab from CMYK", PIXEL_CMYK, PIXEL_LAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(c.request);
        EXPECT_EQ(LoadFromBytes(SmallJpeg(c.filePixelFormat), image.get()), ERR_JPEG_CONVERSION);
        // The answer is known from the header, so no pixel memory may have been made by then.
        EXPECT_EQ(image->created, 0);
    }
}

TEST(JpegCodec, DamagedAndHostileFilesGiveTheirCodes) {
    const std::string base = SmallJpeg(PIXEL_GREY);
    const size_t sof = OffsetOf(base, 0xC0);
    const size_t dqt = OffsetOf(base, 0xDB);
    const size_t dht = OffsetOf(base, 0xC4);
    const size_t sos = OffsetOf(base, 0xDA);
    const std::string soi = "\xFF\xD8";
    // Overwrites in place and never inserts, so later offsets and the segment lengths stay as they
    // were.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string copy = base;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    auto sized = [&](uint32_t height, uint32_t width) {
        std::string copy = base;
        // In a frame header the precision byte is at 4 from the FF, the height at 5 and the width
        // at 7, height first.
        PatchBe16(copy, sof + 5, height);
        PatchBe16(copy, sof + 7, width);
        return copy;
    };
    auto without = [&](size_t at) {
        std::string copy = base;
        // The offsets come from `base`, and one segment at most starts at `at`, so erasing from
        // the copy during the walk does not shift anything still to be found.
        for (const Segment& segment : HeaderSegments(base))
            if (segment.offset == at)
                copy.erase(at, segment.size);
        return copy;
    };
    std::string noMarkers = RandomBytes(300, 3);
    // Without an FF byte the search for the next marker runs to the end of the input, so end of
    // data is the expected error.
    std::replace(noMarkers.begin(), noMarkers.end(), '\xFF', '\x7F');

    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected;
    };
    // The size rows meet two limits: 30001 and 40000 are refused by the codec's image size, while
    // 65535 is past libjpeg's own 65500 and fails there first. A table length of 1 is impossible
    // because the field itself takes 2 bytes. With the quantisation table moved to slot 1, the
    // component still names slot 0. Byte strings with a zero inside are given their length, as a
    // plain literal ends at its first zero.
    const Case cases[] = {
        {"no bytes", "", ERR_JPEG_INPUT_EMPTY},
        {"another format", "GIF89a\x10\x00\x10\x00", ERR_JPEG_NO_SOI},
        {"SOI alone", soi, ERR_JPEG_INPUT_EOF},
        {"cut inside a table", base.substr(0, dqt + 20), ERR_JPEG_INPUT_EOF},
        {"cut before the scan", base.substr(0, sos), ERR_JPEG_INPUT_EOF},
        {"segment longer than the file", soi + "\xFF\xE1\xFF\xFF" + std::string(40, 'x'),
         ERR_JPEG_INPUT_EOF},
        {"table length below 2", soi + std::string("\xFF\xDB\x00\x01", 4) + base.substr(2),
         ERR_JPEG_BAD_LENGTH},
        {"garbage in place of markers", soi + noMarkers, ERR_JPEG_INPUT_EOF},
        {"width 0", sized(8, 0), ERR_JPEG_EMPTY_IMAGE},
        {"height 0", sized(0, 16), ERR_JPEG_EMPTY_IMAGE},
        {"width 30001", sized(8, 30001), ERR_BAD_IMAGE_SIZE},
        {"height 40000", sized(40000, 16), ERR_BAD_IMAGE_SIZE},
        {"height beyond the library's limit", sized(65535, 16), ERR_JPEG_IMAGE_TOO_BIG},
        {"second SOI", soi + base, ERR_JPEG_SOI_DUPLICATE},
        {"reserved marker", soi + std::string("\xFF\x02\x00\x04\x00\x00", 6) + base.substr(2),
         ERR_JPEG_UNKNOWN_MARKER},
        {"scan before the frame", without(sof), ERR_JPEG_SOS_NO_SOF},
        {"tables only", base.substr(0, sof) + "\xFF\xD9", ERR_JPEG_NO_IMAGE},
        {"12-bit samples", patched(sof + 4, "\x0C"), ERR_JPEG_BAD_PRECISION},
        {"lossless frame", patched(sof + 1, "\xC3"), ERR_JPEG_SOF_UNSUPPORTED},
        {"two frames", base.substr(0, sos) + base.substr(sof, sos - sof) + base.substr(sos),
         ERR_JPEG_SOF_DUPLICATE},
        {"Huffman table index 5", patched(dht + 4, "\x05"), ERR_JPEG_DHT_INDEX},
        {"quantisation table never defined", patched(dqt + 4, "\x01"), ERR_JPEG_NO_QUANT_TABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, so that nothing left by one failure can affect the next.
        auto image = NewImage(PIXEL_ANY);
        EXPECT_EQ(LoadFromBytes(c.bytes, image.get()), c.expected);
    }
}

// Puts the override back to 0 on leaving the test, including the early return of a failed ASSERT,
// so that tests run later in the same process do not see this one's memory figure.
struct AvailableMemoryBack {
    ~AvailableMemoryBack() { SetAvailableMemoryOverride(0); }
};

TEST(JpegCodec, WholeImageBuffersBeyondTheMemoryCapFailWithoutBeingMade) {
    // A progressive file keeps every coefficient: 30000 x 30000 pixels with half-size colour
    // components would take 2.7 GB, more than half of 4 GiB free.
    SetAvailableMemoryOverride(4ull << 30);
    AvailableMemoryBack back;
    // Made at 16 x 16 and enlarged by patching the SOF2 header, so the test itself needs no such
    // picture. The cost is 3750 * 3750 blocks of brightness and 2 * 1875 * 1875 of colour, about
    // 21.1 million, at 64 coefficients of 2 bytes each.
    std::string jpeg = SmallJpeg(PIXEL_RGB, 16, 16, 1);
    size_t sof = OffsetOf(jpeg, 0xC2);
    PatchBe16(jpeg, sof + 5, 30000);
    PatchBe16(jpeg, sof + 7, 30000);
    // Bytes enough behind it for the first scan's bit of each of its 21 million blocks, so
    // that the data could hold the picture and the memory cap is what refuses it.
    jpeg += std::string(3 << 20, '\0');
    auto image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(jpeg, image.get()), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(image->created, 0);
}

TEST(JpegCodec, TheMemoryCapFollowsTheMemoryFree) {
    // 2000 x 2000 progressive with half-size colour components: 12 MB of coefficients, read
    // whole whatever the scale.
    const std::string jpeg = SmallJpeg(PIXEL_RGB, 2000, 2000, 1);
    ASSERT_FALSE(jpeg.empty());
    AvailableMemoryBack back;
    struct Case {
        uint64_t free;
        int32_t fit; // a reduced load's box side; 0 for the whole picture
        bool loads;
    } cases[] = {
        {4ull << 20, 0, false},
        {4ull << 20, 100, false},
        {1ull << 30, 0, true},
        {1ull << 30, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.free << " bytes free, fit " << c.fit);
        SetAvailableMemoryOverride(c.free);
        auto image = NewImage(PIXEL_ANY);
        image->fitWidth = c.fit;
        image->fitHeight = c.fit;
        EXPECT_EQ(LoadFromBytes(jpeg, image.get()),
                  c.loads ? 0u : static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(image->created, c.loads ? 1 : 0);
    }
}

TEST(JpegCodec, AFileOfEndlessScansIsRefused) {
    std::string jpeg = SmallJpeg(PIXEL_GREY, 16, 16, 1);
    // The last scan of the file, from its SOS to the end marker, said over and over.
    size_t lastScan = jpeg.rfind(std::string("\xFF\xDA", 2));
    ASSERT_NE(lastScan, std::string::npos);
    // The final two bytes are the end marker; they are cut off here and put back once, behind the
    // repeated scans.
    std::string scan = jpeg.substr(lastScan, jpeg.size() - 2 - lastScan);
    std::string endless = jpeg.substr(0, jpeg.size() - 2);
    // These come on top of the scans the file already has, so the total is sure to pass the limit.
    // The repeated data is well formed on its own; it is the number of scans that has to be
    // refused.
    for (int i = 0; i < JPEG_MAX_SCANS; ++i)
        endless += scan;
    endless += "\xFF\xD9";
    auto image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(endless, image.get()), ERR_JPEG_BAD_PROGRESSION);
}

// A memory stream that hands out its data a few bytes at a time, as a file stream with a tiny
// buffer would, and fails with a code of its own once it has handed out failAt bytes.
class TricklingStream : public CMemoryByteStream {
public:
    // The bytes have to outlive the stream; the tests pass a named string for that reason.
    TricklingStream(const std::string& bytes, int64_t failAt, uint32_t failure)
        : m_failAt(failAt), m_failure(failure) {
        Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
               0);
    }
    int64_t GetBufferedBytes() override {
        // The base class has the whole block at hand, so its count is cut to what has been handed
        // out. After a skip beyond m_end the difference is negative and counts as nothing
        // buffered.
        return std::max<int64_t>(0,
                                 std::min(CMemoryByteStream::GetBufferedBytes(), m_end - Tell()));
    }
    int Fill(uint32_t count) override {
        error = 0;
        // The failure is tested before the end of data, and m_end is never moved past m_failAt.
        // The bytes in front of the failure point are therefore delivered first, and the error
        // comes with the next request.
        if (m_end >= m_failAt) {
            error = m_failure;
            return 0;
        }
        if (m_end >= length) {
            error = ERROR_HANDLE_EOF;
            return 0;
        }
        // Grows by what was asked but at least 37 bytes, counted from the end of the unread data:
        // at position 10 with 27 bytes left, a request for 1 byte moves the end from 37 to 74.
        // Small requests thus still split headers and code words at odd places.
        m_end = std::min({Tell() + GetBufferedBytes() + std::max<int64_t>(count, 37), m_failAt,
                          static_cast<int64_t>(length)});
        return 1;
    }

private:
    // Stream position up to which data has been handed out.
    int64_t m_end = 0;
    int64_t m_failAt;
    uint32_t m_failure;
};

TEST(JpegCodec, ReadsInSmallPiecesAndReportsTheStreamsOwnFailure) {
    std::string jpeg = SmallJpeg(PIXEL_RGB, 97, 61, 1) + "trailing bytes";
    // The text behind the file is 14 bytes long. It lets the last check tell the end of the JPEG
    // from the end of the stream.
    const size_t jpegBytes = jpeg.size() - 14;
    auto whole = NewImage(PIXEL_ANY);
    ASSERT_EQ(LoadFromBytes(jpeg, whole.get()), 0u);
    const std::string expected = PnmOrderPixels(whole.get());

    struct Case {
        const char* name;
        int64_t failAt;
        uint32_t expected;
    };
    // INT64_MAX is never reached, so that row tests the small pieces alone. Byte 100 is still
    // among the header segments, and 300 bytes before the end is within the scans.
    const Case cases[] = {
        {"no failure", INT64_MAX, 0},
        {"failure in the headers", 100, ERROR_IO_DEVICE},
        {"failure in the image data", static_cast<int64_t>(jpegBytes) - 300, ERROR_IO_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingStream stream(jpeg, c.failAt, ERROR_IO_DEVICE);
        auto image = NewImage(PIXEL_ANY);
        EXPECT_EQ(LoadJpegImage(image.get(), &stream, nullptr), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(PnmOrderPixels(image.get()), expected);
            // The stream is left right behind the end marker.
            EXPECT_EQ(stream.Tell(), static_cast<int64_t>(jpegBytes));
        }
    }
}

// A memory stream whose buffer write-outs start failing after a number of them.
class FailingWriteStream : public CMemoryByteStream {
public:
    explicit FailingWriteStream(int32_t flushesAllowed) : m_flushesAllowed(flushesAllowed) {
        (void)Open(nullptr, GENERIC_READ | GENERIC_WRITE); // memory: the writes below show it
    }
    int Flush() override {
        // The count is compared before it is lowered, so exactly flushesAllowed calls go through:
        // with 2, the third one fails.
        if (m_flushesAllowed-- <= 0) {
            error = ERROR_DISK_FULL;
            return 0;
        }
        return CMemoryByteStream::Flush();
    }

private:
    int32_t m_flushesAllowed;
};

TEST(JpegCodec, WritesThroughManyBufferFlushesAndReportsTheStreamsOwnFailure) {
    // Odd sides leave partly filled blocks at the right and bottom edges.
    PnmImage picture = MakeTestPicture(301, 211, 3);
    picture.pixels = RandomBytes(picture.pixels.size(), 11); // noise compresses badly
    auto image = ImageFromPixels(PIXEL_RGB, picture.width, picture.height, picture.pixels);
    ASSERT_NE(image, nullptr);
    JpegSaveOptions options = {0, 95, 0};

    // Written in one piece into a block that never fills, the bytes are the reference.
    CMemoryByteStream oneBlock(64 << 20);
    ASSERT_TRUE(oneBlock.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    ASSERT_EQ(SaveJpegImage(&oneBlock, image.get(), &options, nullptr), 0u);
    std::string reference = MemoryContents(oneBlock);
    // Guards the failing case below: if the output shrank to fit in a few buffers, two allowed
    // flushes might be enough and the error would never occur.
    ASSERT_GT(reference.size(), 5u * STREAM_BUFFER_UNIT) << "the fixture needs several flushes";

    FailingWriteStream roomy(1000);
    ASSERT_EQ(SaveJpegImage(&roomy, image.get(), &options, nullptr), 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files.
    EXPECT_TRUE(MemoryContents(roomy) == reference);
    std::string saved = reference;

    // The disk-full code set by the stream has to come out of the save unchanged, and not as a
    // general JPEG error.
    FailingWriteStream full(2);
    EXPECT_EQ(SaveJpegImage(&full, image.get(), &options, nullptr), ERROR_DISK_FULL);

    CMemoryByteStream readOnly;
    // Attached for reading with length 0: the refusal has to come from the access mode.
    readOnly.Attach(saved.data(), 0, GENERIC_READ, 0);
    EXPECT_EQ(SaveJpegImage(&readOnly, image.get(), &options, nullptr), ERROR_ACCESS_DENIED);
}

// Something like a photograph: broad gradients, a few hard edges and a fine grain.
std::string PhotographLikeJpeg(int32_t width, int32_t height) {
    const std::string grain = RandomBytes(static_cast<size_t>(width) * height, 11);
    std::string pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The grain adds 0 to 7 to all three colours of a pixel alike, so it is mainly a
            // change of brightness.
            const int speck = static_cast<uint8_t>(grain[static_cast<size_t>(y) * width + x]) & 7;
            // Cuts the picture into 5 columns and 4 rows of fields and raises the red of those
            // whose indices add up to a multiple of 3, which makes the hard edges.
            const bool block = (x * 5 / width + y * 4 / height) % 3 == 0;
            // The sums stay within a byte: red reaches 199 + 7 + 40 = 246, green 179 + 7 and blue
            // 119 + 60 + 7, both 186. A wrap would put in edges that are not meant.
            pixels += static_cast<char>(x * 200 / width + speck + (block ? 40 : 0));
            pixels += static_cast<char>(y * 180 / height + speck);
            pixels += static_cast<char>((x + y) * 120 / (width + height) + 60 + speck);
        }
    }
    auto image = ImageFromPixels(PIXEL_RGB, width, height, pixels);
    JpegSaveOptions options = {0, 85, 0};
    return image != nullptr ? SaveToBytes(image.get(), &options) : "";
}

// Averages of factor x factor squares of a width x height RGB picture (both sides multiples of
// factor).
std::string BoxAverage(const std::string& pixels, int32_t width, int32_t height, int32_t factor) {
    std::string result;
    for (int32_t y = 0; y < height / factor; ++y)
        for (int32_t x = 0; x < width / factor; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // Pixels are packed without row padding, three bytes each, as PnmOrderPixels
                // delivers them.
                int32_t sum = 0;
                for (int32_t dy = 0; dy < factor; ++dy)
                    for (int32_t dx = 0; dx < factor; ++dx)
                        sum += static_cast<uint8_t>(
                            pixels[(static_cast<size_t>(y * factor + dy) * width + x * factor +
                                    dx) *
                                       3 +
                                   c]);
                // Adding half the divisor rounds to nearest: with factor 2, values 10, 11, 11 and
                // 11 give (43 + 2) / 4 = 11.
                result += static_cast<char>((sum + factor * factor / 2) / (factor * factor));
            }
    return result;
}

double Psnr(const std::string& a, const std::string& b) {
    // Both strings have to be of one length, since the loop runs over the first and indexes the
    // second; the caller checks the dimensions beforehand.
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(static_cast<uint8_t>(a[i])) - double(static_cast<uint8_t>(b[i]));
        squares += d * d;
    }
    // Equal pictures would divide by zero, so they get 99, well above the limit used below.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
}

TEST(JpegCodec, ReducedLoadsDeliverTheSmallestEighthThatCoversTheFit) {
    struct Case {
        const char* name;
        int32_t fitWidth, fitHeight;
        int32_t width, height; // delivered
    };
    // 643 x 419: no side fills whole blocks, so the sizes show libjpeg's rounding up.
    const Case cases[] = {
        {"no fit: the full size", 0, 0, 643, 419},
        {"a box larger than the image", 2000, 2000, 643, 419},
        {"just above a half", 322, 210, 643, 419},
        {"a half", 321, 209, 322, 210},
        {"a quarter", 160, 105, 161, 105},
        {"an eighth", 80, 52, 81, 53},
        {"far below an eighth", 1, 1, 81, 53},
        {"a wide box: the height decides", 1000, 104, 161, 105},
        {"a tall box: the width decides", 80, 1000, 81, 53},
    };
    const std::string jpeg = PhotographLikeJpeg(643, 419);
    ASSERT_FALSE(jpeg.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(PIXEL_RGB);
        // The box has to be set before the load, which picks its scale from it; 0 asks for no
        // reduction.
        image->fitWidth = c.fitWidth;
        image->fitHeight = c.fitHeight;
        ASSERT_EQ(LoadFromBytes(jpeg, image.get()), 0u);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->rowCount, c.height);
    }
}

TEST(JpegCodec, ReducedLoadsMatchTheFullDecodeShrunkByAreaAverages) {
    // Both sides divide by 8 at each factor used, so the reduced sizes are exact and BoxAverage
    // drops no edge pixels.
    constexpr int32_t kWidth = 960, kHeight = 640;
    const std::string jpeg = PhotographLikeJpeg(kWidth, kHeight);
    auto full = NewImage(PIXEL_RGB);
    ASSERT_EQ(LoadFromBytes(jpeg, full.get()), 0u);
    const std::string fullPixels = PnmOrderPixels(full.get());
    for (int32_t factor : {2, 4, 8}) {
        SCOPED_TRACE(factor);
        auto reduced = NewImage(PIXEL_RGB);
        reduced->fitWidth = kWidth / factor;
        reduced->fitHeight = kHeight / factor;
        ASSERT_EQ(LoadFromBytes(jpeg, reduced.get()), 0u);
        // Sizes have to match before the pixels are compared, as Psnr relies on strings of equal
        // length.
        ASSERT_EQ(reduced->width, kWidth / factor);
        ASSERT_EQ(reduced->rowCount, kHeight / factor);
        // 40 dB means a mean square error of 255 * 255 / 10000 = 6.5, or about 2.5 levels. A
        // shifted or wrongly scaled picture falls below that at its hard edges.
        EXPECT_GE(
            Psnr(PnmOrderPixels(reduced.get()), BoxAverage(fullPixels, kWidth, kHeight, factor)),
            40.0);
    }
}

TEST(JpegCodec, ProgressCountsRowsAndABeginOfOneMeansNoSteps) {
    auto image = ImageFromPixels(PIXEL_RGB, 40, 23, MakeTestPicture(40, 23, 3).pixels);
    ASSERT_NE(image, nullptr);
    // The sink's answer to the begin call: 0 asks for steps, 1 asks for none, but the work must be
    // done in both cases.
    for (int32_t beginAnswer : {0, 1}) {
        SCOPED_TRACE(beginAnswer);
        RecordingSink saving(-1, beginAnswer);
        // Preset to a failure, so that a stream that never opened cannot pass as a successful
        // save.
        uint32_t result = 1;
        std::string jpeg = SaveToBytes(image.get(), nullptr, &result, &saving);
        ASSERT_EQ(result, 0u);
        RecordingSink loading(-1, beginAnswer);
        auto loaded = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(jpeg, loaded.get(), &loading), 0u);
        for (const RecordingSink* sink : {&saving, &loading}) {
            EXPECT_EQ(sink->begins, 1);
            EXPECT_EQ(sink->total, 23);
            EXPECT_EQ(sink->steps, beginAnswer == 0 ? 23 : 0);
            // A position of -1 is the sink's start value and shows that no step came in.
            EXPECT_EQ(sink->lastPosition, beginAnswer == 0 ? 23 : -1);
            EXPECT_EQ(sink->ends, 0); // the owner of the sink ends it
        }
    }
}

// Keeps the window of every image small while it lives, so that a load spans several windows.
struct SmallWindows {
    explicit SmallWindows(uint64_t bytes) { SetAvailableMemoryOverride(bytes); }
    ~SmallWindows() { SetAvailableMemoryOverride(0); }
};

TEST(JpegCodec, CancelStopsQuietlyAndLeavesNoStaleRows) {
    const int32_t width = 64, height = 200;
    auto source =
        ImageFromPixels(PIXEL_GREY, width, height, MakeTestPicture(width, height, 1).pixels);
    ASSERT_NE(source, nullptr);
    std::string jpeg = SaveToBytes(source.get(), nullptr);
    auto whole = NewImage(PIXEL_ANY);
    ASSERT_EQ(LoadFromBytes(jpeg, whole.get()), 0u);
    const std::string expected = PnmOrderPixels(whole.get());

    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        // SmallJpeg uses other options than the default save, so the progressive file gets a
        // reference decode of its own below.
        std::string file = progressive ? SmallJpeg(PIXEL_GREY, width, height, 1) : jpeg;
        std::string reference = expected;
        if (progressive) {
            auto full = NewImage(PIXEL_ANY);
            ASSERT_EQ(LoadFromBytes(file, full.get()), 0u);
            reference = PnmOrderPixels(full.get());
        }
        // A progressive file's scans are also stepped (at 0) while libjpeg decodes them
        // before the first row: the cancel comes that many steps later.
        RecordingSink counting;
        auto counted = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(file, counted.get(), &counting), 0u);
        // The extra steps are what the counting load made beyond one per row. With none, as when a
        // file steps its 200 rows alone, the cancel comes at step 131.
        const int32_t cancelAt = 131 + (counting.steps - height);
        // Three image copies of memory give windows of three tenths of the rows; the cancel
        // falls inside the third window, after rows of the second have passed through it.
        SmallWindows windows(3ull * width * height);
        RecordingSink cancelling(cancelAt);
        auto image = NewImage(PIXEL_ANY);
        EXPECT_EQ(LoadFromBytes(file, image.get(), &cancelling), ERR_CANCELLED);
        EXPECT_EQ(cancelling.steps, cancelAt);
        // A row steps with the rows done.
        const int32_t rows = cancelling.lastPosition;
        // The cancelling step reports 131 rows done, so rows 0 to 130 must hold the picture and
        // the remaining 69 must be zero.
        EXPECT_EQ(rows, 131);
        std::string pixels = PnmOrderPixels(image.get());
        ASSERT_EQ(pixels.size(), reference.size());
        EXPECT_EQ(pixels.substr(0, rows * width), reference.substr(0, rows * width));
        EXPECT_EQ(pixels.substr(rows * width), std::string((height - rows) * width, '\0'));
    }

    // An image held whole in memory is made in a block kept from an earlier image, which is
    // not zeroed first: the row padding and the rows a cancel leaves are zeroed, not the
    // earlier image's. Rows of 1022 RGB pixels end in two padding bytes, where the earlier
    // image's rows of 1024 lie across them.
    {
        // A row of 1022 * 3 = 3066 bytes is padded to 3068. The earlier image's rows are 3072
        // bytes long, so its pixels cover those padding places in the shared block.
        const int32_t w = 1022, h = 768; // rows past the arena's block size
        auto encode = [&](int32_t width) {
            auto picture =
                ImageFromPixels(PIXEL_RGB, width, h, MakeTestPicture(width, h, 3).pixels);
            return picture != nullptr ? SaveToBytes(picture.get(), nullptr) : std::string();
        };
        const std::string wider = encode(w + 2), jpeg = encode(w);
        ASSERT_FALSE(wider.empty() || jpeg.empty());
        auto whole = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(jpeg, whole.get()), 0u);
        const std::string full = PnmOrderPixels(whole.get());
        // Gives its memory back before the measured part begins.
        whole.reset();
        for (const int32_t cancelAt : {-1, 100}) {
            SCOPED_TRACE(cancelAt < 0 ? "whole load" : "cancelled load");
            auto earlier = NewImage(PIXEL_ANY);
            ASSERT_EQ(LoadFromBytes(wider, earlier.get()), 0u);
            // The block has to be free again before the next load can take it. The old pixels stay
            // in it, which is what the checks below look for.
            earlier.reset();
            ImageMemoryStatus before, after;
            GetImageMemoryStatus(&before);
            RecordingSink sink(cancelAt);
            auto image = NewImage(PIXEL_ANY);
            EXPECT_EQ(LoadFromBytes(jpeg, image.get(), &sink),
                      cancelAt < 0 ? 0u : uint32_t(ERR_CANCELLED));
            GetImageMemoryStatus(&after);
            // Proves that a kept block really was used; with fresh zeroed memory the padding and
            // tail checks would pass without testing anything.
            EXPECT_GT(after.reuses, before.reuses);
            // A window as high as the image means that it is held whole in memory, the case meant
            // here.
            ASSERT_EQ(image->windowCapacity, h);
            ASSERT_EQ(image->rowBytes, w * 3 + 2);
            for (int32_t y = 0; y < h; ++y) {
                // Rows are locked one by one to reach the raw bytes, because the packed pixels
                // compared below leave out the padding.
                int32_t count = 1;
                const uint8_t* row = image->LockRows(y, &count, ROWLOCK_LOAD)[0];
                ASSERT_TRUE(row[w * 3] == 0 && row[w * 3 + 1] == 0) << "padding of row " << y;
            }
            // The file is baseline, so its steps count rows and a cancel at step 100 leaves
            // exactly 100 of them.
            const int32_t kept = cancelAt < 0 ? h : cancelAt;
            const std::string pixels = PnmOrderPixels(image.get());
            ASSERT_EQ(pixels.size(), full.size());
            EXPECT_TRUE(pixels.substr(0, kept * w * 3) == full.substr(0, kept * w * 3));
            EXPECT_TRUE(pixels.substr(kept * w * 3) == std::string((h - kept) * w * 3, '\0'));
        }
    }

    RecordingSink cancelling(5);
    // Preset to success, so the check fails if the save never runs.
    uint32_t result = 0;
    SaveToBytes(source.get(), nullptr, &result, &cancelling);
    EXPECT_EQ(result, ERR_CANCELLED);
    EXPECT_EQ(cancelling.steps, 5);
}

// Zero-initialised; frees what it holds.
struct OwnedRecord {
    // The tests lend the address of this record to an image, which must have let go of it before
    // the destructor runs.
    MetadataRecord record = {};
    ~OwnedRecord() { FreeMetadata(&record); }
};

uint8_t* HeapCopy(const std::string& bytes) {
    // The caller owns the block. FillRecord passes it to the record, where it is released with the
    // rest.
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Exif with a Make tag, an XMP packet of the given size and a short IPTC block (the record
// version and a keyword), as asked.
void FillRecord(MetadataRecord* record, uint32_t parts, size_t xmpBytes = 200) {
    if (parts & META_TAGS) {
        record->tags = CreateTagTable();
        // The count of 4 includes the zero behind "Cam", as TIFF ASCII fields require. A failed
        // ASSERT leaves only this helper.
        ASSERT_EQ(SetTagValue(AddMetadataTag(record->tags, 271, 1), FIELD_ASCII, 4, "Cam"), 0u);
    }
    if (parts & META_XMP) {
        std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        // Spaces behind the packet bring it to the wanted size, so the tests can hit a segment's
        // limit to the byte. A size below the packet's own length would cut it.
        packet.resize(xmpBytes, ' ');
        record->xmp = HeapCopy(packet);
        record->xmpLength = static_cast<uint32_t>(packet.size());
    }
    if (parts & META_IPTC) {
        // Two datasets, each 1C, record, number and a two-byte length before its value: 2:00 with
        // the value 4 in 7 bytes and 2:25 with "sea" in 8. The length 15 is given because of the
        // zeros inside.
        const std::string block("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x19\x00\x03sea", 15);
        record->iptc = HeapCopy(block);
        record->iptcLength = static_cast<uint32_t>(block.size());
    }
    // Set last and to exactly what was asked, so the record never claims a part it lacks.
    record->partsPresent = parts;
}

// The header segments by name: APP0, Exif, XMP, Photoshop, other APPn, then "frame" for the
// first segment that is not an application segment.
std::vector<std::string> SegmentNames(const std::string& jpeg) {
    std::vector<std::string> names;
    for (const Segment& segment : HeaderSegments(jpeg)) {
        // The signature begins behind the marker and length, 4 bytes in. Fourteen bytes are enough
        // for the longest one compared here; a shorter payload just fails to match.
        std::string payload = jpeg.substr(segment.offset + 4, 14);
        if (segment.marker == 0xE0)
            names.push_back("APP0");
        else if (segment.marker == 0xE1 && payload.compare(0, 6, std::string("Exif\0\0", 6)) == 0)
            names.push_back("Exif");
        else if (segment.marker == 0xE1 && payload.compare(0, 14, "http://ns.adob") == 0)
            names.push_back("XMP");
        else if (segment.marker == 0xED &&
                 payload.compare(0, 14, std::string("Photoshop 3.0\0", 14)) == 0)
            names.push_back("Photoshop");
        else if (segment.marker >= 0xE0 && segment.marker <= 0xEF)
            names.push_back("APP" + std::to_string(segment.marker - 0xE0));
        else {
            // Stops at the first table or frame segment, so metadata written behind it would be
            // missing from the list.
            names.push_back("frame");
            break;
        }
    }
    return names;
}

TEST(JpegCodec, MetadataSegmentsFollowTheMaskAndWhatTheRecordHolds) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        bool lendRecord;
        uint32_t parts;
        size_t xmpBytes;
        uint32_t mask;
        Names expected;
        uint32_t result;
    };
    const uint32_t all = META_TAGS | META_XMP | META_IPTC;
    // A segment's length field holds at most 65535, counting its own 2 bytes, and the XMP
    // signature with its zero takes 29. That leaves 65535 - 2 - 29 = 65504 bytes for the packet,
    // the limit the last two rows lie on either side of.
    const Case cases[] = {
        {"everything",
         true,
         all,
         200,
         0xFFFFFFFF,
         {"APP0", "Exif", "XMP", "Photoshop", "frame"},
         0},
        {"the record holds only XMP", true, META_XMP, 200, 7, {"APP0", "XMP", "frame"}, 0},
        {"the mask asks only for XMP", true, all, 200, META_XMP, {"APP0", "XMP", "frame"}, 0},
        {"Exif and IPTC asked",
         true,
         all,
         200,
         META_TAGS | META_IPTC,
         {"APP0", "Exif", "Photoshop", "frame"},
         0},
        {"no mask", true, all, 200, 0, {"APP0", "frame"}, 0},
        {"no record", false, 0, 0, 7, {"APP0", "frame"}, 0},
        {"XMP at the segment limit",
         true,
         all,
         65504,
         7,
         {"APP0", "Exif", "XMP", "Photoshop", "frame"},
         0},
        // Too long for a segment: left out, the rest written, its code reported at the end.
        {"XMP one byte too long",
         true,
         all,
         65505,
         7,
         {"APP0", "Exif", "Photoshop", "frame"},
         ERR_JPEG_BAD_LENGTH},
    };
    auto image = ImageFromPixels(PIXEL_RGB, 20, 10, MakeTestPicture(20, 10, 3).pixels);
    ASSERT_NE(image, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRecord lent;
        FillRecord(&lent.record, c.parts, c.xmpBytes);
        image->metadata = c.lendRecord ? &lent.record : nullptr;
        JpegSaveOptions options = {c.mask, 75, 0};
        // Saved through a stream held here because SaveToBytes drops the bytes on an error code,
        // and the last case needs both the code and the file.
        CMemoryByteStream stream;
        ASSERT_TRUE(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(SaveJpegImage(&stream, image.get(), &options, nullptr), c.result);
        // The image outlives the record, which is freed at the end of this round, so the pointer
        // is taken back here.
        image->metadata = nullptr;
        std::string jpeg = MemoryContents(stream);
        EXPECT_EQ(SegmentNames(jpeg), c.expected);
        auto reloaded = NewImage(PIXEL_ANY);
        // Proves that the file is complete in each case, including the one whose save reported an
        // error.
        EXPECT_EQ(LoadFromBytes(jpeg, reloaded.get()), 0u);
    }
}

} // namespace jpeg_codec_test
} // namespace
