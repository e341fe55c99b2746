#include "editing/IconSheet.h"

#include "core/ErrorMessages.h"
#include "core/ImagePtr.h"
#include "core/PathHelpers.h"
#include "core/UniqueFileName.h"
#include "editing/BatchOutput.h"
#include "platform/win32/WinError.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char kIconExtension[] = "ico";

// True when both paths name one file, whatever the spelling.
bool SameFile(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The output path of the page: 0, ERROR_FILE_EXISTS for a taken name the mode keeps, or the
// naming's code.
uint32_t IconOutputPath(std::string* path, const char* outputFolder, const std::string& name,
                        int existsMode) {
    if (existsMode != OUTPUT_KEEP_EXISTING && existsMode != OUTPUT_OVERWRITE) {
        char numbered[MAX_PATH];
        int32_t counter = -1;
        uint32_t code =
            MakeUniqueFileName(numbered, outputFolder, name.c_str(), &counter, kIconExtension, 10);
        if (code == 0)
            *path = numbered;
        return code;
    }
    if (BuildTargetPath(*path, outputFolder, name.c_str(), 1, kIconExtension, 1) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    struct stat existing;
    return existsMode == OUTPUT_KEEP_EXISTING && stat(path->c_str(), &existing) == 0
               ? ERROR_FILE_EXISTS
               : 0;
}

} // namespace

uint32_t WriteIconForPage(const char* outputFolder, const char* sourcePath, CRasterImage* page,
                          void* parameters, HANDLE logFile) {
    auto* params = static_cast<IconJobParams*>(parameters);
    if (params->currentSource != sourcePath) {
        params->currentSource = sourcePath;
        params->pageNumber = 0;
    } else {
        ++params->pageNumber;
    }
    const char* slash = std::strrchr(sourcePath, '/');
    std::string name = slash != nullptr ? slash + 1 : sourcePath;
    // A picture's later pages are named as the numbered mode names them in an empty folder, so
    // that keeping does not stop at the second page and replacing does not leave only the last.
    if (params->pageNumber > 0 && params->existsMode != OUTPUT_NUMBERED_NAME) {
        const size_t dot = name.rfind('.');
        name = name.substr(0, dot) + std::to_string(params->pageNumber) + '.';
    }
    std::string path;
    if (uint32_t code = IconOutputPath(&path, outputFolder, name, params->existsMode); code != 0) {
        WriteErrorLogLine(logFile, code == ERROR_FILE_EXISTS ? path.c_str() : sourcePath, code);
        return code;
    }
    // An icon written over its own source would lose the picture it is read from.
    if (SameFile(path.c_str(), sourcePath)) {
        WriteErrorLogLine(logFile, path.c_str(), ERROR_FILE_EXISTS);
        return ERROR_FILE_EXISTS;
    }
    ImagePtr master(CreateRasterImage(0));
    if (master == nullptr) {
        WriteErrorLogLine(logFile, sourcePath, ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    master->pagingEnabled = 0;
    uint32_t code = PrepareIconMasterImage(master.get(), page,
                                           params->hasTransparent ? &params->transparent : nullptr,
                                           params->tolerance);
    // The writer puts the whole file together first and replaces nothing when it fails.
    if (code == 0)
        code = WriteIconFile(path.c_str(), params->formats, params->formatCount, master.get());
    if (code != 0)
        WriteErrorLogLine(logFile, path.c_str(), code);
    return code;
}
