// libtiff on the program's streams: names, modes, the in-memory mapping of small read-only
// streams, and the codes that libtiff's failures become.
#include "formats/tiff/TiffStream.h"
#include "core/ImagePtr.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "tests/formats/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace tiff_stream_test {

// Closes the handle at the end of the scope, also when an assertion leaves the test early. Declare
// it after its stream: locals go in reverse order, so the stream is still there while libtiff
// closes.
struct Handle {
    TIFF* tiff = nullptr;
    ~Handle() {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }
};

TEST(TiffStream, NamesAndModes) {
    ImagePtr image = PatternImage(PIXEL_GREY, 8, 0, 8, 4, 11);
    std::string path = UniqueTestPath(".tif");
    ASSERT_EQ(SaveTiffFile(path, image.get(), nullptr), 0u);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));

    // A stream attached to a plain block has no name of its own, so the handle falls back to a
    // fixed one. The file stream further down passes on its path.
    CMemoryByteStream unnamed;
    unnamed.Attach(bytes.data(), static_cast<int64_t>(bytes.size()), GENERIC_READ, 0);
    Handle memory;
    ASSERT_EQ(OpenTiffOnStream(&memory.tiff, &unnamed), 0u);
    EXPECT_STREQ(TIFFFileName(memory.tiff), "tiff stream");
    EXPECT_EQ(TIFFGetMode(memory.tiff), O_RDONLY);
    // A memory stream is its own mapping: libtiff reads the caller's block in place.
    EXPECT_EQ(IsTiffHandleMapped(memory.tiff), 1);

    CFileByteStream file;
    ASSERT_TRUE(file.Open(path.c_str(), GENERIC_READ));
    Handle named;
    ASSERT_EQ(OpenTiffOnStream(&named.tiff, &file), 0u);
    EXPECT_EQ(std::string(TIFFFileName(named.tiff)), path);

    // Read and write access is a stream to write: the header is there at once.
    CMemoryByteStream both;
    ASSERT_TRUE(both.Open("scratch", GENERIC_READ | GENERIC_WRITE));
    Handle writing;
    ASSERT_EQ(OpenTiffOnStream(&writing.tiff, &both), 0u);
    EXPECT_NE(TIFFGetMode(writing.tiff), O_RDONLY);
    // Only the 8-byte header exists so far, as no directory has been written.
    ASSERT_EQ(both.GetLength64(), 8);
    // The position stands behind the header just written and must go back to the start before
    // reading.
    ASSERT_TRUE(both.Seek(0, 0));
    std::string header(8, '\0');
    ASSERT_EQ(both.Read(header.data(), 8), 8u);
    // The length is given because the header contains zero bytes. The last four are the offset of
    // the first directory, still 0 here.
    EXPECT_EQ(header, std::string("II*\0\0\0\0\0", 8));

    EXPECT_EQ(OpenTiffOnStream(nullptr, &file), 87u);
    // The pointer starts out as a non-null dummy, so finding it null afterwards proves that the
    // failing call cleared it.
    TIFF* none = reinterpret_cast<TIFF*>(1);
    EXPECT_EQ(OpenTiffOnStream(&none, nullptr), 87u);
    EXPECT_EQ(none, nullptr);
}

// A one-strip grey file whose directory comes before its data, so that cutting the file cuts
// only data; the strip claims claimedBytes.
std::string DirectoryFirst(uint32_t width, uint32_t height, uint16_t compression,
                           const std::string& data, uint32_t claimedBytes,
                           std::vector<TiffEntry> extra = {}) {
    // The strip offset at index 6 is a placeholder, as the place of the data depends on the size
    // of the directory. Extras are appended behind it, so the index stays right.
    std::vector<TiffEntry> entries = {
        Long(256, {width}), Long(257, {height}), Short(258, {8}), Short(259, {compression}),
        Short(262, {1}),    Short(277, {1}),     Long(273, {0}),  Long(279, {claimedBytes})};
    for (TiffEntry& e : extra)
        entries.push_back(e);
    // Eight entries make 8 + 2 + 96 + 4 = 110 bytes, and 16 of slack put the data at 126. Filling
    // in the real offset does not change the size, because a single LONG is held inside its entry.
    uint32_t dataAt = static_cast<uint32_t>(BuildTiff(entries, "").size() + 16);
    entries[6] = Long(273, {dataAt});
    std::string file = BuildTiff(entries, "");
    // Fills the slack with zeros, so that the data lands exactly at the offset the directory
    // names.
    file.resize(dataAt, '\0');
    return file + data;
}

TEST(TiffStream, SmallFilesAreReadIntoMemoryLargeOnesThroughTheStreamBothRefuseCutOnes) {
    // One size on each side of the limit for reading into memory: 1024 x 1024 is about 1 MB and is
    // mapped, 4600 x 4600 is about 21 MB and is read through the stream.
    struct Size {
        uint32_t side;
        int mapped;
    } sizes[] = {{1024, 1}, {4600, 0}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.side);
        const uint32_t bytes = size.side * size.side;
        std::string data = RandomBytes(bytes, size.side);
        std::string path = UniqueTestPath(".tif");
        ASSERT_TRUE(WriteWholeFile(path, DirectoryFirst(size.side, size.side, 1, data, bytes)));
        {
            // The handle and the stream live in their own block, so both are closed before the
            // path is loaded and rewritten below.
            CFileByteStream file;
            ASSERT_TRUE(file.Open(path.c_str(), GENERIC_READ));
            Handle handle;
            ASSERT_EQ(OpenTiffOnStream(&handle.tiff, &file), 0u);
            EXPECT_EQ(IsTiffHandleMapped(handle.tiff), size.mapped);
        }
        ImagePtr image;
        ASSERT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image), 0u);
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of pixels on a
        // mismatch.
        EXPECT_TRUE(PackedRows(image.get()) == data);

        // Cut after 60 % of the rows: the rows past the cut would pass for the picture.
        std::string whole;
        ASSERT_TRUE(ReadWholeFile(path, whole));
        // Everything before the data is kept whole. For side 1024 that is 126 bytes plus 1048576 /
        // 10 * 6 = 629142 of data, which ends inside row 614.
        size_t kept = whole.size() - bytes + bytes / 10 * 6;
        ASSERT_TRUE(WriteWholeFile(path, whole.substr(0, kept)));
        EXPECT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image), ERR_TIFF_TRUNCATED);
    }
}

TEST(TiffStream, LibtiffFailuresBecomeTheProgramsCodes) {
    std::vector<uint8_t> buffer(1 << 16);
    const tmsize_t size = static_cast<tmsize_t>(buffer.size());
    const std::string data = RandomBytes(64, 5);
    // Each case makes one libtiff read fail. The sound image is 16 x 4, one strip of 64 bytes; the
    // cases ask for block 7, for a tile, claim 640 bytes where 64 exist, or name a codec or data
    // that cannot be decoded.
    struct Failure {
        const char* name;
        std::string file;
        bool tiled; // read a tile instead of a strip
        uint32_t block;
        uint32_t code;
    } cases[] = {
        {"strip beyond the count", DirectoryFirst(16, 4, 1, data, 64), false, 7,
         ERR_TIFF_BLOCK_INDEX},
        {"tile of a stripped image", DirectoryFirst(16, 4, 1, data, 64), true, 0,
         ERR_TIFF_CANNOT_READ},
        {"strip longer than the data", DirectoryFirst(16, 4, 5, data, 640), false, 0,
         ERR_TIFF_TRUNCATED},
        {"unknown compression", DirectoryFirst(16, 4, 60000, data, 64), false, 0,
         ERR_TIFF_NO_CODEC},
        {"LZW that is not LZW", DirectoryFirst(16, 4, 5, std::string(64, '\xFF'), 64), false, 0,
         ERR_TIFF_DAMAGED},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryByteStream stream;
        stream.Attach(const_cast<char*>(c.file.data()), static_cast<int64_t>(c.file.size()),
                      GENERIC_READ, 0);
        Handle handle;
        ASSERT_EQ(OpenTiffOnStream(&handle.tiff, &stream), 0u);
        // Opening must succeed without an error, so the code checked after the read comes from the
        // read itself.
        EXPECT_EQ(GetTiffErrorCode(handle.tiff), 0u);
        tmsize_t got = c.tiled ? TIFFReadEncodedTile(handle.tiff, c.block, buffer.data(), size)
                               : TIFFReadEncodedStrip(handle.tiff, c.block, buffer.data(), size);
        EXPECT_LT(got, 0);
        // The code is kept with the handle, and both functions must report the same one after a
        // failure.
        EXPECT_EQ(GetTiffErrorCode(handle.tiff), c.code);
        EXPECT_EQ(GetTiffFailureCode(handle.tiff), c.code);
    }

    // A read handle refuses to write.
    std::string file = DirectoryFirst(16, 4, 1, data, 64);
    CMemoryByteStream stream;
    stream.Attach(file.data(), static_cast<int64_t>(file.size()), GENERIC_READ, 0);
    Handle handle;
    ASSERT_EQ(OpenTiffOnStream(&handle.tiff, &stream), 0u);
    EXPECT_LT(TIFFWriteEncodedStrip(handle.tiff, 0, buffer.data(), 64), 0);
    EXPECT_EQ(GetTiffErrorCode(handle.tiff), ERR_TIFF_CANNOT_WRITE);

    // An unknown tag is a warning: the file still loads.
    file = DirectoryFirst(16, 4, 1, data, 64, {Short(65000, {1})});
    stream.Attach(file.data(), static_cast<int64_t>(file.size()), GENERIC_READ, 0);
    Handle warned;
    ASSERT_EQ(OpenTiffOnStream(&warned.tiff, &stream), 0u);
    // Warnings and errors are kept apart: the warning code is set while the error code stays 0,
    // and the strip still gives its 16 * 4 = 64 bytes.
    EXPECT_EQ(GetTiffWarningCode(warned.tiff), ERR_TIFF_UNKNOWN_TAG);
    EXPECT_EQ(GetTiffErrorCode(warned.tiff), 0u);
    EXPECT_EQ(TIFFReadEncodedStrip(warned.tiff, 0, buffer.data(), size), 64);
}

} // namespace tiff_stream_test
} // namespace
