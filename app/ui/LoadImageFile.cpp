#include "app/ui/LoadImageFile.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImageMemory.h"
#include "core/ImagePtr.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "formats/ImageLoader.h"
#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/PictureDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

uint32_t LoadImageFile(CRasterImage** out, int pixelFormat, const char* path,
                       const char* extensionHint, int type, CWnd* window, CProgressSink* progress) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    CFileByteStream stream;
    if (!stream.Open(path, GENERIC_READ))
        return stream.error != 0 ? stream.error : ERROR_FILE_NOT_FOUND;

    std::optional<CWaitCursor> wait;
    if (progress == nullptr)
        wait.emplace();
    ImageLoadRequest request;
    request.type = type;
    request.extensionHint = extensionHint;
    request.pixelFormat = pixelFormat;
    request.loadFlags = window != nullptr && ::IsWindow(window->m_hWnd) ? LOADFLAG_ALL_PAGES : 0;
    request.progress = progress;
    LoadedImage loaded;
    const uint32_t result = LoadImageFromStream(&stream, request, &loaded);
    if (result == 0)
        *out = loaded.image.release();
    return result;
}

namespace {

// Most pictures are read within this: the window shows nothing and takes no input away.
constexpr DWORD kMoment = 50;
// How often the interface thread looks at the read and its own messages while it waits.
constexpr DWORD kTick = 10;

// An image that only learns the size its reader asks for: its Create records it and refuses,
// so that the reader stops right after the header, before any row is made.
class CMeasuredImage final : public CRasterImage {
public:
    CMeasuredImage(int32_t loadFlags, int32_t pixelFormatWanted)
        : CRasterImage(GetAppTempStorage(), loadFlags, 1) {
        pixelFormat = pixelFormatWanted;
        hasAlpha = 1;
    }
    int Create(int32_t newWidth, int32_t newHeight) override {
        measuredWidth = newWidth;
        measuredHeight = newHeight;
        const int32_t channels = GetChannelCount();
        const int32_t bits = pixelFormat == PIXEL_BILEVEL ? 1 : bitsPerChannel > 8 ? 16 : 8;
        const int32_t alpha = pixelFormat == PIXEL_BILEVEL || pixelFormat == PIXEL_PALETTE ? 0
                              : hasAlpha                                                   ? 1
                                                                                           : 0;
        const int32_t row = channels > 0 && newWidth > 0 && newHeight > 0
                                ? CheckedRowBytes(channels, alpha, bits, newWidth)
                                : -1;
        if (row > 0)
            needed = static_cast<uint64_t>(row) * static_cast<uint64_t>(newHeight);
        else if (newWidth > 0 && newHeight > 0)
            needed = UINT64_MAX; // a row beyond what a buffer can have
        lastError = ERR_CANCELLED;
        return 0;
    }
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    uint64_t needed = 0;
};

// What the read and the interface thread share: the read may end after the interface thread
// has stopped waiting for it.
struct EditingLoadJob {
    std::string path;
    ForEditingLoad load;
    ImagePtr image;
    PictureMemoryRefusal refusal;
};

uint32_t RunEditingLoad(EditingLoadJob& job, const CancelToken& cancel, CProgressSink* shown) {
    CFileByteStream stream;
    if (!stream.Open(job.path.c_str(), GENERIC_READ))
        return stream.error != 0 ? stream.error : ERROR_FILE_NOT_FOUND;
    FileType type = job.load.type;
    const char* hint = job.load.extensionHint;
    if (type == FILETYPE_DETECT)
        type = hint != nullptr && *hint != '\0' ? GetFileTypeFromExtension(hint, nullptr)
                                                : DetectFileType(&stream);
    FormatEntry entry;
    GetFormatEntry(&entry, type);
    if (entry.Load == nullptr)
        return ERR_GENERAL;
    const int32_t loadFlags = job.load.allPages ? LOADFLAG_ALL_PAGES : 0;
    // The camera-RAW reader develops the whole picture before it makes its image, so its header
    // cannot be had alone; a sensor's picture is far below what any machine that runs the
    // program can give anyway.
    if (type != FILETYPE_CAMERA_RAW) {
        // The header first: a picture whose rows would need more than the machine can give is
        // refused before they are made. A reader that fails before its Create says why below.
        CMeasuredImage measured(loadFlags & ~LOADFLAG_ALL_PAGES, job.load.pixelFormat);
        CCancelTokenSink polled(&cancel, nullptr);
        // The reader stops at the measuring Create by design, and one that fails before it says
        // why in the load below: its code here tells nothing more.
        [[maybe_unused]] const uint32_t stopped = entry.Load(&measured, &stream, &polled);
        if (cancel.IsCancelled())
            return ERR_CANCELLED;
        if (measured.needed > job.load.available) {
            job.refusal.width = measured.measuredWidth;
            job.refusal.height = measured.measuredHeight;
            job.refusal.needed = measured.needed;
            job.refusal.available = job.load.available;
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!stream.Seek(0, 0))
            return stream.error != 0 ? stream.error : static_cast<uint32_t>(ERR_GENERAL);
    }
    ImageLoadRequest request;
    request.type = type;
    request.reader = entry.Load;
    request.pixelFormat = job.load.pixelFormat;
    request.loadFlags = loadFlags;
    request.cancel = &cancel;
    request.progress = shown;
    LoadedImage loaded;
    if (const uint32_t code = LoadImageFromStream(&stream, request, &loaded)) {
        // What a failed read filled goes back to the system, not kept for a picture to come.
        TrimImageMemory(0);
        return code;
    }
    job.image = std::move(loaded.image);
    return 0;
}

class CEditingLoadDlg : public CDialog {
public:
    CEditingLoadDlg(CTask& task, bool& stopped, std::string name)
        : m_task(task), m_stopped(stopped), m_name(std::move(name)) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        std::string caption;
        AfxLoadString(IDS_OPEN_WAIT_CAPTION, caption);
        SetWindowText(caption.c_str());
        ShowPercent(m_task.Progress().Percent());
        CenterWindow();
        return TRUE;
    }
    void ShowPercent(int percent) {
        if (percent == m_percent)
            return;
        m_percent = percent;
        std::string format;
        AfxLoadString(IDS_OPEN_WAIT_TEXT, format);
        char text[MAX_PATH + 128];
        std::snprintf(text, sizeof text, format.c_str(), m_name.c_str(), percent);
        SetDlgItemText(IDC_PROGRESS_TEXT, text);
    }
    // The wait ends at once; the reader hears the token at its next step.
    void OnCancel() override {
        m_stopped = true;
        m_task.Cancel();
    }
    void OnOK() override {}

private:
    CTask& m_task;
    bool& m_stopped;
    std::string m_name;
    int m_percent = -1;
};

} // namespace

uint64_t PictureMemoryAvailable() {
    uint64_t available = GetAvailablePhysicalMemory();
    const CTempStorage* storage = GetAppTempStorage();
    if (GetPagingSwitch() != 0 && storage != nullptr && storage->path[0] != '\0') {
        // A window of the rows in memory, the rest in the swap file.
        std::string folder = storage->path;
        folder.erase(std::min(folder.size(), folder.rfind('/') + 1));
        ULONGLONG freeBytes = 0;
        if (GetDiskFreeSpaceEx(folder.c_str(), &freeBytes, nullptr, nullptr))
            available += freeBytes;
    }
    return std::min<uint64_t>(available, static_cast<uint64_t>(MAX_REGION_BYTES));
}

uint32_t LoadImageFileForEditing(CRasterImage** out, const char* path, const ForEditingLoad& load,
                                 PictureMemoryRefusal* refusal) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (refusal != nullptr)
        *refusal = PictureMemoryRefusal{};
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<EditingLoadJob> job(new (std::nothrow) EditingLoadJob);
    std::unique_ptr<CTask> task(new (std::nothrow) CTask);
    if (job == nullptr || task == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    job->path = path;
    job->load = load;
    if (job->load.available == 0)
        job->load.available = PictureMemoryAvailable();
    TaskStart start;
    start.name = "orvx-open";
    start.priority = THREAD_PRIORITY_NORMAL;
    const CTask::Work work = [job](const CancelToken& cancel, CProgressSink* progress) {
        return RunEditingLoad(*job, cancel, progress);
    };
    bool stopped = false;
    if (!task->Start(start, work)) {
        // Without a thread the read runs here, and only Esc between its rows can stop it.
        CWaitCursor cursor;
        (void)task->RunInPlace(start, work); // its code is read below
    } else if (task->Wait(kMoment) != WAIT_OBJECT_0) {
        CWaitCursor cursor;
        AfxBeginOperation();
        {
            const HWND owner = load.owner != nullptr ? load.owner : GetActiveWindow();
            const char* slash = std::strrchr(path, '/');
            const std::string name = slash != nullptr ? slash + 1 : path;
            CEditingLoadDlg* shown = nullptr;
            CDelayedProgress progress(owner, [&](CWnd* parent) -> CDialog* {
                std::unique_ptr<CEditingLoadDlg> dialog(new (std::nothrow)
                                                            CEditingLoadDlg(*task, stopped, name));
                if (dialog == nullptr || !dialog->Create(IDD_DELAYED_PROGRESS, parent))
                    return nullptr;
                shown = dialog.get();
                return dialog.release();
            });
            const HANDLE thread = task->Handle();
            while (!task->IsDone() && !stopped) {
                (void)MsgWaitForMultipleObjectsEx(1, &thread, kTick, QS_ALLINPUT,
                                                  MWMO_INPUTAVAILABLE); // any end rechecks
                AfxPumpOperationMessages();
                if (AfxTakeCancelKey()) {
                    stopped = true;
                    task->Cancel();
                }
                progress.Poll();
                if (progress.Dialog() != nullptr && shown != nullptr) {
                    // Its Cancel is the one control that takes input while the read holds it
                    // off the others.
                    AfxSetOperationWindow(progress.Dialog()->m_hWnd);
                    shown->ShowPercent(task->Progress().Percent());
                }
            }
            progress.Finish();
            AfxSetOperationWindow(nullptr);
        }
        AfxEndOperation();
    }
    if (stopped) {
        LetTaskEndAlone(std::move(task));
        return ERR_CANCELLED;
    }
    task->Wait();
    const uint32_t code = task->Result();
    if (code == ERROR_NOT_ENOUGH_MEMORY && refusal != nullptr)
        *refusal = job->refusal;
    if (code == 0)
        *out = job->image.release();
    return code;
}
