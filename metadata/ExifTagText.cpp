/*
 * Turns the tags of a metadata table into the texts of an Exif page, and edited texts back into
 * tags. FormatExifTags walks a table, descends into nested Exif and GPS tables and hands each text
 * to the context's sink under a group and row number, which are positions in kExifGroups and its
 * row arrays. Values are read through ValuesOf and FirstOf, which turn data that is not held into
 * zeros. Text taken from the file passes through MakeExifCellText before it is shown.
 * StoreExifEditText works in the other direction, and the date functions convert between local
 * Exif text and UTC.
 */
#include "metadata/ExifTagText.h"

#include "core/ByteStream.h"
#include "metadata/MetaDateTime.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The position of a row in its array is the row number used by kAsciiPlaces, ExifTagText and
// kExifEditableTags. Inserting or moving a row therefore means renumbering those places too.
constexpr ExifRowDef kCameraRows[] = {
    {35869, 1, 0, 0}, {35870, 1, 0, 0}, {36307, 0, 0, 0}, {36308, 0, 0, 0},
    {36309, 0, 0, 0}, {36310, 0, 0, 0}, {36311, 0, 0, 0}, {36312, 0, 0, 0},
};

// The second number is 1 in exactly the rows, here and in the other groups, that kExifEditableTags
// lists, and the third is 1 in exactly those whose entry there ends in 1. The tables have to be
// changed together.
constexpr ExifRowDef kImageRows[] = {
    {35871, 1, 0, 0}, {35872, 1, 0, 0}, {35873, 1, 1, 0}, {35874, 1, 0, 0}, {35875, 1, 0, 0},
    {35876, 1, 1, 0}, {35877, 1, 1, 0}, {35866, 0, 0, 0}, {35867, 0, 0, 0}, {35868, 0, 0, 0},
    {35878, 0, 0, 0}, {35879, 0, 0, 0}, {35880, 0, 0, 0}, {35881, 0, 0, 0}, {35882, 0, 0, 0},
    {35883, 0, 0, 0}, {35884, 0, 0, 0}, {35885, 1, 0, 0}, {36313, 0, 0, 0},
};

constexpr ExifRowDef kExposureRows[] = {
    {35886, 0, 0, 0}, {35887, 0, 0, 0}, {35888, 0, 0, 0}, {35889, 0, 0, 0}, {35890, 0, 0, 0},
    {35891, 0, 0, 0}, {35892, 0, 0, 0}, {35893, 0, 0, 0}, {35894, 0, 0, 0}, {35895, 0, 0, 0},
    {35896, 0, 0, 0}, {35897, 0, 0, 0}, {35898, 0, 0, 0}, {35899, 0, 0, 0}, {35900, 0, 0, 0},
    {35901, 0, 0, 0}, {35902, 0, 0, 0}, {35903, 0, 0, 0}, {35904, 0, 0, 0}, {35905, 0, 0, 0},
    {35906, 0, 0, 0}, {35907, 0, 0, 0}, {35908, 0, 0, 0}, {35909, 0, 0, 0}, {35910, 0, 0, 0},
    {35911, 0, 0, 0}, {35912, 0, 0, 0}, {35913, 0, 0, 0}, {35914, 0, 0, 0}, {35915, 0, 0, 0},
    {35916, 0, 0, 0}, {35917, 0, 0, 0}, {35918, 0, 0, 0}, {35919, 0, 0, 0}, {35920, 0, 0, 0},
    {35921, 0, 0, 0}, {35922, 0, 0, 0}, {35923, 0, 0, 0}, {35924, 0, 0, 0}, {35925, 0, 0, 0},
    {36301, 0, 0, 0}, {36302, 0, 0, 0}, {36303, 0, 0, 0}, {36304, 0, 0, 0}, {36305, 0, 0, 0},
    {36306, 0, 0, 0},
};

constexpr ExifRowDef kVersionRows[] = {
    {35926, 0, 0, 0},
    {35927, 0, 0, 0},
    {35928, 0, 0, 0},
    {35929, 0, 0, 0},
};

// Rows 0 to 31 stand for GPS tags 0 to 31: FormatGpsTags uses the tag number itself as the row, so
// the order must stay that of the tags.
constexpr ExifRowDef kGpsRows[] = {
    {36100, 0, 0, 0}, {36101, 0, 0, 0}, {36102, 0, 0, 0}, {36103, 0, 0, 0}, {36104, 0, 0, 0},
    {36105, 0, 0, 0}, {36106, 0, 0, 0}, {36107, 0, 0, 0}, {36108, 0, 0, 0}, {36109, 0, 0, 0},
    {36110, 0, 0, 0}, {36111, 0, 0, 0}, {36112, 0, 0, 0}, {36113, 0, 0, 0}, {36114, 0, 0, 0},
    {36115, 0, 0, 0}, {36116, 0, 0, 0}, {36117, 0, 0, 0}, {36118, 0, 0, 0}, {36119, 0, 0, 0},
    {36120, 0, 0, 0}, {36121, 0, 0, 0}, {36122, 0, 0, 0}, {36123, 0, 0, 0}, {36124, 0, 0, 0},
    {36125, 0, 0, 0}, {36126, 0, 0, 0}, {36127, 0, 0, 0}, {36128, 0, 0, 0}, {36129, 0, 0, 0},
    {36130, 0, 0, 0}, {36314, 0, 0, 0},
};

// Takes the array by reference so that N is deduced. A plain pointer does not compile here, which
// keeps the row counts in kExifGroups in step with the arrays.
template <size_t N> constexpr uint32_t CountOf(const ExifRowDef (&)[N]) {
    return static_cast<uint32_t>(N);
}

// Resource strings of the values.
constexpr uint32_t kNotDefined = 35950;
constexpr uint32_t kOther = 35952;
constexpr uint32_t kInfinity = 36050;
constexpr uint32_t kInches = 36051;
constexpr uint32_t kGainNone = 36049;

// Indexed directly by the value of tag 37384, so it must have an entry for every value below the
// 25 that ExifTagText checks. Values without a text of their own share 35951; value 17, for
// example, gives 35978.
constexpr uint32_t kLightSources[25] = {
    35951, 35967, 35968, 35969, 35970, 35951, 35951, 35951, 35951, 35971, 35972, 35973, 35974,
    35975, 35976, 35977, 35951, 35978, 35979, 35980, 35981, 35982, 35983, 35984, 35985,
};

struct FlashText {
    uint32_t value;
    uint32_t id;
};
// The flash values have gaps, so FlashTextOf searches for the exact value instead of adding it to
// a base identifier. A combination not listed here is shown as unknown.
constexpr FlashText kFlashTexts[] = {
    {0, 35986},  {1, 35987},  {5, 35988},  {7, 35989},  {9, 35990},  {13, 35991},
    {15, 35992}, {16, 35993}, {24, 35994}, {25, 35995}, {29, 35996}, {31, 35997},
    {32, 35998}, {65, 35999}, {69, 36000}, {71, 36001}, {73, 36002}, {77, 36003},
    {79, 36004}, {89, 36005}, {93, 36006}, {95, 36007},
};

// Indexed by the value of tag 41495, which ExifTagText first checks to be below 9. Value 2 gives
// 36008, while 0 and 6 share 35951.
constexpr uint32_t kSensingMethods[9] = {35951, 35950, 36008, 36009, 36010,
                                         36011, 35951, 36012, 36013};

constexpr uint16_t kExifPointerTag = 34665;
constexpr uint16_t kGpsPointerTag = 34853;
constexpr uint16_t kUserCommentTag = 37510;

// The 8-byte character codes of comment values.
constexpr uint8_t kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr uint8_t kUnicodeCode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

std::string LoadText(uint32_t id) {
    // A fixed buffer bounds the resource texts: one that does not fit in 255 bytes and the
    // terminator is cut.
    char buffer[256];
    LoadString(GetResourceModule(), id, buffer, sizeof buffer);
    return buffer;
}

std::string Unknown() {
    return LoadText(kExifUnknownValueId);
}

// "%.2f" without the locale: the C library's decimal point follows LC_NUMERIC, which the
// toolkit sets from the user's environment.
std::string Fixed2(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // to_chars writes no terminator, so the string is built from the end pointer it returns. A
    // quotient of two 32-bit numbers has at most ten digits before the point and always fits; a
    // failed conversion would give an empty text.
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

// (n + d/2) / d, wide enough that no numerator of a rational overflows.
uint64_t RoundedQuotient(uint64_t n, uint64_t d) {
    // Adding half the divisor rounds to the nearest whole number: 7/2 becomes (7 + 1) / 2 = 4. A
    // zero denominator gives 0 instead of a division by zero.
    return d == 0 ? 0 : (n + d / 2) / d;
}

// The values of an entry as the storage rule keeps them (host order element by element).
struct TagValues {
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    uint16_t type = 0;
    uint32_t size = 1; // bytes of one element

    // Element does no bounds check of its own, so callers ask here first, with the number of
    // elements they need and not the last index.
    bool Has(uint32_t elements) const { return data != nullptr && count >= elements; }
    // Signed types are sign-extended into the 32 bits, so an SSHORT of -1 reads as 0xFFFFFFFF. For
    // rationals the step is a whole element and the result is the numerator alone. Types not
    // listed, such as floating point, read as 0.
    uint32_t Element(uint32_t index) const {
        const uint8_t* at = data + static_cast<size_t>(index) * size;
        switch (type) {
        case FIELD_SBYTE:
            return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*at)));
        case FIELD_SHORT: {
            // memcpy is used because the value is only known as bytes, which need not be aligned
            // for a wider type.
            uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case FIELD_SSHORT: {
            int16_t v;
            std::memcpy(&v, at, 2);
            return static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        case FIELD_LONG:
        case FIELD_SLONG:
        case FIELD_RATIONAL:
        case FIELD_SRATIONAL: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        case FIELD_BYTE:
        case FIELD_ASCII:
        case FIELD_UNDEFINED:
            return *at;
        default:
            return 0;
        }
    }
    bool IsRational() const { return type == FIELD_RATIONAL || type == FIELD_SRATIONAL; }
    // Numerator and denominator of rational index; 0/0 for other types.
    void Rational(uint32_t index, uint32_t* n, uint32_t* d) const {
        *n = *d = 0;
        // Both outputs are already zero at this point, so a missing element looks like a zero
        // denominator, which the formatters have to handle anyway.
        if (!IsRational() || !Has(index + 1))
            return;
        const uint8_t* at = data + static_cast<size_t>(index) * 8;
        std::memcpy(n, at, 4);
        std::memcpy(d, at + 4, 4);
    }
};

// An empty entry, a nested table or a length that cannot be computed leaves data null and count 0,
// so that every Has call with at least one element fails. The value of a nested entry points to a
// table and must not be read as bytes.
TagValues ValuesOf(const MetadataTag* entry) {
    TagValues values;
    values.type = entry->type;
    values.size = GetTagTypeSize(entry->type);
    uint32_t length;
    if (entry->count == 0 || (entry->flags & TAG_NESTED) ||
        !ComputeTagLength(entry->type, entry->count, &length))
        return values;
    values.data = static_cast<const uint8_t*>(StoredTagValue(entry, length));
    values.count = values.data != nullptr ? entry->count : 0;
    return values;
}

// The first value: N, and for rationals D; 0 for a value that is not held.
struct FirstValue {
    uint32_t n = 0;
    uint32_t d = 0;
};

// Callers cannot tell a stored 0 from a value that is not held. For types other than rationals d
// stays 0, which is why the ratio texts show such an entry as unknown instead of dividing.
FirstValue FirstOf(const TagValues& values) {
    FirstValue first;
    if (!values.Has(1))
        return first;
    if (values.IsRational())
        values.Rational(0, &first.n, &first.d);
    else
        first.n = values.Element(0);
    return first;
}

std::string AsciiText(const TagValues& values) {
    if (values.data == nullptr)
        return std::string();
    return MakeExifCellText(reinterpret_cast<const char*>(values.data), values.count);
}

// baseId is the identifier that value 0 would have, not that of first. With first 1, last 8 and
// base 35952, value 3 loads 35955. The range check keeps a value from the file from reaching
// unrelated strings.
std::string IndexedText(uint32_t n, uint32_t first, uint32_t last, uint32_t baseId) {
    return n >= first && n <= last ? LoadText(baseId + n) : Unknown();
}

// The decoder reads count as a number of bytes, so a value with wider elements is refused here.
// byteOrder matters only for comments marked as Unicode.
std::string CommentText(const TagValues& values, uint32_t byteOrder) {
    if (values.data == nullptr || values.size != 1)
        return std::string();
    uint32_t length = values.count;
    std::unique_ptr<char[]> text = DecodeExifCommentText(&length, values.data, byteOrder);
    if (text == nullptr)
        return std::string();
    return MakeExifCellText(text.get(), length);
}

// group is a position in kExifGroups and row a position in that group's row array.
struct Place {
    uint32_t group;
    uint32_t row;
};

// The ASCII tags and where they go.
struct AsciiPlace {
    uint16_t tag;
    Place place;
};
// FormatExifTags looks here before it calls ExifTagText, so a tag listed here never reaches the
// switch there, not even when its type is not ASCII.
constexpr AsciiPlace kAsciiPlaces[] = {
    {270, {1, 0}},   {271, {0, 0}},   {272, {0, 1}},   {305, {1, 1}},   {306, {1, 2}},
    {315, {1, 3}},   {33432, {1, 4}}, {34852, {2, 3}}, {36867, {1, 5}}, {36868, {1, 6}},
    {37520, {1, 7}}, {37521, {1, 8}}, {37522, {1, 9}}, {42016, {3, 3}}, {42032, {0, 2}},
    {42033, {0, 3}}, {42035, {0, 5}}, {42036, {0, 6}}, {42037, {0, 7}},
};

// The text is often a temporary, so the pointer handed to the sink is good only until SetRowText
// returns.
void Put(ExifFormatContext* context, Place place, const std::string& text) {
    context->sink->SetRowText(place.group, place.row, text.c_str());
}

// Accepts exactly four one-byte digits, two for each part: "0230" becomes "2.30" and "0100"
// becomes "1.0". For anything else *shown is false and the row gets no text.
std::string VersionText(const TagValues& values, bool* shown) {
    *shown = false;
    if (values.count != 4 || values.size != 1 || values.data == nullptr)
        return std::string();
    const uint8_t* b = values.data;
    for (int i = 0; i < 4; ++i)
        if (b[i] < '0' || b[i] > '9')
            return std::string();
    *shown = true;
    int major = (b[0] - '0') * 10 + (b[1] - '0');
    int minor = (b[2] - '0') * 10 + (b[3] - '0');
    return std::to_string(major) + "." + std::to_string(minor);
}

// Times of a second or more are shown as decimals, so 3/2 gives "1.50 s". Shorter ones become a
// fraction with numerator 1 and a rounded denominator: 10/1250 gives (1250 + 5) / 10 = 125, hence
// "1/125 s". Zero is handled first because n is the divisor in that last step.
std::string ExposureTimeText(FirstValue v) {
    if (v.d == 0)
        return Unknown();
    if (v.n == 0)
        return "0 s";
    if (v.n >= v.d)
        return Fixed2(static_cast<double>(v.n) / v.d) + " s";
    uint64_t denominator = v.n == 1 ? v.d : (uint64_t{v.d} + v.n / 2) / v.n;
    return "1/" + std::to_string(denominator) + " s";
}

// FirstOf returns the raw 32 bits, so both halves are turned back into signed numbers before the
// division; 0xFFFFFFFF over 2 gives "-0.50".
std::string SignedRatioText(FirstValue v) {
    if (v.d == 0)
        return Unknown();
    return Fixed2(static_cast<double>(static_cast<int32_t>(v.n)) / static_cast<int32_t>(v.d));
}

std::string RatioText(FirstValue v, const char* unit) {
    if (v.d == 0)
        return Unknown();
    return Fixed2(static_cast<double>(v.n) / v.d) + unit;
}

std::string FlashTextOf(uint32_t n) {
    for (const FlashText& flash : kFlashTexts)
        if (flash.value == n)
            return LoadText(flash.id);
    return Unknown();
}

// Returns false for a tag the page passes over.
bool ExifTagText(const MetadataTag* entry, const TagValues& values, uint32_t byteOrder,
                 Place* place, std::string* text) {
    // For a value that is not held v is 0/0, so each case below also decides what an empty entry
    // shows, either through its zero denominator or through its choice for 0.
    FirstValue v = FirstOf(values);
    // The place is often set before the value has been examined. It counts only when the function
    // returns true; the caller ignores it otherwise.
    auto at = [&](uint32_t group, uint32_t row) { *place = Place{group, row}; };
    switch (entry->tag) {
    case 274:
        at(1, 15);
        *text = IndexedText(v.n, 1, 8, 36038);
        return true;
    case 531:
        at(1, 16);
        *text = IndexedText(v.n, 1, 2, 36046);
        return true;
    case 33434:
        at(2, 0);
        *text = ExposureTimeText(v);
        return true;
    case 33437:
        at(2, 1);
        *text = v.d == 0 ? Unknown() : "f/" + Fixed2(static_cast<double>(v.n) / v.d);
        return true;
    case 34850:
        at(2, 2);
        *text = v.n == 0 ? LoadText(kNotDefined) : IndexedText(v.n, 1, 8, 35952);
        return true;
    case 34855:
        at(2, 4);
        *text = std::to_string(v.n);
        return true;
    case 36864:
    case 40960: {
        bool shown;
        *text = VersionText(values, &shown);
        at(3, entry->tag == 36864 ? 0 : 1);
        return shown;
    }
    case 37121: {
        at(1, 10);
        static constexpr uint8_t kRgb[4] = {4, 5, 6, 0};
        static constexpr uint8_t kYcbcr[4] = {1, 2, 3, 0};
        *text = Unknown();
        // The value is compared as four raw bytes, so the type and count must match before memcmp
        // may read them. Any other component order stays unknown.
        if (entry->type == FIELD_UNDEFINED && values.count == 4 && values.data != nullptr) {
            if (std::memcmp(values.data, kRgb, 4) == 0)
                *text = "RGB";
            else if (std::memcmp(values.data, kYcbcr, 4) == 0)
                *text = "YCbCr";
        }
        return true;
    }
    case 37122:
        at(1, 11);
        *text = entry->type == FIELD_RATIONAL && v.d > 0 ? Fixed2(static_cast<double>(v.n) / v.d)
                                                         : Unknown();
        return true;
    case 37377:
    case 37380:
        at(2, entry->tag == 37377 ? 6 : 9);
        *text = SignedRatioText(v);
        return true;
    case 37379:
        at(2, 8);
        *text = v.n == 0xFFFFFFFF ? Unknown() : SignedRatioText(v);
        return true;
    case 37378:
    case 37381:
        at(2, entry->tag == 37378 ? 7 : 10);
        *text = RatioText(v, "");
        return true;
    case 37382:
        at(2, 11);
        // Two numerators are marks and not distances: 0xFFFFFFFF for infinity and 0 for unknown.
        // Both are tested before the ratio is formed.
        if (v.n == 0xFFFFFFFF)
            *text = LoadText(kInfinity);
        else
            *text = v.n == 0 ? Unknown() : RatioText(v, " m");
        return true;
    case 37383:
        at(2, 12);
        if (v.n == 0)
            *text = LoadText(kNotDefined);
        else if (v.n == 255)
            *text = LoadText(kOther);
        else
            *text = IndexedText(v.n, 1, 6, 35960);
        return true;
    case 37384:
        at(2, 13);
        // The bound protects the table lookup. 255 lies outside the table and has a text of its
        // own.
        if (v.n < 25)
            *text = LoadText(kLightSources[v.n]);
        else
            *text = v.n == 255 ? LoadText(kOther) : Unknown();
        return true;
    case 37385:
        at(2, 14);
        *text = FlashTextOf(v.n);
        return true;
    case 37386:
        at(2, 15);
        *text = RatioText(v, " mm");
        return true;
    case kUserCommentTag:
        at(1, 17);
        *text = CommentText(values, byteOrder);
        return !text->empty();
    case 40961:
        at(1, 12);
        *text = v.n == 1        ? std::string("sRGB")
                : v.n == 2      ? std::string("Adobe RGB")
                : v.n == 0xFFFF ? std::string("Uncalibrated")
                                : Unknown();
        return true;
    case 40962:
    case 40963:
        at(1, entry->tag == 40962 ? 13 : 14);
        *text = std::to_string(v.n);
        return true;
    case 41483:
        at(2, 17);
        *text = RatioText(v, " BCPS");
        return true;
    case 41486:
    case 41487:
        at(2, entry->tag == 41486 ? 19 : 20);
        *text = RatioText(v, "");
        return true;
    case 41488:
        at(2, 21);
        *text = v.n == 2 ? LoadText(kInches) : Unknown();
        return true;
    case 41492:
        at(2, 22);
        // Both coordinates are read below, so the entry must really hold two shorts; otherwise the
        // row is left without a text.
        if (entry->type != FIELD_SHORT || entry->count != 2 || !values.Has(2))
            return false;
        *text =
            "x:" + std::to_string(values.Element(0)) + " y:" + std::to_string(values.Element(1));
        return true;
    case 41495:
        at(2, 24);
        *text = v.n < 9 ? LoadText(kSensingMethods[v.n]) : Unknown();
        return true;
    case 41728:
        at(2, 25);
        *text = v.n == 3 ? LoadText(36014) : Unknown();
        return true;
    case 41729:
        at(2, 26);
        *text = v.n == 1 ? LoadText(36015) : Unknown();
        return true;
    case 41985:
        at(2, 28);
        *text = IndexedText(v.n, 0, 1, 36016);
        return true;
    case 41986:
        at(2, 29);
        *text = IndexedText(v.n, 0, 2, 36018);
        return true;
    case 41987:
        at(2, 30);
        *text = IndexedText(v.n, 0, 1, 36021);
        return true;
    case 41989:
        at(2, 32);
        *text = v.n == 0 ? Unknown() : std::to_string(v.n) + " mm";
        return true;
    case 41990:
        at(2, 33);
        *text = IndexedText(v.n, 0, 3, 36023);
        return true;
    case 41991:
        at(2, 34);
        *text = v.n == 0 ? LoadText(kGainNone) : IndexedText(v.n, 1, 4, 36026);
        return true;
    // These two tags share three texts, 36031 to 36033. Tag 41993 below uses 36031 as well for its
    // 0 but continues at 36034, so it cannot use one contiguous range.
    case 41992:
    case 41994:
        at(2, entry->tag == 41992 ? 35 : 37);
        *text = IndexedText(v.n, 0, 2, 36031);
        return true;
    case 41993:
        at(2, 36);
        *text = v.n == 0 ? LoadText(36031) : IndexedText(v.n, 1, 2, 36033);
        return true;
    case 41996:
        at(2, 39);
        *text = IndexedText(v.n, 1, 3, 36035);
        return true;
    default:
        return false;
    }
}

// n is the first character of an ASCII value as FirstOf reads it, so only that character decides.
// The cast to an unsigned byte makes the comparison independent of the signedness of char.
std::string CharacterText(uint32_t n, std::initializer_list<std::pair<char, uint32_t>> choices) {
    for (const auto& choice : choices)
        if (n == static_cast<uint8_t>(choice.first))
            return LoadText(choice.second);
    return Unknown();
}

// Degrees, minutes and seconds of a latitude or longitude, the minutes' fraction carried into the
// seconds.
std::string CoordinateText(const TagValues& values) {
    // The caller has checked for three rationals; Rational would otherwise leave zeros here.
    uint32_t n0, d0, n1, d1, n2, d2;
    values.Rational(0, &n0, &d0);
    values.Rational(1, &n1, &d1);
    values.Rational(2, &n2, &d2);
    uint64_t degrees = RoundedQuotient(n0, d0);
    uint64_t minutes = n1;
    uint64_t extraSeconds = 0;
    // Minutes may be stored as a fraction instead of using the seconds. For 3050/100 the whole
    // part is 30, the remainder is 3050 * 60 - 30 * 100 * 60 = 3000, and 3000/100 adds 30 seconds.
    // Denominators 0 and 1 skip this, which also avoids dividing by zero. The 64-bit products
    // cannot overflow.
    if (d1 > 1) {
        minutes = n1 / d1;
        uint64_t remainder = uint64_t{n1} * 60 - minutes * d1 * 60;
        extraSeconds = RoundedQuotient(remainder, d1);
    }
    uint64_t seconds = RoundedQuotient(n2, d2) + extraSeconds;
    return std::to_string(degrees) + " " + std::to_string(minutes) + "'" + std::to_string(seconds) +
           "\"";
}

// Unlike RatioText, a zero denominator or a value that is not held is shown as 0.00 and not as
// unknown.
std::string PlainRatio(const TagValues& values, const char* unit) {
    FirstValue v = FirstOf(values);
    return Fixed2(v.d == 0 ? 0.0 : static_cast<double>(v.n) / v.d) + unit;
}

// Returns false for a GPS tag the page passes over.
bool GpsTagText(const MetadataTag* entry, const TagValues& values, uint32_t byteOrder,
                std::string* text) {
    uint32_t n = FirstOf(values).n;
    switch (entry->tag) {
    case 0: {
        // These bytes stand in when the entry does not hold four one-byte values, giving "2.300".
        // Only the first byte is followed by a point.
        uint32_t b[4] = {2, 3, 0, 0};
        if (values.Has(4) && values.size == 1)
            for (uint32_t i = 0; i < 4; ++i)
                b[i] = values.Element(i);
        *text = std::to_string(b[0]) + "." + std::to_string(b[1]) + std::to_string(b[2]) +
                std::to_string(b[3]);
        return true;
    }
    case 1:
    case 3:
    case 19:
    case 21:
        *text = CharacterText(n, {{'N', 36200}, {'S', 36201}, {'E', 36202}, {'W', 36203}});
        return true;
    case 2:
    case 4:
    case 20:
    case 22:
        if (!values.IsRational() || !values.Has(3))
            return false;
        *text = CoordinateText(values);
        return true;
    case 5:
        *text = n == 0 ? LoadText(36204) : n == 1 ? LoadText(36205) : Unknown();
        return true;
    case 6:
    case 31:
        *text = PlainRatio(values, " m");
        return true;
    case 7: {
        if (!values.IsRational() || !values.Has(3))
            return false;
        std::string parts[3];
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t num, den;
            values.Rational(i, &num, &den);
            parts[i] = std::to_string(RoundedQuotient(num, den));
        }
        *text = parts[0] + ":" + parts[1] + ":" + parts[2];
        return true;
    }
    case 8:
    case 18:
    case 29:
        *text = entry->type == FIELD_ASCII ? AsciiText(values) : std::string();
        return true;
    case 9:
        *text = CharacterText(n, {{'A', 36206}, {'V', 36207}});
        return true;
    case 10:
        *text = CharacterText(n, {{'2', 36208}, {'3', 36209}});
        return true;
    case 11:
    case 13:
    case 15:
    case 17:
    case 24:
    case 26:
        *text = PlainRatio(values, "");
        return true;
    case 12:
        *text = CharacterText(n, {{'K', 36210}, {'M', 36211}, {'N', 36212}});
        return true;
    case 14:
    case 16:
    case 23:
        *text = CharacterText(n, {{'T', 36213}, {'M', 36214}});
        return true;
    case 25:
        *text = CharacterText(n, {{'K', 36215}, {'M', 36216}, {'N', 36217}});
        return true;
    case 27:
    case 28:
        *text = CommentText(values, byteOrder);
        return !text->empty();
    case 30:
        *text = n == 0 ? LoadText(36218) : n == 1 ? LoadText(36219) : Unknown();
        return true;
    default:
        return false;
    }
}

// GPS tags need a walk of their own because their numbers start at 0 and have their own meanings,
// apart from those in ExifTagText.
void FormatGpsTags(ExifFormatContext* context, const MetadataTagTable* table) {
    for (uint32_t i = 0; i < table->count; ++i) {
        const MetadataTag* entry = &table->entries[i];
        // The tag becomes the row number below, and kGpsRows ends at row 31.
        if (entry->tag > 31)
            continue;
        std::string text;
        if (GpsTagText(entry, ValuesOf(entry), context->fileByteOrder, &text))
            Put(context, Place{kExifGpsGroup, entry->tag}, text);
    }
}

// Returns null for an entry that is not flagged as nested, whose value is ordinary data and must
// not be cast to a table.
const MetadataTagTable* NestedTable(const MetadataTag* entry) {
    return (entry->flags & TAG_NESTED) ? static_cast<const MetadataTagTable*>(entry->value)
                                       : nullptr;
}

// Takes the place of a hidden character, so that a reader sees that something was there instead of
// the text silently closing up.
constexpr WCHAR kReplacement = 0xFFFD;

// Characters that must not reach a cell as they are: controls, and those that reorder the text
// around them (so that a value cannot make another read backwards).
bool IsHiddenCharacter(WCHAR c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string Utf8Of(const std::u16string& text) {
    if (text.empty())
        return std::string();
    // The length is passed explicitly, so neither call counts or writes a terminator and the
    // string gets exactly the converted bytes. The first call only measures, the second fills; if
    // measuring fails the result is empty.
    int length = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace

// The order defines the group numbers: 0 camera, 1 image, 2 exposure, 3 version. They are written
// as plain numbers in kAsciiPlaces, ExifTagText and kExifEditableTags, and kExifGpsGroup has to be
// the position of kGpsRows.
const ExifGroupDef kExifGroups[kExifGroupCount] = {
    {35930, kCameraRows, CountOf(kCameraRows)},     {35931, kImageRows, CountOf(kImageRows)},
    {35932, kExposureRows, CountOf(kExposureRows)}, {35952, kVersionRows, CountOf(kVersionRows)},
    {36299, kGpsRows, CountOf(kGpsRows)},
};

// The first number is the tag of the sub-directory that holds the entry, or -1 for the table
// itself; the tag, its type, the group and the row follow. StoreExifEditText does not consult the
// type given here: it stores 37510 as FIELD_UNDEFINED and everything else as ASCII.
const ExifEditableTag kExifEditableTags[kExifEditableTagCount] = {
    {-1, 271, FIELD_ASCII, 0, 0, 0},      {-1, 272, FIELD_ASCII, 0, 1, 0},
    {-1, 270, FIELD_ASCII, 1, 0, 0},      {-1, 305, FIELD_ASCII, 1, 1, 0},
    {-1, 306, FIELD_ASCII, 1, 2, 1},      {-1, 315, FIELD_ASCII, 1, 3, 0},
    {-1, 33432, FIELD_ASCII, 1, 4, 0},    {34665, 36867, FIELD_ASCII, 1, 5, 1},
    {34665, 36868, FIELD_ASCII, 1, 6, 1}, {34665, 37510, FIELD_ASCII, 1, 17, 0},
};

// Each entry takes one of three routes: a pointer tag leads into its nested table, a tag of
// kAsciiPlaces is shown as plain text, and the rest go to ExifTagText. The Exif sub-directory is
// handled by recursion, since its tags share the groups and the switch with the main table.
void FormatExifTags(ExifFormatContext* context, const MetadataTagTable* table) {
    if (table == nullptr || context == nullptr || context->sink == nullptr)
        return;
    for (uint32_t i = 0; i < table->count; ++i) {
        const MetadataTag* entry = &table->entries[i];
        if (entry->tag == kExifPointerTag || entry->tag == kGpsPointerTag) {
            const MetadataTagTable* nested = NestedTable(entry);
            // A pointer that was not turned into a table has nothing to show, and the tables of
            // places do not list its tag.
            if (nested == nullptr)
                continue;
            if (entry->tag == kExifPointerTag)
                FormatExifTags(context, nested);
            else
                FormatGpsTags(context, nested);
            continue;
        }
        TagValues values = ValuesOf(entry);
        bool ascii = false;
        for (const AsciiPlace& place : kAsciiPlaces) {
            if (place.tag != entry->tag)
                continue;
            // Set whatever the type is: a listed tag that is not ASCII is passed over and does not
            // fall through to ExifTagText.
            ascii = true;
            if (entry->type == FIELD_ASCII)
                Put(context, place.place, AsciiText(values));
            break;
        }
        if (ascii)
            continue;
        Place place{};
        std::string text;
        if (ExifTagText(entry, values, context->fileByteOrder, &place, &text))
            Put(context, place, text);
    }
}

std::unique_ptr<char[]> DecodeExifCommentText(uint32_t* length, const uint8_t* value,
                                              uint32_t byteOrder) {
    // *length carries the input size in and the output size out. It is read before being cleared,
    // so that every early return below reports 0.
    uint32_t in = *length;
    *length = 0;
    // More than 8 bytes are required because the first 8 are the character code. This also
    // guarantees at least one text byte, which the look at the last byte below relies on.
    if (value == nullptr || in <= 8)
        return nullptr;
    const uint8_t* text = value + 8;
    uint32_t textLength = in - 8;
    std::string out;
    if (std::memcmp(value, kAsciiCode, 8) == 0) {
        // Only one trailing NUL is dropped, namely the terminator that StoreExifEditText writes. A
        // comment made of nothing else yields an empty string, not null.
        if (text[textLength - 1] == 0)
            --textLength;
        out.assign(reinterpret_cast<const char*>(text), textLength);
    } else if (std::memcmp(value, kUnicodeCode, 8) == 0) {
        // Stored in the byte order of the file's TIFF structure, as writers that follow the
        // standard (and exiftool) put it, whatever the machine that wrote it.
        std::u16string wide(textLength / 2, u'\0');
        for (size_t i = 0; i < wide.size(); ++i) {
            const uint8_t* at = text + i * 2;
            // The units are assembled from single bytes, so the host's own order plays no part: 00
            // 41 in a big-endian file and 41 00 in a little-endian one both give "A". An odd last
            // byte was already left out by the division by 2.
            wide[i] = static_cast<char16_t>(byteOrder == BYTE_ORDER_BIG ? (at[0] << 8) | at[1]
                                                                        : at[0] | (at[1] << 8));
        }
        if (!wide.empty() && wide.back() == 0)
            wide.pop_back();
        out = Utf8Of(wide);
        if (out.empty())
            return nullptr;
    } else {
        return nullptr;
    }
    // The caller owns the buffer. The length reported below includes the terminator, so an ASCII
    // comment "Hi" gives 3.
    auto result = std::make_unique<char[]>(out.size() + 1);
    std::memcpy(result.get(), out.data(), out.size());
    result[out.size()] = '\0';
    *length = static_cast<uint32_t>(out.size() + 1);
    return result;
}

std::string MakeExifCellText(const char* bytes, size_t length) {
    if (bytes == nullptr)
        return std::string();
    // The text ends at the first NUL or at length, whichever comes first, so the bytes need no
    // terminator. The upper limit below is needed because the conversion takes its length as an
    // int.
    length = strnlen(bytes, length);
    if (length == 0 || length > INT32_MAX)
        return std::string();
    // Each invalid byte becomes U+FFFD on the way to UTF-16.
    int units = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), nullptr, 0);
    std::u16string wide(static_cast<size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), wide.data(), units);
    std::u16string shown;
    size_t characters = 0;
    // characters counts what the reader sees and i counts UTF-16 units. They drift apart at
    // surrogate pairs, so a pair uses up one of the kExifCellMaxChars and is never cut in half.
    for (size_t i = 0; i < wide.size() && characters < kExifCellMaxChars; ++i, ++characters) {
        char16_t c = wide[i];
        // A high surrogate is copied together with the low one after it, and the extra step of i
        // keeps the second half from being examined alone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            shown += c;
            shown += wide[++i];
            continue;
        }
        shown += IsHiddenCharacter(c) ? kReplacement : c;
    }
    return Utf8Of(shown);
}

ExifDateRow ParseExifDateRow(const char* exifText) {
    ExifDateRow row;
    int year, month, day, hour, minute, second;
    // Fewer than six numbers would leave some variables unset, so any other result returns the row
    // as it was constructed.
    if (exifText == nullptr || std::sscanf(exifText, "%d:%d:%d %d:%d:%d", &year, &month, &day,
                                           &hour, &minute, &second) != 6)
        return row;
    // The fields of SYSTEMTIME are 16 bits wide, and without these checks the casts would wrap: a
    // month of 65537 would turn into 1. The year stops at 30827, the last one SYSTEMTIME supports.
    // Whether the date exists is left to the conversion below.
    if (year < 0 || year > 30827 || month < 0 || month > 0xFFFF || day < 0 || day > 0xFFFF ||
        hour < 0 || hour > 0xFFFF || minute < 0 || minute > 0xFFFF || second < 0 || second > 0xFFFF)
        return row;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc, back;
    if (!MetaLocalToUtc(local, utc))
        return row;
    row.text = FormatMetaDateTime(local);
    row.utc = utc;
    // The time converted back is not used; only whether the conversion succeeds counts. When it
    // fails, text and utc are filled in although valid is false, so callers have to look at valid.
    row.valid = MetaUtcToLocal(utc, back) != FALSE;
    return row;
}

std::string FormatExifDateRowText(const SYSTEMTIME& utc) {
    SYSTEMTIME local;
    return MetaUtcToLocal(utc, local) ? FormatMetaDateTime(local) : std::string();
}

// Writes the form that ParseExifDateRow reads, in local time as well, so the two must be changed
// together. The text is empty when the time cannot be converted.
std::string FormatExifDateTag(const SYSTEMTIME& utc) {
    SYSTEMTIME local;
    if (!MetaUtcToLocal(utc, local))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return text;
}

// Finds or makes the entry, in the sub-directory if the tag has a parent, and replaces its value.
// On false, changes made before the failure stay, such as a sub-directory that was just created.
bool StoreExifEditText(MetadataTagTable* table, const ExifEditableTag& tag,
                       const std::string& text) {
    MetadataTagTable* target = table;
    if (tag.parentTag >= 0) {
        MetadataTag* parent = AddMetadataTag(table, static_cast<uint16_t>(tag.parentTag), 1);
        if (parent == nullptr)
            return false;
        if (!(parent->flags & TAG_NESTED) || parent->value == nullptr) {
            // The new table is made before the old value is released, so running out of memory
            // leaves the parent's value as it was. After that the parent entry holds the table,
            // described as one LONG just as a pointer tag is in a file.
            MetadataTagTable* nested = CreateTagTable();
            if (nested == nullptr)
                return false;
            ReleaseTagValue(parent);
            parent->flags |= TAG_NESTED;
            parent->value = nested;
            parent->type = FIELD_LONG;
            parent->count = 1;
        }
        target = static_cast<MetadataTagTable*>(parent->value);
    }
    MetadataTag* entry = AddMetadataTag(target, tag.tag, 1);
    if (entry == nullptr)
        return false;
    // An embedded NUL would end the text early for every reader; the text stops there.
    std::string_view value(text.c_str());
    bool comment = tag.tag == kUserCommentTag;
    // An empty text keeps the entry with no value at all, without even a terminator or the
    // character code of a comment.
    if (value.empty()) {
        if (SetTagValue(entry, comment ? FIELD_UNDEFINED : FIELD_ASCII, 0, nullptr) != 0)
            return false;
        entry->length = 0;
        return true;
    }
    std::string bytes;
    // A comment starts with its 8-byte code, which DecodeExifCommentText needs to recognise the
    // text. "Hi" is thus stored as 8 + 2 + 1 = 11 bytes in tag 37510 and as 3 in an ASCII tag.
    if (comment)
        bytes.assign(reinterpret_cast<const char*>(kAsciiCode), sizeof kAsciiCode);
    bytes.append(value);
    bytes.push_back('\0');
    // The terminator is part of the value, as Exif counts ASCII values.
    auto count = static_cast<uint32_t>(bytes.size());
    if (SetTagValue(entry, comment ? FIELD_UNDEFINED : FIELD_ASCII, count, bytes.data()) != 0)
        return false;
    // Both types used here have one-byte elements, so the count is also the length in bytes.
    entry->length = count;
    return true;
}
