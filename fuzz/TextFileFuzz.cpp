// Text loading and line breaking on arbitrary bytes. The first byte picks the text test and the
// width; the rest is the file. The loaded text is broken into lines, and the same file shown
// through its stream in small slices must give the same lines: the same offsets for text
// without a mark, the same text line by line for UTF-16.
#include "core/MemoryByteStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"
#include "viewers/TextFile.h"
#include "viewers/TextLines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A slice holds any whole line of at most 39 characters of 4 bytes and its line end, so that
// no line is cut at a slice's end.
constexpr int64_t kSliceBase = 176;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int32_t check = data[0] & 1;
    const int32_t width = (data[0] >> 1) % 40;
    CMemoryByteStream input;
    if (!OpenFuzzInput(input, data + 1, size - 1))
        return 0;
    HGLOBAL block = nullptr;
    int64_t length = 0;
    if (LoadTextFile(&input, &block, &length, check) != 0)
        return 0;
    const char* text = static_cast<const char*>(GlobalLock(block));
    if (text == nullptr && length > 0)
        __builtin_trap();
    const std::string loaded(text != nullptr ? text : "", static_cast<size_t>(length));
    GlobalUnlock(block);
    GlobalFree(block);

    const CFixedTextMeasure measure(1, 1);
    CLineTable lines;
    int64_t height;
    if (BreakLines(measure, width, -1, loaded.data(), length, &lines, &height) != 0)
        return 0;
    for (int64_t i = 1; i < lines.Count(); ++i)
        if (lines.At(i) <= lines.At(i - 1) || lines.At(i) > length)
            __builtin_trap(); // every line takes at least one byte
    if (lines.At(lines.Count() - 1) != length)
        __builtin_trap();

    CMemoryByteStream again;
    OpenFuzzInput(again, data + 1, size - 1);
    CStreamedText streamed;
    if (streamed.Open(&again) != 0)
        __builtin_trap();
    const int32_t kind = streamed.Kind();
    if (kind == TEXT_KIND_UTF8)
        return 0; // stray bytes convert differently line by line than in one piece
    bool done = false;
    for (int guard = 0; !done; ++guard) {
        if (guard > 100000 ||
            streamed.BreakSlice(measure, width, kSliceBase + data[0] % 64, 0, &done) != 0)
            __builtin_trap();
    }
    if (streamed.Lines().Count() != lines.Count())
        __builtin_trap();
    std::string joined, line;
    for (int64_t i = 0; i < streamed.Lines().Count(); ++i) {
        if (kind == TEXT_KIND_ANSI && streamed.Lines().At(i) != lines.At(i))
            __builtin_trap();
        if (streamed.ReadLine(i, &line) != 0)
            __builtin_trap();
        joined += line;
    }
    if (joined != loaded)
        __builtin_trap();
    return 0;
}
