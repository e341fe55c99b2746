// Loading one source file of a batch tool on the job's worker and handing each of its pages,
// in the kind of image the tools work on, to the tool's image function.
#pragma once

#include "platform/win32/WinHandle.h"

#include <cstdint>

class CancelToken;
class CRasterImage;

// 0 or the code of the failure, which the function logged itself.
using BatchImageFunction = uint32_t (*)(const char* outputFolder, const char* sourcePath,
                                        CRasterImage* page, void* parameters, HANDLE logFile);
using BatchImageEndFunction = void (*)(const char* outputFolder, void* parameters, HANDLE logFile);

struct LoadContext {
    int allPages = 0;
    int alpha = 0;
    // The file's metadata is read and lent to each page for the tool's writer.
    int metadata = 0;
    BatchImageFunction imageFunction = nullptr;
    void* parameters = nullptr;
    BatchImageEndFunction endFunction = nullptr;
    // The run's token (WizardJob::cancel), polled by the reader as it decodes; none: not
    // cancellable.
    const CancelToken* cancel = nullptr;
};

// The job's file function: loads sourcePath as 8-bit RGB (with alpha when asked) and runs the
// image function on each page in order until one fails. 0 or the first code; a failure to read
// the file is logged here, the image function logs its own.
[[nodiscard]] uint32_t LoadAndDispatch(const char* outputFolder, const char* sourcePath,
                                       void* context, HANDLE logFile);
// The job's end function: the context's end function, when it has one.
void FinishLoadJob(const char* outputFolder, void* context, HANDLE logFile);
