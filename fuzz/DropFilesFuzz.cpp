// A DROPFILES block of any bytes, as a drop target receives it. An ANSI list is answered inside
// the block, ended there by its empty entry; a wide list in a new block, whose paths read back
// as the same UTF-16 text wherever the block's text was well-formed UTF-16.
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool IsWellFormed(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The wide entries of the block's list, up to its empty entry (the parser found one).
std::vector<std::u16string> WideEntries(const char* start, size_t bytes) {
    std::vector<std::u16string> entries;
    std::u16string entry;
    for (size_t at = 0; at + sizeof(WCHAR) <= bytes; at += sizeof(WCHAR)) {
        WCHAR unit;
        std::memcpy(&unit, start + at, sizeof unit);
        if (unit != 0) {
            entry.push_back(unit);
        } else if (entry.empty()) {
            break;
        } else {
            entries.push_back(entry);
            entry.clear();
        }
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of its own, so that a read past its end is caught.
    std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    const auto* block = reinterpret_cast<const DROPFILES*>(copy.get());
    BOOL allocated = TRUE;
    char* list = GetDropFilesList(size >= sizeof(DROPFILES) ? block : nullptr, size, &allocated);
    if (list == nullptr) {
        FuzzCheck(!allocated);
        return 0;
    }
    FuzzCheck(size >= sizeof(DROPFILES) && block->pFiles >= sizeof(DROPFILES) &&
              block->pFiles < size);
    const char* start = copy.get() + block->pFiles;
    size_t available = size - block->pFiles;
    if (!block->fWide) {
        FuzzCheck(!allocated && list == start);
        // Every entry, and the empty one that ends the list, lies inside the block.
        SplitFuzzStringList(start, available);
        return 0;
    }
    FuzzCheck(allocated);
    std::vector<std::u16string> wide = WideEntries(start, available);
    size_t index = 0;
    for (const char* path = list; *path != '\0'; path += std::strlen(path) + 1, ++index) {
        FuzzCheck(index < wide.size());
        if (!IsWellFormed(wide[index]))
            continue;
        int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        FuzzCheck(units > 0);
        std::u16string back(static_cast<size_t>(units), u'\0');
        FuzzCheck(MultiByteToWideChar(CP_ACP, 0, path, -1, back.data(), units) == units);
        back.pop_back();
        FuzzCheck(back == wide[index]);
    }
    FuzzCheck(index == wide.size());
    std::free(list);
    return 0;
}
