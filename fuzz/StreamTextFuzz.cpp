// The line and formatted-value readers on arbitrary input. The format is built from directives
// whose destinations are exactly as large as the directive may fill, each in its own heap
// block, so that any write past one is caught.
#include "core/CharClass.h"
#include "core/MemoryByteStream.h"
#include "core/StreamText.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Directive {
    const char* text;
    size_t destinationBytes; // 0 when the directive takes no argument
};

const Directive kDirectives[] = {
    {"%d", 4},   {"%i", 4},    {"%u", 4},   {"%o", 4},    {"%x", 4},    {"%X", 4},
    {"%hd", 2},  {"%hi", 2},   {"%ld", 4},  {"%I64d", 8}, {"%I64x", 8}, {"%p", sizeof(void*)},
    {"%3d", 4},  {"%0d", 4},   {"%*d", 0},  {"%n", 4},    {"%hn", 2},   {"%f", 4},
    {"%e", 4},   {"%g", 4},    {"%lf", 8},  {"%Lf", 8},   {"%hf", 8},   {"%4f", 4},
    {"%c", 1},   {"%5c", 5},   {"%*c", 0},  {"%1s", 2},   {"%7s", 8},   {"%*3s", 0},
    {"%s", 0},   {"%[a]", 0},  {" ", 0},    {",", 0},     {"%%", 0},    {"x", 0},
    {"%Id", 4},  {"%I32d", 4}, {"%Fd", 4},  {"%Nd", 4},   {"%wd", 4},   {"%I", 4},
    {"%lld", 4}, {"%lLf", 8},  {"%hhd", 2}, {"%D", 4},    {"%E", 4},
};
constexpr size_t kDirectiveCount = sizeof(kDirectives) / sizeof(kDirectives[0]);
constexpr size_t kMaxDirectives = 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool tables = (InitCharClassTable(), true);
    (void)tables;
    if (size < 2 || size > UINT32_MAX)
        return 0;
    // Byte 0: how many directives follow and the size of the line buffer; then one byte per
    // directive; the rest is the input text.
    const size_t directives = 1 + data[0] % kMaxDirectives;
    const int32_t lineSize = data[0] / kMaxDirectives;
    if (size < 1 + directives)
        return 0;
    std::string format;
    std::vector<std::unique_ptr<uint8_t[]>> destinations;
    void* arguments[kMaxDirectives] = {};
    size_t argumentCount = 0;
    for (size_t i = 0; i < directives; i++) {
        const Directive& directive = kDirectives[data[1 + i] % kDirectiveCount];
        format += directive.text;
        if (directive.destinationBytes > 0) {
            destinations.emplace_back(new uint8_t[directive.destinationBytes]);
            arguments[argumentCount++] = destinations.back().get();
        }
    }
    const uint8_t* text = data + 1 + directives;
    const uint32_t textSize = static_cast<uint32_t>(size - 1 - directives);

    CMemoryByteStream stream;
    if (!stream.Open("text", GENERIC_READ | GENERIC_WRITE) || !stream.Write(text, textSize) ||
        !stream.Open("text", GENERIC_READ))
        return 0;
    int32_t stored = StreamScanFormatted(&stream, format.c_str(), arguments[0], arguments[1],
                                         arguments[2], arguments[3], arguments[4], arguments[5]);
    if (stored < 0 || stored > static_cast<int32_t>(argumentCount))
        __builtin_trap();

    // The rest of the input, line by line, into a buffer of exactly the size given.
    std::unique_ptr<char[]> line(new char[lineSize > 0 ? lineSize : 1]);
    int64_t before = stream.Tell();
    while (StreamReadLine(line.get(), lineSize, &stream) != nullptr && line[0] != '\0') {
        if (stream.Tell() <= before && lineSize > 1)
            __builtin_trap();
        before = stream.Tell();
    }
    return 0;
}
