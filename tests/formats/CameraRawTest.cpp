/*
 * Holds the camera raw loader to LibRaw's own tools as the reference. A shared test file is copied
 * to a path of its own, loaded with LoadRaw and turned into a Picture by PictureOfImage, while
 * IdentifyWithLibRaw and ProcessWithLibRaw run the tools on the same copy and parse what they
 * print or write; the two sides must agree in size and samples. Further tests cover probing,
 * foreign and cut files, memory streams, and progress and cancelling through CountingSink. The key
 * source used for Escape is shared by the whole process, so the test that sets it also resets it
 * at its end.
 */
#include "formats/raw/CameraRaw.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace camera_raw_test {

const char* const kRawFiles[] = {"bayer-rggb-96x64.dng", "linear-rgb-80x120.dng"};

// The camera files of the shared test data, copied where the oracle tools may write beside
// them; empty when the shared folder is absent.
std::string CopyOfRawFile(const char* name) {
    std::string folder = TestDataDir();
    if (folder.empty())
        return {};
    std::string bytes;
    if (!ReadWholeFile(folder + "/raw/" + name, bytes))
        return {};
    std::string copy = UniqueTestPath(std::string("-") + name);
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_TRUE(WriteWholeFile(copy, bytes));
    return copy;
}

// Expands to a declaration followed by an if, so it has to stand inside braces, and `path` stays
// in scope for the rest of that block. FAIL returns from the enclosing function, which therefore
// must return void. Absent data makes a test fail; it is not skipped.
#define REQUIRE_RAW_FILE(path, name)                                                               \
    std::string path = CopyOfRawFile(name);                                                        \
    if (path.empty())                                                                              \
        FAIL() << "the shared test data (raw/" << name << ") is absent";

// The defaults are values no test file should give: if the tool prints no flip line, -1 remains
// and differs from each flip in kOrientations.
struct Identified {
    int32_t width = 0;
    int32_t height = 0;
    int32_t flip = -1;
};

// LibRaw's own view of the file: the output size, already in display orientation, and the flip.
Identified IdentifyWithLibRaw(const std::string& path) {
    Identified identified;
    std::istringstream lines(RunToolChecked({tool::kRawIdentify, "-v", path}, ErrorOutput::Merged));
    std::string line;
    while (std::getline(lines, line)) {
        // sscanf leaves its targets alone when the literal text does not match, so each line can
        // be tried against both patterns without losing what an earlier line gave.
        std::sscanf(line.c_str(), "Output size: %d x %d", &identified.width, &identified.height);
        std::sscanf(line.c_str(), "Image flip: %d", &identified.flip);
    }
    return identified;
}

// Samples take 16 bits whatever the source depth; an 8-bit picture simply holds 0 to 255. Rows
// follow each other without padding, so a complete picture has width x height x 3 samples.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples; // red, green, blue
};

// LibRaw's own processing with its default settings, as a binary PPM (16-bit samples with
// sixteen).
Picture ProcessWithLibRaw(const std::string& path, bool sixteen) {
    // The result is read from the input's path with ".ppm" added, which is why the input must be a
    // copy in a folder the tool can write to.
    RunToolChecked(Argv{tool::kDcrawEmu}.Options(sixteen ? "-6" : "").Add(path),
                   ErrorOutput::Merged);
    std::string bytes;
    Picture picture;
    EXPECT_TRUE(ReadWholeFile(path + ".ppm", bytes));
    std::istringstream in(bytes);
    std::string magic;
    int32_t maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    // Exactly one whitespace byte ends a PPM header. Skipping more would eat a first sample whose
    // value happens to be that of a space or newline, such as 10.
    in.get();
    EXPECT_EQ(magic, "P6");
    size_t count = static_cast<size_t>(picture.width) * picture.height * 3;
    size_t offset = static_cast<size_t>(in.tellg());
    // A PPM with a maximum above 255 stores two bytes for each sample, else one.
    int32_t bytesPerSample = maximum > 255 ? 2 : 1;
    EXPECT_EQ(bytes.size(), offset + count * bytesPerSample);
    // A size that does not fit returns the picture without samples, so the caller's comparison
    // fails and the loop below cannot read past the end of the buffer.
    if (bytes.size() != offset + count * bytesPerSample)
        return picture;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
    picture.samples.resize(count);
    // Two-byte samples are big-endian in the file and are put together by hand, independent of the
    // machine's order: the bytes 0x12 0x34 become 0x1234.
    for (size_t i = 0; i < count; i++)
        picture.samples[i] = bytesPerSample == 2
                                 ? static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1])
                                 : data[i];
    return picture;
}

// Expects three channels of 8 or 16 bits. A row that cannot be locked ends the copy, so the
// samples come out too few and do not compare equal to a complete picture.
Picture PictureOfImage(CRasterImage* image) {
    Picture picture{image->width, image->rowCount, {}};
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        EXPECT_NE(row, nullptr);
        if (row == nullptr)
            break;
        const auto* row16 = reinterpret_cast<const uint16_t*>(row);
        // The image keeps each pixel as blue, green, red; counting the channel down from 2 to 0
        // yields the red, green, blue order of the PPM.
        for (int32_t x = 0; x < image->width; x++)
            for (int32_t c = 2; c >= 0; c--)
                picture.samples.push_back(image->bitsPerChannel == 16 ? row16[3 * x + c]
                                                                      : row[3 * x + c]);
    }
    return picture;
}

// The image is handed back even after a failed load, so that tests can check that `created` stayed
// 0.
struct LoadedImage {
    ImagePtr image;
    uint32_t result;
};

LoadedImage LoadRaw(const std::string& path, int32_t loadFlags = 0, int32_t bits = 8,
                    CProgressSink* progress = nullptr) {
    LoadedImage loaded{ImagePtr(CreateRasterImage(loadFlags)), 0};
    loaded.image->pixelFormat = PIXEL_ANY;
    loaded.image->bitsPerChannel = bits;
    // A deliberately odd start value: a real load must set it to 0, a probe must leave it at 5,
    // and the tests check both.
    loaded.image->pageIndex = 5;
    CFileByteStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1) << path;
    loaded.result = LoadCameraRawImage(loaded.image.get(), &stream, progress);
    return loaded;
}

// Counts the decoder's steps apart from those of the row copy, which begin once the image
// has been created; LibRaw's count of reports may vary with its threads, so the tests never
// rely on a fixed number.
class CountingSink : public CProgressSink {
public:
    int32_t Begin(int32_t total) override {
        // Begin may be called more than once in a load; the total of the first call is the one
        // kept.
        if (begins++ == 0)
            firstTotal = total;
        return beginAnswer;
    }
    uint32_t Step(int32_t position) override {
        nonZeroPositions += position != 0;
        // The `created` flag is read anew at each step, so the count moves from decoder to rows as
        // soon as the loader creates the image. While `image` is null, each step counts as the
        // decoder's.
        bool copying = image != nullptr && image->created;
        (copying ? rowSteps : decoderSteps)++;
        // Cancelling takes precedence over the scripted answer below, and the step that is refused
        // has already been counted.
        if ((copying && cancelInRows) || (!copying && cancelInDecoder))
            return ERR_CANCELLED;
        return beginAnswer == 1 ? 1 : 0;
    }
    void End() override {}

    // Has to be set before the load for the two kinds of step to be told apart; the sink does not
    // own it.
    const CRasterImage* image = nullptr;
    int32_t beginAnswer = 0;
    bool cancelInDecoder = false;
    bool cancelInRows = false;
    int32_t begins = 0;
    int32_t firstTotal = 0;
    int32_t decoderSteps = 0;
    int32_t rowSteps = 0;
    int32_t nonZeroPositions = 0;
};

// Orientation values of the file's Orientation tag, and the flip LibRaw makes of them.
struct OrientationCase {
    int32_t orientation;
    int32_t flip;
};
// Flips 4, 5 and 6 contain LibRaw's bit 4, which swaps width and height, so these rows also check
// that the loader exchanges the two sizes. Flip 3 is a half turn and keeps them.
const OrientationCase kOrientations[] = {{1, 0}, {3, 3}, {6, 6}, {8, 5}, {5, 4}};

TEST(CameraRaw, LoadsWhatLibRawMakesOfTheFileInDisplayOrientation) {
    for (const char* name : kRawFiles) {
        REQUIRE_RAW_FILE(original, name);
        for (const OrientationCase& o : kOrientations) {
            // Each orientation gets a fresh copy, because exiftool rewrites the file in place; the
            // -n option makes it take the tag's value as a number.
            std::string path =
                UniqueTestPath(std::string("-o") + std::to_string(o.orientation) + "-" + name);
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(original, bytes));
            ASSERT_TRUE(WriteWholeFile(path, bytes));
            RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-n",
                            "-IFD0:Orientation=" + std::to_string(o.orientation), path},
                           ErrorOutput::Merged);
            Identified identified = IdentifyWithLibRaw(path);
            // Proves that the tag was written and that LibRaw obeys it. Without this check, a file
            // left upright would let the comparisons below pass without testing the turn.
            ASSERT_EQ(identified.flip, o.flip) << path;

            LoadedImage loaded = LoadRaw(path);
            ASSERT_EQ(loaded.result, 0u) << path;
            CRasterImage* image = loaded.image.get();
            EXPECT_EQ(image->width, identified.width) << path;
            EXPECT_EQ(image->rowCount, identified.height) << path;
            EXPECT_EQ(image->pixelFormat, PIXEL_RGB);
            EXPECT_EQ(image->bitsPerChannel, 8);
            EXPECT_EQ(image->hasAlpha, 0);
            EXPECT_EQ(image->pageCount, 1);
            EXPECT_EQ(image->pageIndex, 0);
            EXPECT_EQ(image->sourceBitsPerPixel, 16); // the files' samples are 16-bit
            Picture expected = ProcessWithLibRaw(path, false);
            Picture ours = PictureOfImage(image);
            EXPECT_EQ(ours.width, expected.width);
            EXPECT_EQ(ours.height, expected.height);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing sample values into the
            // log.
            EXPECT_TRUE(ours.samples == expected.samples) << path;
        }
    }
}

TEST(CameraRaw, SixteenBitRequestKeepsTheWholeCurveValues) {
    for (const char* name : kRawFiles) {
        REQUIRE_RAW_FILE(path, name);
        LoadedImage wide = LoadRaw(path, 0, 16);
        ASSERT_EQ(wide.result, 0u);
        EXPECT_EQ(wide.image->bitsPerChannel, 16);
        Picture ours = PictureOfImage(wide.image.get());
        Picture expected = ProcessWithLibRaw(path, true);
        EXPECT_TRUE(ours.samples == expected.samples) << path;

        // Only a request for 16 bits gives 16; the other depths tried here, 32 among them, fall
        // back to 8.
        for (int32_t bits : {1, 8, 12, 32}) {
            LoadedImage narrow = LoadRaw(path, 0, bits);
            ASSERT_EQ(narrow.result, 0u);
            EXPECT_EQ(narrow.image->bitsPerChannel, 8) << bits;
            Picture high = PictureOfImage(narrow.image.get());
            ASSERT_EQ(high.samples.size(), ours.samples.size());
            size_t mismatches = 0;
            // The 8-bit samples must be the high bytes of the 16-bit ones, cut off and not
            // rounded: 0x12FF gives 0x12. Mismatches are counted so that a bad load reports one
            // failure and not thousands.
            for (size_t i = 0; i < ours.samples.size(); i++)
                mismatches += high.samples[i] != ours.samples[i] >> 8;
            EXPECT_EQ(mismatches, 0u) << path << " asked for " << bits << " bits";
        }
    }
}

TEST(CameraRaw, ProbeAcceptsRawFilesOnly) {
    std::string tiff = UniqueTestPath(".tif");
    std::string png = UniqueTestPath(".png");
    // DNG is built on TIFF, so a plain TIFF opens with the same kind of header and cannot be
    // refused by its first bytes alone.
    RunToolChecked({tool::kConvert, "-size", "40x30", "gradient:red-blue", tiff},
                   ErrorOutput::Merged);
    RunToolChecked({tool::kConvert, "-size", "40x30", "gradient:red-blue", png},
                   ErrorOutput::Merged);
    // These three carry the extension of a raw file, so a loader that went by the name would be
    // caught.
    std::string empty = UniqueTestPath(".dng");
    std::string signature = UniqueTestPath(".dng");
    std::string text = UniqueTestPath(".dng");
    ASSERT_TRUE(WriteWholeFile(empty, ""));
    ASSERT_TRUE(WriteWholeFile(signature, "II*"));
    ASSERT_TRUE(WriteWholeFile(text, "II this is no camera file at all\n"));
    for (const std::string& other : {tiff, png, empty, signature, text}) {
        // With LOADFLAG_COUNT_PAGES the loader answers whether it takes the file without creating
        // an image; the full load further down must refuse the same files.
        LoadedImage refused = LoadRaw(other, LOADFLAG_COUNT_PAGES);
        EXPECT_NE(refused.result, 0u) << other;
        EXPECT_EQ(refused.image->created, 0) << other;
        EXPECT_NE(LoadRaw(other).result, 0u) << other;
    }
    // Intact pictures of other formats must give exactly this code; for the damaged files any code
    // but 0 will do.
    EXPECT_EQ(LoadRaw(tiff, LOADFLAG_COUNT_PAGES).result, ERR_UNSUPPORTED);
    EXPECT_EQ(LoadRaw(png).result, ERR_UNSUPPORTED);

    REQUIRE_RAW_FILE(raw, kRawFiles[0]);
    LoadedImage probed = LoadRaw(raw, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(probed.result, 0u);
    EXPECT_EQ(probed.image->pageCount, 1);
    EXPECT_EQ(probed.image->pageIndex, 5); // not touched by a probe
    EXPECT_EQ(probed.image->created, 0);
}

TEST(CameraRaw, TruncatedFilesGiveACode) {
    for (const char* name : kRawFiles) {
        REQUIRE_RAW_FILE(path, name);
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes));
        // The lengths run from inside the header to a single missing byte. Even that last byte
        // must be missed, so a test file with spare bytes at its end would not serve here. Both
        // files must be longer than 100 bytes, as the subtraction is unsigned.
        for (size_t length : {size_t{8}, size_t{100}, size_t{1000}, bytes.size() / 2,
                              bytes.size() - 100, bytes.size() - 1}) {
            std::string cut = UniqueTestPath(".dng");
            ASSERT_TRUE(WriteWholeFile(cut, bytes.substr(0, length)));
            LoadedImage loaded = LoadRaw(cut);
            EXPECT_NE(loaded.result, 0u) << name << " cut to " << length;
        }
        // Cut in half, the file is still identified, and its pixels end too soon.
        std::string half = UniqueTestPath(".dng");
        ASSERT_TRUE(WriteWholeFile(half, bytes.substr(0, bytes.size() / 2)));
        EXPECT_EQ(LoadRaw(half, LOADFLAG_COUNT_PAGES).result, 0u) << name;
        EXPECT_EQ(LoadRaw(half).result, ERROR_HANDLE_EOF) << name;
    }
}

TEST(CameraRaw, ReadsThroughAnyStream) {
    REQUIRE_RAW_FILE(path, kRawFiles[1]);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    CMemoryByteStream memory;
    ASSERT_EQ(memory.Open("raw", GENERIC_READ | GENERIC_WRITE), 1);
    ASSERT_EQ(memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    // The same stream object is filled first and then opened again for reading, so the loader has
    // to manage with read access.
    ASSERT_EQ(memory.Open("raw", GENERIC_READ), 1);
    ImagePtr image(CreateRasterImage(0));
    ASSERT_EQ(LoadCameraRawImage(image.get(), &memory, nullptr), 0u);
    LoadedImage fromFile = LoadRaw(path);
    ASSERT_EQ(fromFile.result, 0u);
    EXPECT_TRUE(PictureOfImage(image.get()).samples ==
                PictureOfImage(fromFile.image.get()).samples);

    CFileByteStream closed;
    ImagePtr other(CreateRasterImage(0));
    // A stream that was never opened must lead to an error code.
    EXPECT_NE(LoadCameraRawImage(other.get(), &closed, nullptr), 0u);
}

TEST(CameraRaw, ProgressThroughTheDecoderAndTheRowCopy) {
    REQUIRE_RAW_FILE(path, kRawFiles[0]);
    Identified identified = IdentifyWithLibRaw(path);
    // The image dies when the lambda returns, which leaves sink.image dangling. The counters can
    // still be read afterwards, but a sink may serve another load only through this lambda, which
    // sets the pointer again.
    auto load = [&](CountingSink& sink) {
        ImagePtr image(CreateRasterImage(0));
        sink.image = image.get();
        CFileByteStream stream;
        EXPECT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
        return LoadCameraRawImage(image.get(), &stream, &sink);
    };

    CountingSink counting;
    ASSERT_EQ(load(counting), 0u);
    EXPECT_GE(counting.begins, 1);
    // The decoder's first report begins the count, with the output width added; every Step
    // says 0, and each row adds one.
    EXPECT_GT(counting.firstTotal, identified.width);
    EXPECT_EQ(counting.nonZeroPositions, 0);
    EXPECT_GT(counting.decoderSteps, 0);
    // One step for each row in display orientation, hence the height LibRaw reports as output.
    EXPECT_EQ(counting.rowSteps, identified.height);

    CountingSink inDecoder;
    inDecoder.cancelInDecoder = true;
    // The two phases report a cancel differently: ERR_READ_CANCELLED from the decoder, the sink's
    // own ERR_CANCELLED from the row copy. In both cases the refused step must be the last one.
    EXPECT_EQ(load(inDecoder), ERR_READ_CANCELLED);
    EXPECT_EQ(inDecoder.decoderSteps, 1);
    EXPECT_EQ(inDecoder.rowSteps, 0);

    CountingSink inRows;
    inRows.cancelInRows = true;
    EXPECT_EQ(load(inRows), ERR_CANCELLED);
    EXPECT_EQ(inRows.rowSteps, 1);

    // A sink that shows nothing still gets the decoder's steps, and its answer of 1 ends the
    // steps of the row copy.
    CountingSink idle;
    idle.beginAnswer = 1;
    ASSERT_EQ(load(idle), 0u);
    EXPECT_GT(idle.decoderSteps, 0);
    EXPECT_EQ(idle.rowSteps, 1);
}

// The key source is a plain function without a context argument, so its state lives in globals;
// they are atomic in case the decoder polls from another thread.
std::atomic<int32_t> g_keyPolls{0};
std::atomic<int> g_keyHeld{0};

// Stands in for GetAsyncKeyState, whose high bit, 0x8000, says that the key is down. A g_keyHeld
// of 0 means no key, since no virtual key has that code.
SHORT HeldKeys(int virtualKey) {
    g_keyPolls++;
    return virtualKey == g_keyHeld.load() ? static_cast<SHORT>(0x8000) : 0;
}

TEST(CameraRaw, EscapeStopsTheDecoderOnlyWithASink) {
    REQUIRE_RAW_FILE(path, kRawFiles[0]);
    SetAsyncKeyStateSource(HeldKeys);
    for (int key : {VK_ESCAPE, VK_CANCEL}) {
        g_keyHeld = key;
        g_keyPolls = 0;
        CountingSink sink;
        EXPECT_EQ(LoadRaw(path, 0, 8, &sink).result, ERR_READ_CANCELLED) << key;
        EXPECT_GT(g_keyPolls.load(), 0);

        g_keyPolls = 0;
        // The key is still held here, yet without a sink the load must succeed and must not ask
        // for the key state even once.
        EXPECT_EQ(LoadRaw(path).result, 0u) << key;
        EXPECT_EQ(g_keyPolls.load(), 0);
    }
    g_keyHeld = 0;
    CountingSink sink;
    EXPECT_EQ(LoadRaw(path, 0, 8, &sink).result, 0u);
    // Later tests in the same process would otherwise still get HeldKeys. The checks since it was
    // set are all EXPECTs, so this line is reached after a failed one too; an ASSERT would skip
    // it.
    SetAsyncKeyStateSource(nullptr);
}

// Raw files can be loaded but not saved, so the row has no Save function and its CanSave is the
// one that refuses.
TEST(CameraRaw, RegistryRow) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_CAMERA_RAW);
    EXPECT_EQ(entry.Load, LoadCameraRawImage);
    EXPECT_EQ(entry.Save, nullptr);
    EXPECT_EQ(entry.CanSave, CanSaveNothing);
}

} // namespace camera_raw_test
} // namespace

// A batch compiles the next test file after this one.
#undef REQUIRE_RAW_FILE
