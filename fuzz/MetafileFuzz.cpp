// The metafile reader on arbitrary bytes, drawing offscreen: the input is the file. Pictures are
// held to a megapixel, so that the run's time goes to the records.
#include "core/RasterImage.h"
#include "formats/ui/MetafileReader.h"
#include "fuzz/FuzzSupport.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

namespace {

void EnsureOffscreenApplication() {
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_metafile";
        static char* argv[] = {name, nullptr};
        SetMetafilePixelLimitForTests(1000000);
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
}

} // namespace

// Fontconfig keeps what it allocates for each font name it is asked about for the life of the
// process; that is not the reader's to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    EnsureOffscreenApplication();
    FuzzLoadAndSave(data, size, FuzzRequest{PIXEL_ANY, 0, 8}, LoadMetafileImage, nullptr, nullptr);
    return 0;
}
