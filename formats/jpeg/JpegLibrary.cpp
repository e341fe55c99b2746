/*
 * Runs libjpeg behind calls that return error codes, and lets it read and write directly in a
 * CByteStream's own buffer. Each wrapper that can fail inside the library sets a jump point first;
 * the error handler stores a code and jumps back there, and from then on the object refuses
 * everything but being aborted or destroyed. While the library holds the buffer, the stream's
 * cursor is out of date until a refill, a flush or one of the hand-back functions sets it. Both
 * directions run in order: create, header or settings, start, rows, finish, destroy.
 */
#include "formats/jpeg/JpegLibrary.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/PagedRowBuffer.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <jerror.h>

// A stream failure or a cancel doesn't depend on this table: ExitWithError uses raisedCode first,
// so the JERR code given to ERREXIT beside it is only a vehicle. Several messages may share one
// result, so the mapping cannot be turned round.
uint32_t JpegMessageToErrorCode(int messageCode) {
    switch (messageCode) {
    case JERR_ARITH_NOTIMPL:
        return ERR_JPEG_ARITH_NOTIMPL;
    case JERR_BAD_BUFFER_MODE:
    case JERR_BUFFER_SIZE:
        return ERR_JPEG_BAD_BUFFER_MODE;
    case JERR_BAD_COMPONENT_ID:
        return ERR_JPEG_BAD_COMPONENT_ID;
    case JERR_BAD_DCT_COEF:
        return ERR_JPEG_BAD_DCT_COEF;
    case JERR_BAD_DCTSIZE:
        return ERR_JPEG_BAD_DCTSIZE;
    case JERR_BAD_HUFF_TABLE:
        return ERR_JPEG_BAD_HUFF_TABLE;
    case JERR_BAD_IN_COLORSPACE:
        return ERR_JPEG_BAD_IN_COLORSPACE;
    case JERR_BAD_J_COLORSPACE:
        return ERR_JPEG_BAD_J_COLORSPACE;
    case JERR_BAD_LENGTH:
        return ERR_JPEG_BAD_LENGTH;
    case JERR_BAD_MCU_SIZE:
        return ERR_JPEG_BAD_MCU_SIZE;
    case JERR_BAD_PRECISION:
        return ERR_JPEG_BAD_PRECISION;
    // MonitorProgress raises this one too, for a file with more than JPEG_MAX_SCANS scans.
    case JERR_BAD_PROGRESSION:
        return ERR_JPEG_BAD_PROGRESSION;
    case JERR_BAD_PROG_SCRIPT:
        return ERR_JPEG_BAD_PROG_SCRIPT;
    case JERR_BAD_SAMPLING:
        return ERR_JPEG_BAD_SAMPLING;
    case JERR_BAD_SCAN_SCRIPT:
        return ERR_JPEG_BAD_SCAN_SCRIPT;
    // The program called the library wrongly or asked for what it never uses.
    case JERR_BAD_STATE:
    case JERR_BAD_LIB_VERSION:
    case JERR_BAD_STRUCT_SIZE:
    case JERR_CANT_SUSPEND:
    case JERR_BAD_CROP_SPEC:
    case JERR_BAD_DROP_SAMPLING:
    case JERR_MODE_CHANGE:
    case JERR_QUANT_COMPONENTS:
    case JERR_QUANT_FEW_COLORS:
    case JERR_QUANT_MANY_COLORS:
        return ERR_JPEG_BAD_STATE;
    case JERR_CCIR601_NOTIMPL:
        return ERR_JPEG_CCIR601_NOTIMPL;
    case JERR_COMPONENT_COUNT:
        return ERR_JPEG_COMPONENT_COUNT;
    case JERR_CONVERSION_NOTIMPL:
        return ERR_JPEG_CONVERSION;
    case JERR_DAC_INDEX:
        return ERR_JPEG_DAC_INDEX;
    case JERR_DAC_VALUE:
        return ERR_JPEG_DAC_VALUE;
    case JERR_DHT_INDEX:
        return ERR_JPEG_DHT_INDEX;
    case JERR_DQT_INDEX:
        return ERR_JPEG_DQT_INDEX;
    case JERR_EMPTY_IMAGE:
        return ERR_JPEG_EMPTY_IMAGE;
    case JERR_EOI_EXPECTED:
        return ERR_JPEG_EOI_EXPECTED;
    // The stream managers below report their stream's own code; these two come only from
    // libjpeg's stdio managers, which the program does not use.
    case JERR_FILE_READ:
        return ERROR_READ_FAULT;
    case JERR_FILE_WRITE:
        return ERROR_WRITE_FAULT;
    case JERR_FRACT_SAMPLE_NOTIMPL:
        return ERR_JPEG_FRACT_SAMPLE_NOTIMPL;
    case JERR_HUFF_CLEN_OVERFLOW:
        return ERR_JPEG_HUFF_CLEN_OVERFLOW;
    case JERR_HUFF_MISSING_CODE:
        return ERR_JPEG_HUFF_MISSING_CODE;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return ERR_JPEG_IMAGE_TOO_BIG;
    case JERR_INPUT_EMPTY:
        return ERR_JPEG_INPUT_EMPTY;
    case JERR_INPUT_EOF:
        return ERR_JPEG_INPUT_EOF;
    case JERR_MISMATCHED_QUANT_TABLE:
        return ERR_JPEG_MISMATCHED_QUANT_TABLE;
    case JERR_MISSING_DATA:
        return ERR_JPEG_MISSING_DATA;
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
        return ERR_JPEG_NOTIMPL;
    case JERR_NO_ARITH_TABLE:
        return ERR_JPEG_NO_ARITH_TABLE;
    case JERR_NO_HUFF_TABLE:
        return ERR_JPEG_NO_HUFF_TABLE;
    case JERR_NO_IMAGE:
        return ERR_JPEG_NO_IMAGE;
    case JERR_NO_QUANT_TABLE:
        return ERR_JPEG_NO_QUANT_TABLE;
    case JERR_NO_SOI:
        return ERR_JPEG_NO_SOI;
    // Without backing store, a request beyond the memory cap ends as the lack of memory it is.
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        return ERROR_NOT_ENOUGH_MEMORY;
    case JERR_SOF_DUPLICATE:
        return ERR_JPEG_SOF_DUPLICATE;
    case JERR_SOF_NO_SOS:
        return ERR_JPEG_SOF_NO_SOS;
    case JERR_SOF_UNSUPPORTED:
        return ERR_JPEG_SOF_UNSUPPORTED;
    case JERR_SOI_DUPLICATE:
        return ERR_JPEG_SOI_DUPLICATE;
    case JERR_SOS_NO_SOF:
        return ERR_JPEG_SOS_NO_SOF;
    case JERR_TOO_LITTLE_DATA:
        return ERR_JPEG_TOO_LITTLE_DATA;
    case JERR_UNKNOWN_MARKER:
        return ERR_JPEG_UNKNOWN_MARKER;
    // The library's own faults (alignment, pools, virtual arrays), the temporary-file, EMS and
    // XMS backing stores this build does not have, and codes unknown here.
    default:
        return ERR_JPEG_LIBRARY;
    }
}

namespace {

// libjpeg requires that this handler never returns. The jump lands in the wrapper that called the
// library, so every library call that can fail must run under a setjmp of a function still active.
// The cast relies on the library's struct standing first in JpegErrorState.
void ExitWithError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegErrorState*>(info->err);
    error->code = error->raisedCode != 0 ? error->raisedCode
                                         : JpegMessageToErrorCode(error->library.msg_code);
    std::longjmp(error->jump, 1);
}

// Warnings (damaged entropy data, a missing end marker) do not stop decoding, as in libjpeg's
// own tools; nothing is ever printed.
void EmitMessage(j_common_ptr info, int level) {
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level < 0)
        ++info->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

// jpeg_std_error fills in the whole handler table, so the program's own handlers have to be set
// after it.
void InstallErrorHandlers(JpegErrorState* error) {
    jpeg_std_error(&error->library);
    error->library.error_exit = ExitWithError;
    error->library.emit_message = EmitMessage;
    error->library.output_message = OutputMessage;
    error->code = 0;
    error->raisedCode = 0;
}

JpegStreamSource* SourceOf(j_decompress_ptr info) {
    return reinterpret_cast<JpegStreamSource*>(info->src);
}

// The library keeps a pointer to these bytes after FillInput returns, so they need static storage.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Lends the library a stretch of the stream's buffer. sawData is set at the first byte and not
// cleared here, so FillInput can tell an empty stream from one that broke off.
void GiveInput(JpegStreamSource* source, uint8_t* cursor, int64_t available) {
    source->library.next_input_byte = cursor;
    source->library.bytes_in_buffer = static_cast<size_t>(available);
    source->atEnd = 0;
    if (available > 0)
        source->sawData = 1;
}

// Starts with what the stream has already buffered. If that is nothing, the library calls
// FillInput for its first byte.
void InitSource(j_decompress_ptr info) {
    JpegStreamSource* source = SourceOf(info);
    GiveInput(source, source->stream->cursor, source->stream->GetBufferedBytes());
}

// Called when the library has used every byte it was given. Its own copy of the read position
// may be ahead of next_input_byte, so the stream's cursor is set to the end of what was given.
boolean FillInput(j_decompress_ptr info) {
    JpegStreamSource* source = SourceOf(info);
    CByteStream* stream = source->stream;
    // With next_input_byte at offset 4090 and 6 bytes left, the cursor becomes offset 4096. Once
    // the end marker was inserted, the library's pointer stands in kEndOfImage and says nothing
    // about the stream, so the stream's own cursor is used.
    uint8_t* cursor = source->atEnd ? stream->cursor
                                    : const_cast<uint8_t*>(source->library.next_input_byte) +
                                          source->library.bytes_in_buffer;
    int64_t available = 0;
    uint32_t result = RefillStreamBuffer(&available, &cursor, stream, 1);
    // Bytes that arrived count before the result does: they are decoded even if the refill also
    // reported a code.
    if (available > 0) {
        GiveInput(source, cursor, available);
        return TRUE;
    }
    // The end of the stream is no failure here. Any other code is kept in raisedCode, so the
    // caller gets the stream's own reason.
    if (result != 0 && result != ERROR_HANDLE_EOF) {
        reinterpret_cast<JpegErrorState*>(info->err)->raisedCode = result;
        ERREXIT(info, JERR_FILE_READ);
    }
    // Until ReadJpegHeader has succeeded there is no picture to save, so a file that ends in its
    // headers is refused.
    if (!source->headersRead)
        ERREXIT(info, source->sawData ? JERR_INPUT_EOF : JERR_INPUT_EMPTY);
    // A file cut short in its image data still shows what arrived: the library reads an end
    // marker in place of the rest and decodes the missing blocks as empty ones.
    WARNMS(info, JWRN_JPEG_EOF);
    // GiveInput would not do here: it clears atEnd, and ReturnInput would then set the stream's
    // cursor into this constant.
    source->library.next_input_byte = kEndOfImage;
    source->library.bytes_in_buffer = sizeof(kEndOfImage);
    source->atEnd = 1;
    // FALSE would mean suspension to the library, which the wrappers do not handle.
    return TRUE;
}

// Skips across as many refills as needed. To skip 5000 bytes with 1200 left, it uses up the 1200
// and refills; if 4096 arrive, the pointer moves on by 3800 and 296 bytes remain.
void SkipInput(j_decompress_ptr info, long count) {
    JpegStreamSource* source = SourceOf(info);
    if (count <= 0)
        return;
    while (count > static_cast<long>(source->library.bytes_in_buffer)) {
        count -= static_cast<long>(source->library.bytes_in_buffer);
        // Pointer and count move together because FillInput takes the end of the used bytes from
        // their sum.
        source->library.next_input_byte += source->library.bytes_in_buffer;
        source->library.bytes_in_buffer = 0;
        FillInput(info);
        // The data ended: the inserted end marker is left to be read.
        if (source->atEnd)
            return;
    }
    source->library.next_input_byte += count;
    source->library.bytes_in_buffer -= static_cast<size_t>(count);
}

// Sets the stream's cursor to the first byte the library has not consumed. Nothing is done before
// InitSource has run (the pointer is still null) or after the inserted end marker. The library
// keeps its own position, so this may be called in the middle of decoding.
void ReturnInput(JpegStreamSource* source) {
    if (source->stream != nullptr && source->library.next_input_byte != nullptr && !source->atEnd)
        source->stream->cursor = const_cast<uint8_t*>(source->library.next_input_byte);
}

// The library calls this when decoding finishes, but not when the object is merely destroyed.
void TermSource(j_decompress_ptr info) {
    ReturnInput(SourceOf(info));
}

// The library calls this from inside its long passes, for decoders and encoders alike. The scan
// limit holds even when no progress is attached, since each scan of a progressive file can cost a
// walk over the whole picture.
void MonitorProgress(j_common_ptr info) {
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JPEG_MAX_SCANS)
        ERREXIT(info, JERR_BAD_PROGRESSION);
    auto* hook = reinterpret_cast<JpegProgressHook*>(info->progress);
    // Calls are counted only while a progress is attached, and only each JPEG_POLL_CALLS-th one
    // goes on to ask for a cancel.
    if (hook->progress == nullptr || ++hook->calls % JPEG_POLL_CALLS != 0)
        return;
    // Step(0) reports no finished rows. Results other than ERR_CANCELLED are ignored here.
    if (hook->progress->Step(0) == ERR_CANCELLED) {
        reinterpret_cast<JpegErrorState*>(info->err)->raisedCode = ERR_CANCELLED;
        ERREXIT(info, JERR_BAD_STATE); // the code raised above stands for it
    }
}

JpegStreamDestination* DestinationOf(j_compress_ptr info) {
    return reinterpret_cast<JpegStreamDestination*>(info->dest);
}

// The library must always have room for at least one byte.
[[nodiscard]] uint32_t TakeOutput(JpegStreamDestination* destination) {
    // Returns its code instead of raising it, because ResumeJpegOutput calls this with no jump
    // point set.
    CByteStream* stream = destination->stream;
    // Asking for room may move a memory stream's block, so the cursor is taken afterwards.
    int64_t room = stream->GetWriteRoom();
    uint8_t* cursor = stream->cursor;
    if (room <= 0) {
        if (uint32_t result = FlushStreamBuffer(&room, &cursor, stream))
            return result;
    }
    destination->library.next_output_byte = cursor;
    destination->library.free_in_buffer = static_cast<size_t>(room);
    // The library changes its own pointer and count as it writes, so the full extent is kept apart
    // for EmptyOutput.
    destination->roomStart = cursor;
    destination->roomBytes = static_cast<size_t>(room);
    return 0;
}

// Runs inside jpeg_start_compress, so the error lands at the jump point of StartJpegEncoder.
void InitDestination(j_compress_ptr info) {
    if (uint32_t result = TakeOutput(DestinationOf(info))) {
        reinterpret_cast<JpegErrorState*>(info->err)->raisedCode = result;
        ERREXIT(info, JERR_FILE_WRITE);
    }
}

// Called when the room given is full; the library's own copy of the write position may be
// ahead of next_output_byte, so the whole room counts as written.
boolean EmptyOutput(j_compress_ptr info) {
    JpegStreamDestination* destination = DestinationOf(info);
    // With 4096 bytes of room the cursor is roomStart + 4096, whatever free_in_buffer says at this
    // moment.
    uint8_t* cursor = destination->roomStart + destination->roomBytes;
    int64_t room = 0;
    uint32_t result = FlushStreamBuffer(&room, &cursor, destination->stream);
    if (result != 0) {
        reinterpret_cast<JpegErrorState*>(info->err)->raisedCode = result;
        ERREXIT(info, JERR_FILE_WRITE);
    }
    destination->library.next_output_byte = cursor;
    destination->library.free_in_buffer = static_cast<size_t>(room);
    destination->roomStart = cursor;
    destination->roomBytes = static_cast<size_t>(room);
    return TRUE;
}

// Only moves the cursor behind the last byte written; nothing is flushed here, so the tail is
// still the stream's to write out.
void TermDestination(j_compress_ptr info) {
    JpegStreamDestination* destination = DestinationOf(info);
    destination->stream->cursor = destination->library.next_output_byte;
}

// The start of every call below: a call after a failure would find libjpeg's state undefined.
bool Usable(int32_t libraryFailed, JpegErrorState* error) {
    // A code left by an earlier call must not hide the reason of a new failure. After a failed
    // call the wrappers return ERR_JPEG_BAD_STATE, so a caller has to keep the first code it got.
    error->raisedCode = 0;
    return !libraryFailed;
}

} // namespace

// Half of the available memory, kept within what the library's long field can hold. Where long has
// 32 bits, as on Windows, 16 GB available gives 8 GB, cut to 2147483647.
long GetJpegMemoryLimit() {
    const uint64_t half = GetAvailablePhysicalMemory() / 2;
    return static_cast<long>(
        std::clamp<uint64_t>(half, JPEG_LEAST_MEMORY_LIMIT, std::numeric_limits<long>::max()));
}

// The library's struct ends up pointing into the decoder itself, so a decoder must not be copied
// or moved once created. The zeroing lets DestroyJpegDecoder run even after a failed creation.
uint32_t CreateJpegDecoder(JpegDecoder* decoder, CByteStream* stream) {
    std::memset(decoder, 0, sizeof(*decoder));
    InstallErrorHandlers(&decoder->error);
    decoder->info.err = &decoder->error.library;
    decoder->source.stream = stream;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    // Creation clears the struct except for the error handler and client data. The handler must
    // therefore be set before it, and the source and progress hook after it.
    jpeg_create_decompress(&decoder->info);
    decoder->info.mem->max_memory_to_use = GetJpegMemoryLimit();
    decoder->source.library.init_source = InitSource;
    decoder->source.library.fill_input_buffer = FillInput;
    decoder->source.library.skip_input_data = SkipInput;
    decoder->source.library.resync_to_restart = jpeg_resync_to_restart;
    decoder->source.library.term_source = TermSource;
    decoder->info.src = &decoder->source.library;
    decoder->monitor.library.progress_monitor = MonitorProgress;
    decoder->info.progress = &decoder->monitor.library;
    return 0;
}

uint32_t ReadJpegHeader(JpegDecoder* decoder) {
    if (!Usable(decoder->libraryFailed, &decoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    // TRUE demands a picture: a file that holds only tables is an error.
    int status = jpeg_read_header(&decoder->info, TRUE);
    // From here on FillInput answers the end of the data with an end marker instead of an error.
    decoder->source.headersRead = 1;
    return status == JPEG_HEADER_OK ? 0 : ERR_JPEG_NO_IMAGE;
}

// Counts the bytes behind the library's read position: length 10000 with the position at 9400
// gives 600. An unknown length gives -1, which the caller must tell from 0. It makes no library
// call and so needs no jump point.
int64_t JpegBytesLeft(JpegDecoder* decoder) {
    CByteStream* stream = decoder->source.stream;
    const int64_t length = stream->GetLength64();
    if (length < 0)
        return -1;
    // The stream's cursor still stands where the bytes given to the library began.
    ReturnInput(&decoder->source);
    const int64_t left = length - stream->Tell();
    return left > 0 ? left : 0;
}

// Works out output_width and output_height from the scale set in info, before any decoding: at
// 1/8, 4001 columns become 501, since the library rounds up.
uint32_t CalcJpegOutputSize(JpegDecoder* decoder) {
    if (!Usable(decoder->libraryFailed, &decoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    jpeg_calc_output_dimensions(&decoder->info);
    return 0;
}

// For a progressive file this reads all the scans, so it can take most of the decoding time. The
// output settings in info must be final by now.
uint32_t StartJpegDecoder(JpegDecoder* decoder) {
    if (!Usable(decoder->libraryFailed, &decoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    return jpeg_start_decompress(&decoder->info) ? 0 : ERR_JPEG_LIBRARY;
}

// The row must have room for output_width pixels of the chosen output: 500 CMYK pixels take 2000
// bytes.
uint32_t ReadJpegRow(JpegDecoder* decoder, uint8_t* row) {
    if (!Usable(decoder->libraryFailed, &decoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    JSAMPROW rows[1] = {row};
    // The source never suspends, so no row only means the image has none left.
    return jpeg_read_scanlines(&decoder->info, rows, 1) == 1 ? 0 : ERR_JPEG_TOO_LITTLE_DATA;
}

// Reads on to the end marker and runs TermSource. If rows are still unread, the library raises an
// error, which comes back as a code.
uint32_t FinishJpegDecoder(JpegDecoder* decoder) {
    if (!Usable(decoder->libraryFailed, &decoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(decoder->error.jump) != 0) {
        decoder->libraryFailed = 1;
        return decoder->error.code;
    }
    return jpeg_finish_decompress(&decoder->info) ? 0 : ERR_JPEG_LIBRARY;
}

// Destroying does not call TermSource, so the position is handed back here; this also covers a
// decoder that only read the header.
void DestroyJpegDecoder(JpegDecoder* decoder) {
    ReturnInput(&decoder->source);
    jpeg_destroy_decompress(&decoder->info);
}

// Follows the same order as CreateJpegDecoder: error handler first, then creation, then the
// destination and progress hook that creation would have cleared.
uint32_t CreateJpegEncoder(JpegEncoder* encoder, CByteStream* stream) {
    std::memset(encoder, 0, sizeof(*encoder));
    InstallErrorHandlers(&encoder->error);
    encoder->info.err = &encoder->error.library;
    encoder->destination.stream = stream;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    jpeg_create_compress(&encoder->info);
    encoder->destination.library.init_destination = InitDestination;
    encoder->destination.library.empty_output_buffer = EmptyOutput;
    encoder->destination.library.term_destination = TermDestination;
    encoder->info.dest = &encoder->destination.library;
    encoder->monitor.library.progress_monitor = MonitorProgress;
    encoder->info.progress = &encoder->monitor.library;
    return 0;
}

// The input colour space and component count must be set before this. It resets the other
// parameters, so density, transform and progression have to follow it.
uint32_t SetJpegDefaults(JpegEncoder* encoder, int quality) {
    if (!Usable(encoder->libraryFailed, &encoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    jpeg_set_defaults(&encoder->info);
    // TRUE keeps the quantization values within the 255 that baseline files allow.
    jpeg_set_quality(&encoder->info, quality, TRUE);
    return 0;
}

// Builds the scan script from the component count and colour space, so it has to come after
// SetJpegDefaults and before StartJpegEncoder.
uint32_t SetJpegProgressive(JpegEncoder* encoder) {
    if (!Usable(encoder->libraryFailed, &encoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    jpeg_simple_progression(&encoder->info);
    return 0;
}

uint32_t StartJpegEncoder(JpegEncoder* encoder) {
    if (!Usable(encoder->libraryFailed, &encoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    // TRUE writes all tables, making the file complete in itself. The first markers go out here,
    // through InitDestination.
    jpeg_start_compress(&encoder->info, TRUE);
    return 0;
}

// Lets the caller write to the stream directly. No library call may come before ResumeJpegOutput,
// because the library would still write at its old position.
void ReleaseJpegOutput(JpegEncoder* encoder) {
    encoder->destination.stream->cursor = encoder->destination.library.next_output_byte;
}

uint32_t ResumeJpegOutput(JpegEncoder* encoder) {
    return TakeOutput(&encoder->destination);
}

uint32_t WriteJpegRow(JpegEncoder* encoder, const uint8_t* row) {
    if (!Usable(encoder->libraryFailed, &encoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    // The library only reads the rows it is given.
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    // A row beyond image_height is not taken by the library and ends as ERR_JPEG_LIBRARY.
    return jpeg_write_scanlines(&encoder->info, rows, 1) == 1 ? 0 : ERR_JPEG_LIBRARY;
}

// Needs every row written first, otherwise the library raises an error. It writes the end marker
// and runs TermDestination.
uint32_t FinishJpegEncoder(JpegEncoder* encoder) {
    if (!Usable(encoder->libraryFailed, &encoder->error))
        return ERR_JPEG_BAD_STATE;
    if (setjmp(encoder->error.jump) != 0) {
        encoder->libraryFailed = 1;
        return encoder->error.code;
    }
    jpeg_finish_compress(&encoder->info);
    return 0;
}

// Drops the work in progress without an end marker or TermDestination; the encoder must still be
// destroyed.
void AbortJpegEncoder(JpegEncoder* encoder) {
    jpeg_abort_compress(&encoder->info);
}

void DestroyJpegEncoder(JpegEncoder* encoder) {
    jpeg_destroy_compress(&encoder->info);
}
