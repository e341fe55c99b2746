#include "viewers/ui/PictureDecode.h"

#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"
#include "processing/ColorValue.h"
#include "processing/Resample.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Taken by the interface thread (the windows' decodes, the document's open) and by the
// process's end; the tasks' own threads never touch it.
std::mutex g_endingLock;

std::vector<std::unique_ptr<CTask>>& EndingTasks() {
    // Its destructor waits for what still runs: a reader's thread never outlives the process's
    // static objects it uses.
    static std::vector<std::unique_ptr<CTask>> tasks;
    return tasks;
}

void LetEndedGo(std::vector<std::unique_ptr<CTask>>& tasks) {
    std::erase_if(tasks, [](const std::unique_ptr<CTask>& task) { return task->IsDone(); });
}

} // namespace

void LetTaskEndAlone(std::unique_ptr<CTask> task) {
    std::lock_guard<std::mutex> hold(g_endingLock);
    std::vector<std::unique_ptr<CTask>>& tasks = EndingTasks();
    LetEndedGo(tasks);
    if (task == nullptr)
        return;
    task->Cancel();
    if (task->IsDone() || !task->IsRunning())
        return; // its thread has ended or is ending: the wait is at most its last instructions
    try {
        tasks.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
        // Without room to keep it, the task is waited for here, as any owner would.
    }
}

size_t TasksEndingAlone() {
    std::lock_guard<std::mutex> hold(g_endingLock);
    std::vector<std::unique_ptr<CTask>>& tasks = EndingTasks();
    LetEndedGo(tasks);
    return tasks.size();
}

LPARAM NextDecodeNumber() {
    static LPARAM last = 0;
    return ++last;
}

SIZE FitIntoBox(SIZE source, SIZE box) {
    if (box.cx < 1 || box.cy < 1 || source.cx < 1 || source.cy < 1)
        return source;
    const double scale =
        std::min(static_cast<double>(box.cx) / source.cx, static_cast<double>(box.cy) / source.cy);
    if (scale >= 1.0)
        return source;
    return {std::max<LONG>(1, std::lround(scale * source.cx)),
            std::max<LONG>(1, std::lround(scale * source.cy))};
}

namespace {

// The source resampled to fitted in a new image, which takes what the file says of the picture.
uint32_t Shrunk(CRasterImage* source, SIZE fitted, CProgressSink* progress, ImagePtr* out) {
    ImagePtr shrunk(CreateRasterImage(LOADFLAG_PAGES_IF_NO_INDEX));
    if (shrunk == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (CopyImageLayout(shrunk.get(), source) != 0 || !shrunk->Create(fitted.cx, fitted.cy))
        return shrunk->lastError != 0 ? shrunk->lastError : static_cast<uint32_t>(ERR_UNSUPPORTED);
    if (const int code = ResizeImage(shrunk.get(), source, RESAMPLE_LINEAR, progress))
        return static_cast<uint32_t>(code);
    shrunk->pageCount = source->pageCount;
    shrunk->pageIndex = source->pageIndex;
    shrunk->sourceBitsPerPixel = source->sourceBitsPerPixel;
    shrunk->xResolution = source->xResolution;
    shrunk->yResolution = source->yResolution;
    *out = std::move(shrunk);
    return 0;
}

} // namespace

uint32_t ShrinkIntoBox(ImagePtr* image, SIZE box, CProgressSink* progress) {
    if (image == nullptr || *image == nullptr)
        return ERROR_INVALID_PARAMETER;
    CRasterImage* source = image->get();
    const SIZE fitted = FitIntoBox({source->width, source->rowCount}, box);
    if (fitted.cx >= source->width && fitted.cy >= source->rowCount)
        return 0;
    return Shrunk(source, fitted, progress, image);
}

uint32_t CopyIntoBox(CRasterImage* source, SIZE box, CProgressSink* progress, ImagePtr* copy) {
    if (source == nullptr || copy == nullptr)
        return ERROR_INVALID_PARAMETER;
    const SIZE fitted = FitIntoBox({source->width, source->rowCount}, box);
    if (fitted.cx < source->width || fitted.cy < source->rowCount)
        return Shrunk(source, fitted, progress, copy);
    CRasterImage* made = nullptr;
    const int code = DuplicateImage(&made, source, progress);
    ImagePtr duplicate(made);
    if (code != 0)
        return static_cast<uint32_t>(code);
    if (duplicate == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    *copy = std::move(duplicate);
    return 0;
}
