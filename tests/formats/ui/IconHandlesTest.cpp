// Icon and cursor files written from icon handles: an image list's icon read back by icotool and
// by the program's reader, the PNG choice, a cursor's hot spot, and the refusals.
#include "formats/ui/IconHandles.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "formats/ico/IconReader.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/WindowSystem.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <string>

namespace {
namespace icon_handles_test {

// Writes icon and cursor files from image lists and icon handles, then checks them three ways: raw
// bytes at fixed offsets, the listing of the external icotool, and the pixels that LoadIcoImage
// reads back. The image list test feeds Strip through SaveImageListIcon and ReadIcon, once per
// entry kind, and compares the two results. The cursor test builds a file in memory, turns it into
// a handle and writes it out again, so the bytes written can be held against the bytes built.
class IconHandlesTest : public FrameworkTest {};

// A 32 x 16 strip of two 16 x 16 images: smooth colours, no alpha (image lists keep strips
// opaque).
std::string Strip() {
    // The positive height makes the rows bottom-up, so y = 0 is the bottom row. A row is 32 * 3 =
    // 96 bytes, already a multiple of four, so it needs no padding.
    std::string dib = Le32(40) + Le32(32) + Le32(16) + Le16(1) + Le16(24) + std::string(24, '\0');
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            dib += std::string{static_cast<char>(8 * x), static_cast<char>(16 * y),
                               static_cast<char>(100)};
    return dib;
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void; after a failure
// the image still goes back to the caller.
ImagePtr ReadIcon(const std::string& path) {
    ImagePtr image = NewImage(PIXEL_RGB, 1);
    CFileByteStream stream;
    EXPECT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    EXPECT_EQ(LoadIcoImage(image.get(), &stream, nullptr), 0u);
    return image;
}

TEST_F(IconHandlesTest, ImageListIconsAsDibOrPngEntries) {
    CImageList list;
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR32, 2, 0));
    const std::string strip = Strip();
    // Every strip pixel has red 100, so RGB(1, 2, 3) matches none of them.
    ASSERT_EQ(
        list.AddStrip(reinterpret_cast<const uint8_t*>(strip.data()), strip.size(), RGB(1, 2, 3)),
        2);
    std::string pixels;
    for (int png : {0, 1}) {
        SCOPED_TRACE(png);
        const std::string path = UniqueTestPath(".ico");
        ASSERT_EQ(SaveImageListIcon(path.c_str(), list, nullptr, 1, png), 1);
        const std::string listing = RunToolChecked({"icotool", "-l", path});
        EXPECT_NE(listing.find("--width=16 --height=16 --bit-depth=32"), std::string::npos)
            << listing;
        const std::string file = FileBytes(path);
        EXPECT_EQ(Le16At(file, 2), 1) << "an icon";
        // The first entry's data starts at 22, after the 6-byte header and one 16-byte entry. A
        // PNG signature has its letters from the second byte, hence the 1.
        EXPECT_EQ(file.substr(22 + 1, 3) == "PNG", png == 1)
            << "a smooth picture is smaller as PNG";
        ImagePtr back = ReadIcon(path);
        ASSERT_EQ(back->width, 16);
        const std::string rows = PackedRows(back.get());
        // The second image: columns 16 to 31 of the strip, opaque.
        EXPECT_EQ(static_cast<uint8_t>(rows[0]), 8 * 16);
        // Four bytes a pixel: pixel 15 of the top row is strip column 31, whose blue is 8 * 31 =
        // 248.
        EXPECT_EQ(static_cast<uint8_t>(rows[4 * 15]), 8 * 31);
        EXPECT_EQ(static_cast<uint8_t>(rows[3]), 255);
        EXPECT_EQ(static_cast<uint8_t>(rows[15 * 64 + 1]), 0) << "bottom row green";
        // The first pass stores the DIB entry's pixels, so the comparison tells something only on
        // the second, PNG pass.
        if (pixels.empty())
            pixels = rows;
        EXPECT_EQ(rows, pixels) << "the DIB and the PNG entry hold the same pixels";
    }
    const std::string path = UniqueTestPath(".ico");
    EXPECT_EQ(SaveImageListIcon(path.c_str(), list, nullptr, -1, 0), 0);
    EXPECT_EQ(SaveImageListIcon(path.c_str(), list, nullptr, 2, 0), 0) << "no such image";
    EXPECT_EQ(SaveImageListIcon(path.c_str(), list, list, 0, 0), 1) << "one entry per list";
    // Offset 4 holds the entry count.
    EXPECT_EQ(Le16At(FileBytes(path), 4), 2);
}

TEST_F(IconHandlesTest, CursorsKeepTheirHotSpot) {
    // A 2 x 2 cursor at hot spot (1, 0): 32-bit colour rows, then the mask.
    const std::string dib = Le32(40) + Le32(2) + Le32(4) + Le16(1) + Le16(32) +
                            std::string(24, '\0') + std::string(8, '\x7F') +
                            std::string(8, '\xFF') + std::string(8, '\0');
    // In a cursor's entry the hot spot stands where an icon has planes and bit count: here x = 1,
    // y = 0.
    const std::string file = Le16(0) + Le16(2) + Le16(1) + std::string{2, 2, 0, 0} + Le16(1) +
                             Le16(0) + Le32(static_cast<uint32_t>(dib.size())) + Le32(22) + dib;
    HICON cursor =
        IconFromResourceBlob(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true);
    ASSERT_NE(cursor, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.hbmMask, nullptr);
    // GetIconInfo hands its bitmaps to the caller, who must delete them.
    DeleteObject(info.hbmColor);
    const std::string path = UniqueTestPath(".cur");
    ASSERT_EQ(WriteIconFileFromHandles(path.c_str(), &cursor, 1, 0, 0), 0u);
    const std::string written = FileBytes(path);
    EXPECT_EQ(Le16At(written, 2), 2) << "a cursor";
    EXPECT_EQ(Le16At(written, 6 + 4), 1) << "hot spot x";
    EXPECT_EQ(Le16At(written, 6 + 6), 0) << "hot spot y";
    // The colour rows keep their alpha through the handle, and nothing is masked out.
    EXPECT_EQ(written.substr(22 + 40, 16), std::string(8, '\x7F') + std::string(8, '\xFF'));
    // Two 1-bit mask rows, each padded to four bytes, make 8; reading to the end also shows that
    // nothing follows them.
    EXPECT_EQ(written.substr(22 + 40 + 16), std::string(8, '\0'));
    EXPECT_NE(RunToolChecked({"icotool", "-l", path}).find("--cursor"), std::string::npos);

    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // The valid handle comes first, so the refusal must hold even when only a later handle is
    // null.
    HICON none[] = {cursor, nullptr};
    EXPECT_EQ(WriteIconFileFromHandles(path.c_str(), none, 2, 0, 0), 87u);
    EXPECT_EQ(FileBytes(path), "old") << "a failure leaves the old file";
    EXPECT_EQ(WriteIconFileFromHandles(nullptr, &cursor, 1, 1, 0), 87u);
    EXPECT_EQ(WriteIconFileFromHandles(path.c_str(), &cursor, 0, 1, 0), 87u);
    DestroyIcon(cursor);
}

} // namespace icon_handles_test
} // namespace
