// Pages put together from hand-made frames: the DIB's pixels for each kind of frame, and every
// bad size or order refused before or while the data comes, with nothing made.
#include "platform/sane/ScanPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace scan_page_test {

// Describes scanned frames as plain values and feeds them to CScanPage through BeginFrame, AddData
// and EndFrame, then asks Complete and MakeDib for the outcome. ParametersOf turns a Frame into
// what a scanner would announce, while the data is sent separately and may be too short or too
// long on purpose. DibRgb reads a finished DIB back into plain colour bytes, so one expected
// string serves all three bit depths. Each case gets a fresh page, because a page that has failed
// takes no further frames.
struct Frame {
    SANE_Frame format;
    int depth;
    int width;
    int lines;     // -1: unknown
    int lineBytes; // 0: just enough
    std::string data;
    bool last = true;
};

SANE_Parameters ParametersOf(const Frame& f) {
    // A single-colour pass carries one sample per pixel, as grey does; only a full colour frame
    // has three.
    const int channels = f.format == SANE_FRAME_RGB ? 3 : 1;
    SANE_Parameters p = {};
    p.format = f.format;
    p.last_frame = f.last ? SANE_TRUE : SANE_FALSE;
    p.depth = f.depth;
    p.pixels_per_line = f.width;
    p.lines = f.lines;
    // Rounds up to whole bytes: 3 pixels of 1 bit give (3 + 7) / 8 = 1. Since 0 asks for this sum,
    // a line length of zero cannot be expressed, and the case without pixels gives 1 itself.
    p.bytes_per_line = f.lineBytes != 0 ? f.lineBytes : (f.width * channels * f.depth + 7) / 8;
    return p;
}

// The DIB's pixels top-down as "rgb" bytes, and its bits per pixel.
std::string DibRgb(HGLOBAL dib, int* bits) {
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    // Copied out, so the header can be read without regard to the block's alignment.
    std::memcpy(&header, bytes, sizeof header);
    *bits = header.biBitCount;
    const auto* palette = reinterpret_cast<const RGBQUAD*>(bytes + sizeof header);
    // The pixels start behind a palette of 4 bytes an entry. The count is taken literally, so a
    // DIB with a palette has to state it and not leave biClrUsed at 0.
    const uint8_t* rows = bytes + sizeof header + 4 * header.biClrUsed;
    // DIB rows fill whole groups of 4 bytes: 2 pixels of 24 bits are 48 bits, and (48 + 31) / 32 *
    // 4 gives 8 bytes, two of them padding.
    const int stride = (header.biWidth * header.biBitCount + 31) / 32 * 4;
    std::string rgb;
    // The rows are stored bottom-up, so the walk starts at the last one to give the top line
    // first. A negative height would yield no pixels at all.
    for (int y = header.biHeight - 1; y >= 0; --y) {
        const uint8_t* row = rows + y * stride;
        for (int x = 0; x < header.biWidth; ++x) {
            // A 24-bit pixel is stored blue, green, red, the order of RGBQUAD's own fields. In a
            // 1-bit row the leftmost pixel is the highest bit, so x = 0 shifts by 7.
            RGBQUAD c;
            if (header.biBitCount == 24)
                c = RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
            else if (header.biBitCount == 8)
                c = palette[row[x]];
            else
                c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
            rgb += static_cast<char>(c.rgbRed);
            rgb += static_cast<char>(c.rgbGreen);
            rgb += static_cast<char>(c.rgbBlue);
        }
    }
    GlobalUnlock(dib);
    return rgb;
}

// A grey pixel has equal red, green and blue, so every level is written three times.
std::string Grey(std::initializer_list<int> levels) {
    std::string rgb;
    for (int level : levels)
        rgb += std::string(3, static_cast<char>(level));
    return rgb;
}

// Copies the two bytes of each value in the machine's own order, the order in which SANE delivers
// 16-bit samples.
std::string Le16(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        const uint16_t value = static_cast<uint16_t>(v);
        bytes.append(reinterpret_cast<const char*>(&value), 2);
    }
    return bytes;
}

TEST(ScanPage, FramesBecomeADibOfOneEightOrTwentyFourBits) {
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        int bits;
        std::string rgb; // top-down
    };
    // In the padded case 0xEE fills the third byte of each line and must not show up. For 1 bit,
    // 0xA0 begins 101 and gives black, white, black. From 16 bits, 65535 becomes 255, 32896
    // becomes 128 and 257 becomes 1. Strings that could hold a zero byte state their length, or
    // they would end at it.
    const Case cases[] = {
        {"grey 8, padded lines",
         {{SANE_FRAME_GRAY, 8, 2, 2, 3, std::string("\x10\x20\xEE\x30\x40\xEE", 6)}},
         8,
         Grey({0x10, 0x20, 0x30, 0x40})},
        {"grey 1: a set bit is black",
         {{SANE_FRAME_GRAY, 1, 3, 2, 0, std::string("\xA0\x40", 2)}},
         1,
         Grey({0, 255, 0, 255, 0, 255})},
        {"grey 16 rounds to 8 bits",
         {{SANE_FRAME_GRAY, 16, 2, 1, 0, Le16({65535, 32896})}},
         8,
         Grey({255, 128})},
        {"colour 8",
         {{SANE_FRAME_RGB, 8, 2, 1, 0, std::string("\x01\x02\x03\x04\x05\x06", 6)}},
         24,
         std::string("\x01\x02\x03\x04\x05\x06", 6)},
        {"colour 16",
         {{SANE_FRAME_RGB, 16, 1, 1, 0, Le16({0, 257, 65535})}},
         24,
         std::string("\x00\x01\xFF", 3)},
        {"three passes in any order",
         {{SANE_FRAME_GREEN, 8, 2, 1, 0, "\x21\x22", false},
          {SANE_FRAME_BLUE, 8, 2, 1, 0, "\x31\x32", false},
          {SANE_FRAME_RED, 8, 2, 1, 0, "\x11\x12", true}},
         24,
         "\x11\x21\x31\x12\x22\x32"},
        {"a height that grows as lines come",
         {{SANE_FRAME_GRAY, 8, 1, -1, 0, "\x05\x06\x07"}},
         8,
         Grey({5, 6, 7})},
        {"three passes of unknown height",
         {{SANE_FRAME_RED, 8, 1, -1, 0, "\x01\x02", false},
          {SANE_FRAME_GREEN, 8, 1, -1, 0, "\x03\x04", false},
          {SANE_FRAME_BLUE, 8, 1, -1, 0, "\x05\x06", true}},
         24,
         "\x01\x03\x05\x02\x04\x06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScanPage page;
        for (const Frame& frame : c.frames) {
            ASSERT_TRUE(page.BeginFrame(ParametersOf(frame)));
            // In two pieces, as reads come.
            const size_t half = frame.data.size() / 2;
            // The cut need not fall between lines or even samples: the 6 bytes of "colour 16"
            // split 3 and 3, in the middle of the second sample.
            ASSERT_TRUE(page.AddData(reinterpret_cast<const uint8_t*>(frame.data.data()), half));
            ASSERT_TRUE(page.AddData(reinterpret_cast<const uint8_t*>(frame.data.data()) + half,
                                     frame.data.size() - half));
            ASSERT_TRUE(page.EndFrame());
        }
        ASSERT_TRUE(page.Complete());
        HGLOBAL dib = page.MakeDib();
        ASSERT_NE(dib, nullptr);
        int bits = 0;
        EXPECT_EQ(DibRgb(dib, &bits), c.rgb);
        EXPECT_EQ(bits, c.bits);
        // The DIB belongs to the caller, so the test frees it.
        GlobalFree(dib);
    }
}

TEST(ScanPage, BadParametersAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* what;
        std::vector<Frame> before; // frames that went well
        Frame bad;
    };
    // Sizes sit just past a limit where there is one: 30001 against 30000, and 599 bytes where 100
    // colour pixels of 16 bits need 600. The last five cases are about order: a first band marked
    // as the last, a colour repeated, or a second frame that does not fit the band before it.
    const Case cases[] = {
        {"a JPEG frame", {}, {static_cast<SANE_Frame>(0x0B), 8, 2, 2, 0, ""}},
        {"depth 4", {}, {SANE_FRAME_GRAY, 4, 2, 2, 0, ""}},
        {"depth 1 in colour", {}, {SANE_FRAME_RGB, 1, 2, 2, 0, ""}},
        {"no pixels", {}, {SANE_FRAME_GRAY, 8, 0, 2, 1, ""}},
        {"30001 across", {}, {SANE_FRAME_GRAY, 8, 30001, 2, 0, ""}},
        {"30001 down", {}, {SANE_FRAME_GRAY, 8, 2, 30001, 0, ""}},
        {"no lines", {}, {SANE_FRAME_GRAY, 8, 2, 0, 0, ""}},
        {"lines too short for the pixels", {}, {SANE_FRAME_RGB, 16, 100, 2, 599, ""}},
        {"lines of absurd length", {}, {SANE_FRAME_GRAY, 8, 2, 2, 2000000, ""}},
        {"a grey frame that is not the last", {}, {SANE_FRAME_GRAY, 8, 2, 2, 0, "", false}},
        {"a band that ends the page too soon", {}, {SANE_FRAME_RED, 8, 2, 1, 0, "", true}},
        {"a band twice",
         {{SANE_FRAME_RED, 8, 2, 1, 0, "ab", false}},
         {SANE_FRAME_RED, 8, 2, 1, 0, "", false}},
        {"bands of other widths",
         {{SANE_FRAME_RED, 8, 2, 1, 0, "ab", false}},
         {SANE_FRAME_GREEN, 8, 3, 1, 0, "", false}},
        {"bands of other heights",
         {{SANE_FRAME_RED, 8, 2, 1, 0, "ab", false}},
         {SANE_FRAME_GREEN, 8, 2, 2, 0, "", false}},
        {"a colour frame after a band",
         {{SANE_FRAME_RED, 8, 2, 1, 0, "ab", false}},
         {SANE_FRAME_RGB, 8, 2, 1, 0, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScanPage page;
        // These frames have to succeed, so that the refusal below can only come from the bad one.
        for (const Frame& frame : c.before) {
            ASSERT_TRUE(page.BeginFrame(ParametersOf(frame)));
            ASSERT_TRUE(page.AddData(reinterpret_cast<const uint8_t*>(frame.data.data()),
                                     frame.data.size()));
            ASSERT_TRUE(page.EndFrame());
        }
        EXPECT_FALSE(page.BeginFrame(ParametersOf(c.bad)));
        // The good bands taken before must not survive as a partial page.
        EXPECT_FALSE(page.Complete());
        EXPECT_EQ(page.MakeDib(), nullptr);
    }
}

TEST(ScanPage, DataPastTheFrameOrAnEarlyEndFails) {
    struct Case {
        const char* what;
        Frame frame;
        // Tells which step notices the fault: AddData when there is too much data, EndFrame when
        // there is too little.
        bool addFails;
    };
    // Two lines of 2 bytes make 4, so "abcde" is one too many. With an unknown height, 3 bytes are
    // a line and a half. The 30001 lines can be refused only as they arrive, because BeginFrame
    // was told no height.
    const Case cases[] = {
        {"a byte past the frame", {SANE_FRAME_GRAY, 8, 2, 2, 0, "abcde"}, true},
        {"a line short", {SANE_FRAME_GRAY, 8, 2, 2, 0, "ab"}, false},
        {"nothing at all", {SANE_FRAME_GRAY, 8, 2, 2, 0, ""}, false},
        {"part of a line of unknown height", {SANE_FRAME_GRAY, 8, 2, -1, 0, "abc"}, false},
        {"no line of unknown height", {SANE_FRAME_GRAY, 8, 2, -1, 0, ""}, false},
        {"more than 30000 lines of unknown height",
         {SANE_FRAME_GRAY, 8, 1, -1, 0, std::string(30001, 'x')},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScanPage page;
        ASSERT_TRUE(page.BeginFrame(ParametersOf(c.frame)));
        const bool added = page.AddData(reinterpret_cast<const uint8_t*>(c.frame.data.data()),
                                        c.frame.data.size());
        EXPECT_EQ(added, !c.addFails);
        // EndFrame is asked only if the data was accepted; otherwise the page has failed already.
        if (added) {
            EXPECT_FALSE(page.EndFrame());
        }
        EXPECT_FALSE(page.Complete());
        EXPECT_EQ(page.MakeDib(), nullptr);
        // A failed page stays failed: a good frame begun after it is no new page.
        EXPECT_FALSE(page.BeginFrame(ParametersOf({SANE_FRAME_GRAY, 8, 1, 1, 0, "z"})));
        EXPECT_EQ(page.MakeDib(), nullptr);
    }
    // A three-pass band shorter than the first fails at its end.
    CScanPage page;
    // Both bands leave their height open, so BeginFrame has nothing to compare. Red sets the
    // height at 2 lines, and green's single line is found short only when its frame ends.
    Frame red = {SANE_FRAME_RED, 8, 1, -1, 0, "ab", false};
    Frame green = {SANE_FRAME_GREEN, 8, 1, -1, 0, "a", false};
    ASSERT_TRUE(page.BeginFrame(ParametersOf(red)));
    ASSERT_TRUE(page.AddData(reinterpret_cast<const uint8_t*>("ab"), 2));
    ASSERT_TRUE(page.EndFrame());
    ASSERT_TRUE(page.BeginFrame(ParametersOf(green)));
    ASSERT_TRUE(page.AddData(reinterpret_cast<const uint8_t*>("a"), 1));
    EXPECT_FALSE(page.EndFrame());
}

} // namespace scan_page_test
} // namespace
