// X bitmaps: C source text with "#define" lines for the size and an array of 8-bit or 16-bit
// values holding the bits, least significant bit leftmost, a set bit foreground (black).
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// XbmCodec::valueType.
constexpr int32_t XBM_VALUES_NONE = 0;
constexpr int32_t XBM_VALUES_16BIT = 10;
constexpr int32_t XBM_VALUES_8BIT = 11;

struct XbmCodec;
// Converts one row between the file's values and the image's row. 1, or 0 with codec->error.
typedef int (*XbmRowFn)(XbmCodec* codec, uint8_t* row) __attribute__((warn_unused_result));

struct XbmCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    int32_t xHot; // read and kept, not used
    int32_t yHot;
    int32_t valueType;      // XBM_VALUES_
    int32_t bitsPerChannel; // of the image rows
    int32_t pixelFormat;    // asked for before ReadXbmHeader, delivered after it
    XbmRowFn convertRow;
    union {
        int32_t lineStart;    // reading: the next character starts a line
        int32_t valueWritten; // writing: a value stands in the text already
    };
    int32_t valuesOnLine; // writing
    int32_t rowsDone;
    uint32_t error;
    char* word; // the header reader's word buffer, owned
    int32_t wordSize;
};

// The save option: 0 writes 16-bit values, any other value 8-bit values (also the default).
struct XbmSaveOptions {
    int32_t valueSize;
};

// Zeroes the codec, hot spot -1, -1. Returns 1.
int InitXbmCodec(XbmCodec* codec);
void FreeXbmCodec(XbmCodec* codec);

// Reads up to the opening brace of the array: size, hot spot and value type, then picks the
// row converter for the asked pixel format (PIXEL_RGB gives 8-bit RGB, anything else 1-bit
// bilevel). 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY, ERR_XBM_HEADER or the stream's
// code.
[[nodiscard]] int ReadXbmHeader(XbmCodec* codec);
// Decodes n rows into the rows given; the number decoded (21 in error without a converter).
int32_t ReadXbmRows(XbmCodec* codec, uint8_t** rows, int32_t n);

// Writes the define lines and the array's declaration. 1, or 0 with ERROR_NOT_READY,
// ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int WriteXbmHeader(XbmCodec* codec);
// Writes n rows of a 1-bit bilevel image, and the array's end after the last row; the number
// written.
int32_t WriteXbmRows(XbmCodec* codec, uint8_t** rows, int32_t n);

// The next word of the header into *word (grown in steps of 256 bytes, *wordSize its size).
// 1 with a word; 0 at the opening brace, at the end of the data or with an error.
[[nodiscard]] int ReadXbmToken(char** word, int32_t* wordSize, XbmCodec* codec);
// The next decimal, octal (0...) or hexadecimal (0x...) number; with skipToSeparator the text
// up to and including the next ',' or '}' is consumed too. 0 with ERROR_HANDLE_EOF in error when
// the data ends before a digit.
[[nodiscard]] uint32_t ReadXbmNumber(XbmCodec* codec, int skipToSeparator);

// Row converters of the reader and the writer.
[[nodiscard]] int XbmCharsToBilevel(XbmCodec* codec, uint8_t* row);
[[nodiscard]] int XbmShortsToBilevel(XbmCodec* codec, uint8_t* row);
[[nodiscard]] int XbmRowToRgb(XbmCodec* codec, uint8_t* row);
[[nodiscard]] int WriteXbmRowChars(XbmCodec* codec, uint8_t* row);
[[nodiscard]] int WriteXbmRowShorts(XbmCodec* codec, uint8_t* row);

// The format registry's functions.
[[nodiscard]] uint32_t LoadXbmImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveXbmImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
