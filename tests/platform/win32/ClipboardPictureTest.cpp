// Pictures between the clipboard's MIME form and packed DIBs: the BMP file's 14-byte header put in
// front and taken off, and another program's file checked before its DIB is handed on.
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
namespace clipboard_picture_test {

// A DIB header of the size given (40 or more: the info header's fields, the rest zero).
std::string InfoHeader(uint32_t size, int32_t width, int32_t height, int bits, uint32_t compression,
                       uint32_t used) {
    if (size == 12)
        return Le32(12) + Le16(width) + Le16(height) + Le16(1) + Le16(bits);
    std::string header = Le32(size) + Le32(width) + Le32(height) + Le16(1) + Le16(bits) +
                         Le32(compression) + Le32(0) + Le32(0) + Le32(0) + Le32(used) + Le32(0);
    header.resize(size, '\0');
    return header;
}

std::string FileHeader(uint32_t fileSize, uint32_t pixelOffset) {
    return "BM" + Le32(fileSize) + Le32(0) + Le32(pixelOffset);
}

TEST(ClipboardPictureTest, ADibBecomesABmpFileWithThePixelOffsetPastItsTable) {
    struct Case {
        const char* name;
        std::string dib;
        uint32_t pixelOffset; // 0: refused
    };
    const std::string rows4 = std::string(4, '\x11');
    const Case cases[] = {
        {"24 bits", InfoHeader(40, 1, 1, 24, 0, 0) + rows4, 14 + 40},
        {"8 bits, full table", InfoHeader(40, 1, 1, 8, 0, 0) + std::string(1024, '\0') + rows4,
         14 + 40 + 1024},
        {"8 bits, two colours used", InfoHeader(40, 1, 1, 8, 0, 2) + std::string(8, '\0') + rows4,
         14 + 40 + 8},
        {"bit fields after a 40-byte header",
         InfoHeader(40, 1, 1, 16, 3, 0) + std::string(12, '\0') + rows4, 14 + 40 + 12},
        {"V5 header holds its masks", InfoHeader(124, 1, 1, 32, 3, 0) + rows4, 14 + 124},
        {"12-byte header, 3-byte entries",
         InfoHeader(12, 1, 1, 1, 0, 0) + std::string(6, '\0') + rows4, 14 + 12 + 6},
        {"table past the block", InfoHeader(40, 1, 1, 8, 0, 0) + rows4, 0},
        {"unknown header size", InfoHeader(44, 1, 1, 24, 0, 0) + rows4, 0},
        {"too short for a header", std::string(8, '\0'), 0},
    };
    for (const Case& c : cases) {
        std::string file;
        const bool made = BmpFileFromPackedDib(c.dib.data(), c.dib.size(), &file);
        ASSERT_EQ(made, c.pixelOffset != 0) << c.name;
        if (!made)
            continue;
        EXPECT_EQ(file.substr(0, 2), "BM") << c.name;
        EXPECT_EQ(UintAt(file, 2, 4, Endian::Little), c.dib.size() + 14) << c.name;
        EXPECT_EQ(UintAt(file, 10, 4, Endian::Little), c.pixelOffset) << c.name;
        std::string back;
        ASSERT_TRUE(PackedDibFromBmpFile(file.data(), file.size(), &back)) << c.name;
        EXPECT_EQ(back, c.dib) << c.name;
    }
}

TEST(ClipboardPictureTest, AnotherProgramsBmpFileIsCheckedBeforeItsDibGoesOn) {
    const std::string header = InfoHeader(40, 2, 1, 24, 0, 0);
    const std::string rows = std::string(8, '\x22');
    struct Case {
        const char* name;
        std::string file;
        std::string dib; // empty: refused
    };
    const Case cases[] = {
        {"plain", FileHeader(14 + 40 + 8, 54) + header + rows, header + rows},
        // A gap before the pixels is left out of the DIB, whose rows follow its header.
        {"gap before the pixels", FileHeader(0, 58) + header + "gap!" + rows, header + rows},
        {"not BM", "BA" + Le32(0) + Le32(0) + Le32(54) + header + rows, ""},
        {"pixels inside the header", FileHeader(0, 40) + header + rows, ""},
        {"pixels past the end", FileHeader(0, 4000) + header + rows, ""},
        {"offset near 2^32", FileHeader(0, 0xFFFFFFF0u) + header + rows, ""},
        {"colours beyond any table",
         FileHeader(0, 54) + InfoHeader(40, 1, 1, 8, 0, 0x40000000u) + rows, ""},
        {"header only half there", FileHeader(0, 54) + header.substr(0, 20), ""},
    };
    for (const Case& c : cases) {
        std::string dib;
        const bool read = PackedDibFromBmpFile(c.file.data(), c.file.size(), &dib);
        EXPECT_EQ(read, !c.dib.empty()) << c.name;
        if (read) {
            EXPECT_EQ(dib, c.dib) << c.name;
        }
    }
}

TEST(ClipboardPictureTest, ABmpEntryIsOfferedAsADibAndABadOneIsNot) {
    const std::string header = InfoHeader(40, 2, 1, 24, 0, 0);
    const std::string rows = std::string(8, '\x22');
    FORMATETC dibFormat = {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    for (bool good : {true, false}) {
        const std::string file = FileHeader(0, good ? 54 : 9999) + header + rows;
        IDataObject* data = nullptr;
        ASSERT_EQ(CreateMimeDataObject(MimeData{MimeEntry{MIME_IMAGE_BMP, file}}, &data), S_OK);
        STGMEDIUM medium = {};
        ASSERT_EQ(data->GetData(&dibFormat, &medium) == S_OK, good);
        if (good) {
            ASSERT_EQ(GlobalSize(medium.hGlobal), header.size() + rows.size());
            EXPECT_EQ(std::memcmp(GlobalLock(medium.hGlobal), (header + rows).data(),
                                  header.size() + rows.size()),
                      0);
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
        // Exported again, it is the same file.
        MimeData exported;
        ASSERT_EQ(ExportDataObjectAsMime(data, &exported), S_OK);
        ASSERT_EQ(exported.size(), 1u);
        EXPECT_EQ(exported[0].bytes, file);
        data->Release();
    }
}

} // namespace clipboard_picture_test
} // namespace
