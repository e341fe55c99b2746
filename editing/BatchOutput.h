// Writing one result of a batch tool: its name from the source's, what happens when that name
// is taken, the save through the chosen format's writer, and a log entry for every failure.
#pragma once

#include "formats/FormatRegistry.h"
#include "platform/win32/WinHandle.h"

#include <cstdint>

class CancelToken;
class CRasterImage;

constexpr int OUTPUT_KEEP_EXISTING = 0;
constexpr int OUTPUT_OVERWRITE = 1;
constexpr int OUTPUT_NUMBERED_NAME = 2;

struct OutputSpec {
    const char* extension = nullptr;
    int existsMode = OUTPUT_KEEP_EXISTING;
    // Resolved from the extension on first use when null.
    SaveImageFn save = nullptr;
    const void* saveOptions = nullptr;
    // The run's token (WizardJob::cancel), polled by the writer between its rows; none: not
    // cancellable. A cancelled write leaves no file, as every failed write does.
    const CancelToken* cancel = nullptr;
};

// Writes image as "<outputFolder>/<source name up to its last dot>.<extension>". 0 or the code
// it logged. A result never replaces a file unless the mode says overwrite: in the other modes a
// name taken while the file was written fails with ERROR_ALREADY_EXISTS (keep) or moves on to the
// next number; a failed write leaves no file and never touches one that was there.
[[nodiscard]] uint32_t WriteBatchOutput(const char* outputFolder, const char* sourcePath,
                                        CRasterImage* image, OutputSpec* spec, HANDLE logFile);
