// A URI list as another program's drag or clipboard offers it. Every path kept must be one the
// drop targets may use as it stands (absolute, no "." or "..", no control character, not too
// long); written out again and read back, the list must name the same paths. The same bytes
// then go the whole way a drop takes: as the URI list (and, after a first line, as GNOME's list)
// of a MIME data object, whose CF_HDROP block is read back with GetDropFilesList.
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinOleMime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckPath(const std::string& path) {
    FuzzCheck(!path.empty() && path[0] == '/' && path.size() <= URI_LIST_PATH_LIMIT);
    FuzzCheck(path == "/" || path.back() != '/');
    for (char c : path)
        FuzzCheck(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    size_t start = 1;
    while (start <= path.size()) {
        size_t next = path.find('/', start);
        if (next == std::string::npos)
            next = path.size();
        std::string_view component(path.data() + start, next - start);
        FuzzCheck(component != "." && component != "..");
        start = next + 1;
    }
}

// The paths of the CF_HDROP block of a data object, or none when it offers no block.
bool DropListOf(IDataObject* data, std::vector<std::string>& paths) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&format, &medium) != S_OK)
        return false;
    FuzzCheck(medium.tymed == TYMED_HGLOBAL);
    SIZE_T size = GlobalSize(medium.hGlobal);
    const void* block = GlobalLock(medium.hGlobal);
    FuzzCheck(block != nullptr);
    BOOL allocated = FALSE;
    char* list = GetDropFilesList(static_cast<const DROPFILES*>(block), size, &allocated);
    FuzzCheck(list != nullptr && !allocated);
    const char* blockEnd = static_cast<const char*>(block) + size;
    paths = SplitFuzzStringList(list, static_cast<size_t>(blockEnd - list));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return true;
}

void CheckMimeRoute(const MimeEntry& entry, const std::vector<std::string>& expected) {
    IDataObject* data = nullptr;
    if (CreateMimeDataObject(MimeData{entry}, &data) != S_OK)
        return;
    std::vector<std::string> dropped;
    bool offered = DropListOf(data, dropped);
    data->Release();
    // A list that names nothing usable offers no file list at all.
    FuzzCheck(offered == !expected.empty());
    FuzzCheck(dropped == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string paths;
    size_t count = ParseUriList(bytes, size, paths);
    std::vector<std::string> entries = SplitFuzzStringList(paths.data(), paths.size());
    FuzzCheck(entries.size() == count && count <= URI_LIST_ENTRY_LIMIT);
    for (const std::string& path : entries)
        CheckPath(path);

    std::string again;
    std::string written = BuildUriList(paths.c_str());
    FuzzCheck(ParseUriList(written.data(), written.size(), again) == count);
    FuzzCheck(again == paths);

    CheckMimeRoute(MimeEntry{MIME_URI_LIST, std::string(bytes, size)}, entries);
    // GNOME's list is a verb line followed by the same URIs.
    const void* newline = std::memchr(bytes, '\n', size);
    if (newline != nullptr) {
        size_t rest = static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1;
        std::string gnomePaths;
        ParseUriList(bytes + rest, size - rest, gnomePaths);
        CheckMimeRoute(MimeEntry{MIME_GNOME_COPIED_FILES, std::string(bytes, size)},
                       SplitFuzzStringList(gnomePaths.data(), gnomePaths.size()));
    }
    return 0;
}
