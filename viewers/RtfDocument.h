// The rich-text document that the RTF reader builds and the rich-text view shows: paragraphs of
// formatted runs, tables of such paragraphs, and PNG and JPEG pictures. Text is UTF-8;
// measures are in twips (1/1440 inch) as the file gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t RTF_ALIGN_LEFT = 0;
constexpr int32_t RTF_ALIGN_CENTER = 1;
constexpr int32_t RTF_ALIGN_RIGHT = 2;
constexpr int32_t RTF_ALIGN_JUSTIFY = 3;

constexpr int32_t RTF_TAB_LEFT = 0;
constexpr int32_t RTF_TAB_CENTER = 1;
constexpr int32_t RTF_TAB_RIGHT = 2;
constexpr int32_t RTF_TAB_DECIMAL = 3;

constexpr int32_t RTF_PICTURE_PNG = 1;
constexpr int32_t RTF_PICTURE_JPEG = 2;

struct RtfFont {
    int32_t number = 0; // the \fN that names it
    std::string name;   // UTF-8
    int32_t family = 0; // 0 nil, 1 roman, 2 swiss, 3 modern, 4 script, 5 decor, 6 tech
    int32_t charset = 0;
    int32_t codePage = 0; // the code page its text is in; 0 is the document's
};

struct RtfColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool automatic = false; // the table's empty entry: the view's own colour
};

struct RtfCharFormat {
    int32_t font = -1;       // index into RtfDocument::fonts; -1 the view's default font
    int32_t halfPoints = 24; // size in half points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int32_t baseline = 0;   // 1 superscript, -1 subscript
    int32_t color = 0;      // index into RtfDocument::colors; 0 the automatic colour
    int32_t background = 0; // index into RtfDocument::colors; 0 none

    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfTab {
    int32_t position = 0;
    int32_t kind = RTF_TAB_LEFT;
    bool operator==(const RtfTab&) const = default;
};

struct RtfParaFormat {
    int32_t alignment = RTF_ALIGN_LEFT;
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t firstIndent = 0;
    int32_t spaceBefore = 0;
    int32_t spaceAfter = 0;
    std::vector<RtfTab> tabs;
};

// A run of text in one format, or one picture (picture >= 0, text empty). A tab is '\t', a line
// break inside the paragraph '\n'.
struct RtfRun {
    std::string text;
    RtfCharFormat format;
    int32_t picture = -1; // index into RtfDocument::pictures
};

struct RtfParagraph {
    RtfParaFormat format;
    std::vector<RtfRun> runs;
};

struct RtfPicture {
    int32_t kind = 0;  // RTF_PICTURE_PNG or RTF_PICTURE_JPEG
    std::string data;  // the picture file's bytes
    int32_t width = 0; // the goal size in twips (\picwgoal, \pichgoal), 0 when not given
    int32_t height = 0;
    int32_t scaleX = 100; // percent
    int32_t scaleY = 100;
};

struct RtfTableCell {
    int32_t rightEdge = 0; // twips from the row's left edge
    std::vector<RtfParagraph> paragraphs;
};

struct RtfTableRow {
    std::vector<RtfTableCell> cells;
};

struct RtfTable {
    std::vector<RtfTableRow> rows;
};

// The document in reading order: each block is a paragraph or a table.
struct RtfBlock {
    bool isTable = false;
    int32_t index = 0; // into paragraphs or tables
};

struct RtfDocument {
    std::vector<RtfFont> fonts;
    std::vector<RtfColor> colors;
    std::vector<RtfPicture> pictures;
    std::vector<RtfParagraph> paragraphs;
    std::vector<RtfTable> tables;
    std::vector<RtfBlock> blocks;
    // Characters taken in (a paragraph end, a tab and a picture count one each).
    int64_t characters = 0;
    // The text reached the limit of what the view takes; the rest was not read.
    bool truncated = false;
};
