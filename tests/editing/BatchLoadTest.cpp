// Loading the batch tools' sources: pages in order as 8-bit RGB, metadata lent per page, and one
// log entry for a source that cannot be read.
#include "editing/BatchLoad.h"

#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/RasterImage.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace batch_load_test {

// What the page callback saw, kept as text so that one comparison covers the number of pages,
// their order and their properties.
struct PageCalls {
    std::vector<std::string> pages; // "<width>x<height> fmt <format> alpha <a> meta <parts>"
    // The number of the call, counted from 1, that reports an error; 99 is more pages than any
    // source here has, so it means never.
    size_t failAt = 99;
};

// Stands in for a batch tool's image function. Everything needed from the page is turned into text
// during the call, because the metadata is only lent and no pointer to it may be kept.
uint32_t RecordPage(const char*, const char*, CRasterImage* page, void* parameters, HANDLE) {
    auto* calls = static_cast<PageCalls*>(parameters);
    std::string meta = page->metadata == nullptr
                           ? "none"
                           : ((page->metadata->partsPresent & META_TAGS) ? "tags" : "empty");
    calls->pages.push_back(std::to_string(page->width) + "x" + std::to_string(page->rowCount) +
                           " fmt " + std::to_string(page->pixelFormat) + " alpha " +
                           std::to_string(page->hasAlpha) + " meta " + meta);
    // The page is recorded before the check, so with failAt 2 the second page is in the list and
    // the third is never delivered.
    return calls->pages.size() == calls->failAt ? ERR_GENERAL : 0;
}

TEST(LoadAndDispatch, PagesMetadataAndUnreadableSources) {
    std::string folder = UniqueTestPath(".src");
    std::string tiff = folder + "-pages.tif";
    std::string jpeg = folder + "-tagged.jpg";
    std::string png = folder + "-alpha.png";
    std::string damaged = folder + "-damaged.png";
    std::string text = folder + "-notes.txt";
    // Each page has a different size, so the recorded sizes show which page came and in what
    // order.
    RunToolChecked({tool::kConvert, "-size", "4x3", "xc:red", "-size", "5x2", "xc:green", "-size",
                    "6x1", "xc:blue", tiff});
    RunToolChecked({tool::kConvert, "-size", "7x5", "xc:gray", jpeg});
    // Writes one tag, so that the metadata has a tags part to find.
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Artist=Batch", jpeg});
    RunToolChecked({tool::kConvert, "-size", "2x2", "xc:#11223380", "PNG32:" + png});
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so the cut at 40 falls in the
    // start of the next chunk: the file still looks like a PNG but has no pixels.
    ASSERT_TRUE(WriteWholeFile(damaged, FileBytes(png).substr(0, 40)));
    ASSERT_TRUE(WriteWholeFile(text, "plain words, no picture\n"));

    struct Case {
        const char* name;
        std::string source;
        LoadContext context;
        size_t failAt;
        uint32_t code; // ~0u: any code, logged with the source path
        std::vector<std::string> pages;
    };
    // Only the three switches differ between the cases; the callback and its parameters are filled
    // in by the loop, since they point at that pass's own record.
    auto context = [](int allPages, int alpha, int metadata) {
        LoadContext c;
        c.allPages = allPages;
        c.alpha = alpha;
        c.metadata = metadata;
        return c;
    };
    const std::string rgb = " fmt " + std::to_string(PIXEL_RGB);
    const Case cases[] = {
        {"every page in order",
         tiff,
         context(1, 0, 0),
         99,
         0,
         {"4x3" + rgb + " alpha 0 meta none", "5x2" + rgb + " alpha 0 meta none",
          "6x1" + rgb + " alpha 0 meta none"}},
        {"the first failure ends the file",
         tiff,
         context(1, 0, 0),
         2,
         ERR_GENERAL,
         {"4x3" + rgb + " alpha 0 meta none", "5x2" + rgb + " alpha 0 meta none"}},
        {"first page only", tiff, context(0, 0, 0), 99, 0, {"4x3" + rgb + " alpha 0 meta none"}},
        {"metadata lent", jpeg, context(0, 0, 1), 99, 0, {"7x5" + rgb + " alpha 0 meta tags"}},
        {"alpha when asked", png, context(0, 1, 0), 99, 0, {"2x2" + rgb + " alpha 1 meta none"}},
        {"no alpha unless asked",
         png,
         context(0, 0, 0),
         99,
         0,
         {"2x2" + rgb + " alpha 0 meta none"}},
        {"missing file", folder + "-missing.png", context(0, 0, 0), 99, ERROR_FILE_NOT_FOUND, {}},
        {"not a picture", text, context(0, 0, 0), 99, ERR_GENERAL, {}},
        {"damaged picture", damaged, context(0, 0, 0), 99, ~0u, {}},
    };
    for (const Case& c : cases) {
        PageCalls calls;
        calls.failAt = c.failAt;
        // The case is const, so the callback goes into a copy.
        LoadContext loadContext = c.context;
        loadContext.imageFunction = RecordPage;
        loadContext.parameters = &calls;
        std::string logPath = UniqueTestPath(".log");
        HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        uint32_t code = LoadAndDispatch("/out", c.source.c_str(), &loadContext, log);
        // The log was opened without sharing and must be closed before its bytes are read back
        // below.
        CloseHandle(log);
        EXPECT_EQ(calls.pages, c.pages) << c.name;
        if (c.code == ~0u) {
            // Which code a damaged file gives is left open; the log check below still ties the
            // message to the code returned.
            EXPECT_NE(code, 0u) << c.name;
        } else {
            EXPECT_EQ(code, c.code) << c.name;
        }
        // Only a source that cannot be read is logged here; the image function logs its own.
        std::string logged = c.pages.empty() ? c.source + "\n" + LoadErrorMessage(code) + "\n" : "";
        // The case that fails on its second page delivered pages, so its log must be empty: the
        // loader passes the callback's error on without writing an entry, and RecordPage writes
        // none either.
        EXPECT_EQ(FileBytes(logPath), logged) << c.name;
    }
}

} // namespace batch_load_test
} // namespace
