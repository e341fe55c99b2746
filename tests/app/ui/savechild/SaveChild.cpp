// A program that saves one picture through the document and nothing else, so that a test can
// run a save under limits of its own: "document_save_child FILE BYTES" saves under a file-size
// limit of BYTES, set once everything else is ready (the swap file is written to as well). Its exit
// status: 0 when the save failed and said so once, 1 when it saved, 2 otherwise.
#include "app/ui/ImagoroDoc.h"
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

class AnswerMessages : public CModalHook {
public:
    bool Answer(ModalRun& run) override {
        if (run.kind != MODAL_MESSAGE_BOX)
            return false;
        ++messages;
        run.result = IDOK;
        return true;
    }
    void Unanswered(const ModalRun&) override {}
    int messages = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    // A write past the limit is to fail, not to end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qt(argc, argv);
    CWinApp app("Orvalix");
    HINSTANCE resources = LoadLibrary("orvxres.so");
    if (resources == nullptr)
        return 2;
    AfxSetResourceHandle(resources);
    AnswerMessages hook;
    AfxSetModalHook(&hook);
    CTempStorage swap;
    const char* temp = std::getenv("TMPDIR");
    std::string swapPath = std::string(temp != nullptr ? temp : "/tmp") + "/orvx-child-swap.tmp";
    if (swap.Create(swapPath.c_str(), 1) != 1)
        return 2;
    SetAppTempStorage(&swap);
    // The limit holds for the swap file too: the picture stays in memory.
    SetPagingSwitch(0);

    CRasterImage* image = CreateRasterImage(0);
    image->pixelFormat = PIXEL_RGB;
    if (image->Create(300, 200) != 1)
        return 2;
    for (int32_t y = 0; y < 200; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int32_t x = 0; x < 900; ++x)
            row[x] = static_cast<uint8_t>(x + y);
        image->dirty = 1;
    }
    int status = 2;
    {
        CImagoroDoc document;
        const rlim_t bytes = std::strtoull(argv[2], nullptr, 10);
        struct rlimit limit = {bytes, bytes};
        if (document.SetImage(image, FALSE, nullptr) == 1 &&
            ::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            BOOL saved = document.DoSave(argv[1], TRUE);
            status = saved ? 1 : hook.messages == 1 ? 0 : 2;
        }
    }
    SetAppTempStorage(nullptr);
    return status;
}
