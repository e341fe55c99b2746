// The texts of the Exif page: which tag fills which row of which group, how each tag's value reads
// as text, the date-time rows' conversions and the storing of the ten editable rows into a tag
// table. Kept free of windows so that the texts can be checked against other tools directly.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct MetadataTagTable;

// One row: its name string, whether the user may type it, whether it holds a date-time.
struct ExifRowDef {
    uint32_t nameId;
    uint32_t editable;
    uint32_t date;
    uint32_t reserved;
};

struct ExifGroupDef {
    uint32_t nameId;
    const ExifRowDef* rows;
    uint32_t rowCount;
};

constexpr uint32_t kExifGroupCount = 5;
constexpr uint32_t kExifGpsGroup = 4;
// A sixth group follows the five; it has no rows and is never shown.
constexpr uint32_t kExifEmptyGroupNameId = 36300;
extern const ExifGroupDef kExifGroups[kExifGroupCount];

// An editable row and the tag it is written to, in the order the edits are written.
struct ExifEditableTag {
    int32_t parentTag; // -1: IFD0; 34665: the Exif sub-directory
    uint16_t tag;
    uint16_t type; // ASCII
    uint32_t group;
    uint32_t row;
    uint32_t date;
};
constexpr uint32_t kExifEditableTagCount = 10;
extern const ExifEditableTag kExifEditableTags[kExifEditableTagCount];

// The text shown for a value the page cannot name.
constexpr uint32_t kExifUnknownValueId = 35951;
// Longest text of a cell, in characters.
constexpr size_t kExifCellMaxChars = 255;

// Where the tag walk puts its texts (the grid's rows). A date row gets the tag's text as stored;
// the receiver converts it (ParseExifDateRow).
class ExifRowSink {
public:
    virtual void SetRowText(uint32_t group, uint32_t row, const char* text) = 0;

protected:
    ~ExifRowSink() = default;
};

struct ExifFormatContext {
    ExifRowSink* sink;
    // Byte order of the TIFF structure the tags came from (1 "II", 2 "MM"): UTF-16 comments
    // are stored in it.
    uint32_t fileByteOrder;
};

// Walks IFD0 (with its Exif and GPS sub-directories) and hands every tag the page knows to the
// sink as text; tags it does not know, maker notes and the interoperability directory are passed
// over.
void FormatExifTags(ExifFormatContext* context, const MetadataTagTable* table);

// The text of a comment value (8-byte character code, then the text) of *length bytes: ASCII
// text as it stands, UNICODE text decoded from UTF-16 in byteOrder; null for other codes or no
// text. *length becomes the result's byte count with its terminator, 0 for null.
std::unique_ptr<char[]> DecodeExifCommentText(uint32_t* length, const uint8_t* value,
                                              uint32_t byteOrder);

// Text fit for a cell: UTF-8 up to the first NUL, with invalid sequences, control characters and
// the characters that reorder text (bidirectional marks, embeddings, isolates) replaced by U+FFFD,
// cut after kExifCellMaxChars characters.
std::string MakeExifCellText(const char* bytes, size_t length);

// A date row from an Exif date-time ("YYYY:MM:DD HH:MM:SS", local time): the text the row shows
// and its UTC time; valid when the time converts both ways. A text that does not parse, or a time
// that does not convert, gives an empty text.
struct ExifDateRow {
    std::string text;
    SYSTEMTIME utc{};
    bool valid = false;
};
ExifDateRow ParseExifDateRow(const char* exifText);
// The shown form of a date row's UTC time, "YYYY-MM-DD HH:MM:SS" in local time; empty when the
// time does not convert.
std::string FormatExifDateRowText(const SYSTEMTIME& utc);
// The stored form, "YYYY:MM:DD HH:MM:SS" in local time; empty when the time does not convert.
std::string FormatExifDateTag(const SYSTEMTIME& utc);

// Writes one editable row's text into table (IFD0), into the Exif sub-directory for the rows that
// live there (made when missing). An empty text gives the tag with count 0, which the writers
// remove; the user comment is stored as UNDEFINED after the ASCII character code. False without
// memory.
[[nodiscard]] bool StoreExifEditText(MetadataTagTable* table, const ExifEditableTag& tag,
                                     const std::string& text);
