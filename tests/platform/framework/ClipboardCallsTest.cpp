// The classic clipboard calls over the desktop's clipboard (in-process under offscreen): one
// opener at a time, EmptyClipboard before SetClipboardData, and a DIB offered as a BMP file once
// made off the interface thread, the program's own paste reading it at once.
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinGlobalMemory.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <string>

namespace {
namespace clipboard_calls_test {

// A 2 x 1 24-bit DIB.
std::string SmallDib() {
    return Le32(40) + Le32(2) + Le32(1) + Le16(1) + Le16(24) + std::string(24, '\0') +
           "\x01\x02\x03\x04\x05\x06\x00\x00";
}

HGLOBAL Block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

std::string BlockBytes(HANDLE block) {
    std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// The BMP file the desktop's clipboard offers once it comes within the time; empty when none
// came.
std::string OfferedBmp() {
    for (int waited = 0; waited < ScaledTestTime(5000); waited += 10) {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        if (offered != nullptr && offered->hasFormat("image/bmp")) {
            const QByteArray file = offered->data("image/bmp");
            return std::string(file.constData(), static_cast<size_t>(file.size()));
        }
        PumpFor(10);
    }
    return {};
}

std::string BmpFile(const std::string& dib) {
    return "BM" + Le32(14 + dib.size()) + Le32(0) + Le32(54) + dib;
}

class ClipboardCallsTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        EnsureFrameworkTestApp();
        InstallClipboardBridge();
    }
    void TearDown() override {
        // The next test starts from an empty clipboard either way.
        (void)OleSetClipboard(nullptr);
        FrameworkTest::TearDown();
    }
};

TEST_F(ClipboardCallsTest, ADibSetAfterEmptyingIsOfferedAsABmpFileAndReadBack) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HGLOBAL dib = Block(SmallDib());
    EXPECT_EQ(SetClipboardData(CF_DIB, dib), nullptr) << "not emptied first";
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(EmptyClipboard());
    constexpr UINT kUnknownFormat = 0xC0FF; // a registered format the program never offers
    EXPECT_EQ(SetClipboardData(kUnknownFormat, dib), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A block that is no DIB is refused and stays the caller's.
    HGLOBAL bad = Block("not a DIB at all, not at all");
    EXPECT_EQ(SetClipboardData(CF_DIB, bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    GlobalFree(bad);
    ASSERT_EQ(SetClipboardData(CF_DIB, dib), dib);
    ASSERT_TRUE(CloseClipboard());

    // The program's own paste reads it before other programs are offered anything.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE early = GetClipboardData(CF_DIB);
    ASSERT_NE(early, nullptr);
    EXPECT_NE(early, dib) << "a paste gets a block of its own";
    EXPECT_EQ(BlockBytes(early), SmallDib());
    ASSERT_TRUE(CloseClipboard());

    EXPECT_EQ(OfferedBmp(), BmpFile(SmallDib()));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr) << "not open";
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE read = GetClipboardData(CF_DIB);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(BlockBytes(read), SmallDib());
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    ASSERT_TRUE(CloseClipboard());

    // Emptying takes it away.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(CloseClipboard()) << "already closed";
}

// A picture copied again before the forms of the first are made: the clipboard ends up offering
// the second, whatever order the work ends in.
TEST_F(ClipboardCallsTest, APictureSetAgainBeforeItsFormsAreMadeIsOfferedAsTheLastOne) {
    std::string second = SmallDib();
    second[second.size() - 3] = '\x09';
    for (const std::string& bytes : {SmallDib(), second}) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        HGLOBAL block = Block(bytes);
        ASSERT_EQ(SetClipboardData(CF_DIB, block), block);
        ASSERT_TRUE(CloseClipboard());
    }
    EXPECT_EQ(OfferedBmp(), BmpFile(second));
    PumpFor(50);
    EXPECT_EQ(OfferedBmp(), BmpFile(second)) << "the first picture's late forms took its place";
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE read = GetClipboardData(CF_DIB);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(BlockBytes(read), second);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(ClipboardCallsTest, TextSetAfterEmptyingEndsAtItsFirstNul) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 12);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), "#12AB0C", 7);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());
    std::string text;
    ASSERT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(text, "#12AB0C");
}

} // namespace clipboard_calls_test
} // namespace
