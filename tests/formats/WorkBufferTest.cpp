/*
 * Checks what several image codecs answer, and what they leave behind, when their working memory
 * cannot be had. Small source pictures are made, and the files to load are saved, while allocation
 * still works. Then a single load or save runs inside WithoutMemory, and afterwards the load cases
 * look at the image and the save cases at the length of the stream.
 */
#include "core/CheckedAlloc.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/cut/CutCodec.h"
#include "formats/msp/MspCodec.h"
#include "formats/rle/UtahRleCodec.h"
#include "formats/wbmp/WbmpCodec.h"
#include "platform/win32/WinError.h"
#include "tests/formats/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace work_buffer_test {

using namespace rastertest;

// Runs work with every checked allocation on this thread failing, and turns the hook off again.
template <typename Work> uint32_t WithoutMemory(Work work) {
    FailCheckedAllocationsAfter(0);
    // The answer is kept in a local so that the hook is off again before the caller compares it.
    // work has to return normally for the second call to be reached.
    const uint32_t result = work();
    FailCheckedAllocationsAfter(-1);
    return result;
}

// The run-length codecs take their work buffers once per call, before the image is created or
// a byte is written: without memory the call answers 8 and its destination is as it was.
TEST(CodecWorkBuffers, NoMemoryAnswers8BeforeTheDestinationIsTouched) {
    const Picture bits = RandomPicture(19, 5, 1, 1, 3);
    auto bilevel = MakeImage(bits, PIXEL_BILEVEL, 1);
    auto grey = MakeImage(RandomPicture(19, 5, 1, 255, 4), PIXEL_GREY, 8);
    // Three channels with values 0 to 3 give at most 4 * 4 * 4 = 64 colours, so a palette of 256
    // entries can hold them.
    auto palette = MakeImage(RandomPicture(19, 5, 3, 3, 5), PIXEL_PALETTE, 8);

    struct LoadCase {
        const char* name;
        SaveImageFn save;
        CRasterImage* source;
        LoadImageFn load;
    };
    const LoadCase loads[] = {
        {"WBMP as RGB", SaveWbmpImage, bilevel.get(), LoadWbmpImage},
        {"MSP as RGB", SaveMspImage, bilevel.get(), LoadMspImage},
        {"CUT", SaveCutImage, grey.get(), LoadCutImage},
        {"colour-mapped RLE as RGB", SaveUtahRleImage, palette.get(), LoadUtahRleImage},
    };
    for (const LoadCase& c : loads) {
        SCOPED_TRACE(c.name);
        std::string file;
        ASSERT_EQ(SaveBytes(c.save, c.source, file, nullptr), 0u);
        uint32_t result = 0;
        // Declared outside the lambda so that the image outlives the failing call and can be
        // examined with allocation working again.
        ImagePtr image;
        EXPECT_EQ(WithoutMemory([&] {
                      image = LoadBytes(c.load, file, {PIXEL_RGB, 0, 8}, &result);
                      return result;
                  }),
                  static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
        // Zero sizes show that the image was not created, and the pixel format is still the one
        // requested.
        EXPECT_EQ(image->rowCount, 0);
        EXPECT_EQ(image->width, 0);
        EXPECT_EQ(image->pixelFormat, PIXEL_RGB);
    }

    struct SaveCase {
        const char* name;
        SaveImageFn save;
        CRasterImage* source;
    };
    const SaveCase saves[] = {
        {"CUT", SaveCutImage, grey.get()},
        {"MSP version 2", SaveMspImage, bilevel.get()},
    };
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.name);
        CMemoryByteStream stream;
        // The stream is opened before the hook goes on, so the failure comes from the save itself.
        ASSERT_EQ(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE), 1);
        EXPECT_EQ(WithoutMemory([&] { return c.save(&stream, c.source, nullptr, nullptr); }),
                  static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(stream.GetLength64(), 0);
    }
}

} // namespace work_buffer_test
} // namespace
