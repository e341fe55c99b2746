// The RTF reader on arbitrary bytes. Whatever it reads, the document it builds must hang
// together: every block, run and picture index points at something, and the text stays within
// the limit.
#include "core/MemoryByteStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"
#include "viewers/RtfReader.h"

#include <cstddef>
#include <cstdint>

namespace {

void CheckParagraph(const RtfDocument& doc, const RtfParagraph& paragraph) {
    for (const RtfRun& run : paragraph.runs) {
        if (run.picture >= static_cast<int32_t>(doc.pictures.size()) ||
            (run.picture < 0 && run.text.empty()) ||
            run.format.font >= static_cast<int32_t>(doc.fonts.size()) || run.format.color < 0 ||
            (run.format.color > 0 && run.format.color >= static_cast<int32_t>(doc.colors.size())))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemoryByteStream input;
    if (!OpenFuzzInput(input, data, size))
        return 0;
    RtfDocument doc;
    const DWORD code = ReadRtf(&input, &doc);
    if (code != 0 && code != ERR_RTF_FORMAT)
        __builtin_trap(); // a memory stream never fails to read
    if (doc.characters > RTF_TEXT_LIMIT)
        __builtin_trap();
    for (const RtfBlock& block : doc.blocks) {
        if (block.isTable ? block.index >= static_cast<int32_t>(doc.tables.size())
                          : block.index >= static_cast<int32_t>(doc.paragraphs.size()))
            __builtin_trap();
    }
    for (const RtfParagraph& paragraph : doc.paragraphs)
        CheckParagraph(doc, paragraph);
    for (const RtfTable& table : doc.tables)
        for (const RtfTableRow& row : table.rows)
            for (const RtfTableCell& cell : row.cells)
                for (const RtfParagraph& paragraph : cell.paragraphs)
                    CheckParagraph(doc, paragraph);
    return 0;
}
