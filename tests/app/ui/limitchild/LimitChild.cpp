// A program that runs one document action under a file-size limit of its own, set once
// everything else is ready, so that a test sees how the action meets a full disk:
//   "document_limit_child FILE BYTES" saves a picture to FILE; the swap file is limited as well.
//   "document_limit_child --undo" inverts the picture while the swap file cannot take the
//   image the undo stack is to keep.
// Exit status: 0 when the action behaved as it should under the limit and said so once, 1 when
// the save went through, 2 otherwise.
#include "app/ui/ImagoroDoc.h"
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"
#include "processing/ToneAdjust.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>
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

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;

CRasterImage* MakePicture() {
    CRasterImage* image = CreateRasterImage(0);
    image->pixelFormat = PIXEL_RGB;
    if (image->Create(kWidth, kHeight) != 1) {
        delete image;
        return nullptr;
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int32_t x = 0; x < kWidth * 3; ++x)
            row[x] = static_cast<uint8_t>(x + y);
        image->dirty = 1;
    }
    return image;
}

bool LimitFileSize(rlim_t bytes) {
    struct rlimit limit = {bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int Save(CImagoroDoc& document, AnswerMessages& hook, const char* path, rlim_t bytes) {
    CRasterImage* image = MakePicture();
    if (image == nullptr || document.SetImage(image, FALSE, nullptr) != 1 || !LimitFileSize(bytes))
        return 2;
    BOOL saved = document.DoSave(path, TRUE);
    return saved ? 1 : hook.messages == 1 ? 0 : 2;
}

// The picture's rows sit above a hole the size of a picture; the limit falls between them. The
// inverted picture takes the hole, and writing the old one's rows back for the undo stack
// fails: the command completes and says once that it cannot be undone.
int InvertWithoutUndoRoom(CImagoroDoc& document, AnswerMessages& hook) {
    CRasterImage* hole = MakePicture();
    CRasterImage* image = MakePicture();
    if (hole == nullptr || image == nullptr || document.SetImage(image, FALSE, nullptr) != 1)
        return 2;
    const int64_t limit = image->regionOffset;
    delete hole;
    if (limit <= 0 || !LimitFileSize(static_cast<rlim_t>(limit)))
        return 2;
    document.ApplyOperation(InvertColors, nullptr, FALSE, nullptr);
    CRasterImage* inverted = document.GetImage();
    if (inverted == image || inverted == nullptr || !document.m_undoStack.empty() ||
        !document.IsModified() || hook.messages != 1)
        return 2;
    int32_t count = 1;
    uint8_t** rows = inverted->LockRows(kHeight - 1, &count, 0);
    if (rows == nullptr || (*rows)[5] != static_cast<uint8_t>(255 - (5 + kHeight - 1)))
        return 2;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool undo = argc == 2 && std::strcmp(argv[1], "--undo") == 0;
    if (argc != 3 && !undo)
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
    std::string swapPath = std::string(temp != nullptr ? temp : "/tmp") + "/orvx-child-swap-" +
                           std::to_string(::getpid()) + ".tmp";
    if (swap.Create(swapPath.c_str(), 1) != 1)
        return 2;
    SetAppTempStorage(&swap);
    // The limit holds for the swap file too: the picture stays in memory.
    SetPagingSwitch(0);
    int status = 2;
    {
        CImagoroDoc document;
        status = undo ? InvertWithoutUndoRoom(document, hook)
                      : Save(document, hook, argv[1], std::strtoull(argv[2], nullptr, 10));
    }
    SetAppTempStorage(nullptr);
    return status;
}
