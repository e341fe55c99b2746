/*
 * Builds the target path for one result, settles the writer from the extension if none is set, and
 * saves the image through a stream, logging a failure once before returning it. The name check and
 * the creation of the file are separate steps, so another program can take the name in between.
 * The stream's refusal to open an existing file is therefore what finally decides in the modes
 * that don't overwrite. The caller's spec is changed too: a writer found once stays in it for
 * later calls.
 */
#include "editing/BatchOutput.h"

#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/FileByteStream.h"
#include "core/PathHelpers.h"
#include "core/UniqueFileName.h"
#include "formats/FileTypeDetection.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFolder.h"

#include <cstring>
#include <string>

namespace {

// This is only an early answer that spares a useless encode; a query that fails counts as a free
// name, and OpenNew in SaveTo still has the last word.
bool NameTaken(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesEx(path, GetFileExInfoStandard, &data) != FALSE;
}

// 0, or the stream's code; the stream removes its own temporary file on every failure.
uint32_t SaveTo(const char* path, bool mayReplace, CRasterImage* image, const OutputSpec* spec) {
    // Asked before the stream is opened, so a run cancelled between two files doesn't start
    // another one.
    if (spec->cancel != nullptr && spec->cancel->IsCancelled())
        return ERR_CANCELLED;
    CFileByteStream stream;
    int opened = mayReplace ? stream.Open(path, GENERIC_WRITE) : stream.OpenNew(path);
    if (!opened)
        return stream.error != 0 ? stream.error : ERR_GENERAL;
    // The sink is built in any case but handed to the writer only when there is a token to poll.
    CCancelTokenSink polled(spec->cancel, nullptr);
    uint32_t code =
        spec->save(&stream, image, spec->saveOptions, spec->cancel != nullptr ? &polled : nullptr);
    if (code != 0)
        return code; // the stream's destructor drops the unfinished file
    // Closed by hand because the close can fail too, and a destructor could not return that code.
    if (!stream.Close())
        return stream.error != 0 ? stream.error : ERR_GENERAL;
    return 0;
}

} // namespace

uint32_t WriteBatchOutput(const char* outputFolder, const char* sourcePath, CRasterImage* image,
                          OutputSpec* spec, HANDLE logFile) {
    const char* slash = std::strrchr(sourcePath, '/');
    const char* name = slash != nullptr ? slash + 1 : sourcePath;
    const char* extension = spec->extension != nullptr ? spec->extension : "";
    // Any mode other than keep or overwrite counts as numbered.
    const bool numbered =
        spec->existsMode != OUTPUT_KEEP_EXISTING && spec->existsMode != OUTPUT_OVERWRITE;

    std::string path;
    char numberedPath[MAX_PATH];
    // Kept outside the lambda so that a retry after a lost name carries on from the same counter.
    int32_t counter = -1;
    auto nextName = [&]() -> uint32_t {
        if (numbered) {
            uint32_t code =
                MakeUniqueFileName(numberedPath, outputFolder, name, &counter, extension, 10);
            if (code == 0)
                path = numberedPath;
            return code;
        }
        if (BuildTargetPath(path, outputFolder, name, 1, extension, 1) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        return spec->existsMode == OUTPUT_KEEP_EXISTING && NameTaken(path.c_str())
                   ? ERROR_FILE_EXISTS
                   : 0;
    };
    uint32_t code = nextName();
    if (code == ERROR_FILE_EXISTS) {
        WriteErrorLogLine(logFile, path.c_str(), code);
        return code;
    }
    if (code != 0) {
        WriteErrorLogLine(logFile, sourcePath, code);
        return code;
    }
    if (spec->save == nullptr) {
        FormatEntry entry;
        GetFormatEntry(&entry, GetFileTypeFromExtension(extension, nullptr));
        spec->save = entry.Save;
        if (spec->save == nullptr) {
            WriteErrorLogLine(logFile, path.c_str(), ERR_UNSUPPORTED);
            return ERR_UNSUPPORTED;
        }
    }
    for (;;) {
        // Each turn encodes the whole image again under the new name; keep and overwrite leave
        // after the first turn whatever the code.
        code = SaveTo(path.c_str(), spec->existsMode == OUTPUT_OVERWRITE, image, spec);
        // Someone took the name while the file was written: a numbered name moves on.
        if (code != ERROR_ALREADY_EXISTS || !numbered)
            break;
        uint32_t named = nextName();
        if (named != 0) {
            WriteErrorLogLine(logFile, named == ERROR_FILE_EXISTS ? path.c_str() : sourcePath,
                              named);
            return named;
        }
    }
    if (code != 0)
        WriteErrorLogLine(logFile, path.c_str(), code);
    return code;
}
