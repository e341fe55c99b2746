// The boundary between the program and libjpeg. libjpeg reports a failure by calling its error
// handler, which must not return into the library: the handler here jumps back (longjmp) into
// the small function below that made the library call, and that function returns the program's
// error code. Those functions hold no object with a destructor between their setjmp and the
// library call, so the jump skips no clean-up, and their callers see only return codes.
//
// libjpeg reads from and writes to the program's byte streams directly in their buffers (the
// direct-buffer protocol): while the library works, the stream's cursor is the library's.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

class CByteStream;
class CodecProgress;

struct JpegErrorState {
    jpeg_error_mgr library; // first: the library hands its own pointer to the handlers
    jmp_buf jump;
    uint32_t code; // the program's code of the failure that ended the last call
    // The code of a failure the program raised itself inside a library call: the stream's
    // behind a read or write failure, ERR_CANCELLED from the progress hook; else 0.
    uint32_t raisedCode;
};

// The library's progress hook. A progressive file is decoded almost whole inside
// jpeg_start_decompress, and a progressive save encoded inside jpeg_finish_compress, seconds
// for a large picture without a row handed over: the hook steps the operation's progress every
// JPEG_POLL_CALLS of its calls, so that a cancel is heard there too, and leaves through the
// error exit with ERR_CANCELLED. A call comes with each row of blocks of a scan, whose first
// scan also clears that row's share of the whole picture's coefficients, fresh pages of hundreds
// of kilobytes for a wide picture: 128 calls between polls kept a cancel waiting for a tenth of
// a second of work and more, eight keep it to a few milliseconds even at the widest. A count of
// calls, not a clock, so that a decode steps the same at every run.
struct JpegProgressHook {
    jpeg_progress_mgr library; // first, as above
    CodecProgress* progress;   // the operation's, once it has begun; null: nothing polled
    uint32_t calls;
};
constexpr uint32_t JPEG_POLL_CALLS = 8;

struct JpegStreamSource {
    jpeg_source_mgr library; // first, as above
    CByteStream* stream;
    // Once the headers are read, the end of the data ends the image (libjpeg then fills what
    // is missing); before that it is a failure.
    int32_t headersRead;
    // The library reads the inserted end-of-image marker, not the stream's buffer.
    int32_t atEnd;
    int32_t sawData;
};

struct JpegStreamDestination {
    jpeg_destination_mgr library; // first, as above
    CByteStream* stream;
    uint8_t* roomStart; // the room last given to the library
    size_t roomBytes;
};

// A decompressor reading a stream. Lives on the caller's stack; CreateJpegDecoder initialises
// every field, DestroyJpegDecoder releases it on every path.
struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegErrorState error;
    JpegStreamSource source;
    JpegProgressHook monitor;
    // A library call ended in an error: libjpeg's state is then undefined, and only destroying
    // the object is allowed.
    int32_t libraryFailed;
};

struct JpegEncoder {
    jpeg_compress_struct info;
    JpegErrorState error;
    JpegStreamDestination destination;
    JpegProgressHook monitor;
    int32_t libraryFailed;
};

// libjpeg's working memory per image is capped at half the physical memory free when the
// decoder is made, and never below JPEG_LEAST_MEMORY_LIMIT. A progressive or multi-scan file
// keeps every coefficient of the picture until its last scan, whatever scale it is read at
// (2.4 GB for a 20000 x 20000 colour picture): a machine with the memory free decodes it, and a
// request beyond the cap fails with ERROR_NOT_ENOUGH_MEMORY instead of taking memory the machine
// does not have (libjpeg has no backing store here).
constexpr long JPEG_LEAST_MEMORY_LIMIT = 8l << 20;
[[nodiscard]] long GetJpegMemoryLimit();
// More scans than this end the decoding: each scan walks the whole coefficient buffer, so a
// small file of many empty scans could otherwise keep the decoder busy for hours. Real files
// have a few dozen at most.
constexpr int JPEG_MAX_SCANS = 500;

// The program's code for one of libjpeg's message codes (those of jerror.h).
[[nodiscard]] uint32_t JpegMessageToErrorCode(int messageCode);

// Every function below returns 0 or the program's error code.
[[nodiscard]] uint32_t CreateJpegDecoder(JpegDecoder* decoder, CByteStream* stream);
// jpeg_read_header with an image required: a stream holding only tables is a failure.
[[nodiscard]] uint32_t ReadJpegHeader(JpegDecoder* decoder);
// After the header: the bytes of the stream behind what the library has read, which begin with
// the first scan's entropy-coded data; -1 when the stream does not know its length.
[[nodiscard]] int64_t JpegBytesLeft(JpegDecoder* decoder);
// The output size for the scale and colour space set, ahead of jpeg_start_decompress.
[[nodiscard]] uint32_t CalcJpegOutputSize(JpegDecoder* decoder);
[[nodiscard]] uint32_t StartJpegDecoder(JpegDecoder* decoder);
[[nodiscard]] uint32_t ReadJpegRow(JpegDecoder* decoder, uint8_t* row);
[[nodiscard]] uint32_t FinishJpegDecoder(JpegDecoder* decoder);
// Hands the stream its cursor back after the last byte the library consumed, and frees the
// library's memory.
void DestroyJpegDecoder(JpegDecoder* decoder);

[[nodiscard]] uint32_t CreateJpegEncoder(JpegEncoder* encoder, CByteStream* stream);
// jpeg_set_defaults for the input colour space already set, then the quality with baseline
// quantisation tables.
[[nodiscard]] uint32_t SetJpegDefaults(JpegEncoder* encoder, int quality);
[[nodiscard]] uint32_t SetJpegProgressive(JpegEncoder* encoder);
[[nodiscard]] uint32_t StartJpegEncoder(JpegEncoder* encoder);
// Between StartJpegEncoder and the first row others may write marker segments straight into
// the stream: ReleaseJpegOutput hands the stream everything the library has put into its buffer,
// ResumeJpegOutput gives the library the stream's cursor again.
void ReleaseJpegOutput(JpegEncoder* encoder);
[[nodiscard]] uint32_t ResumeJpegOutput(JpegEncoder* encoder);
[[nodiscard]] uint32_t WriteJpegRow(JpegEncoder* encoder, const uint8_t* row);
[[nodiscard]] uint32_t FinishJpegEncoder(JpegEncoder* encoder);
// Abandons an unfinished file; the object could then start another.
void AbortJpegEncoder(JpegEncoder* encoder);
// Frees the library's memory, abandoning an unfinished file.
void DestroyJpegEncoder(JpegEncoder* encoder);
