// libtiff opened on the program's own byte streams, so that TIFF data in files, memory blocks and
// containers takes one path, and every libtiff failure reaches the program as one of its codes.
#pragma once

#include <cstdint>
#include <tiffio.h>

class CByteStream;
class CodecProgress;

// Read-only streams up to this size are read whole into memory and handed to libtiff as a
// mapping, so that its many small directory and strip reads become memory copies.
constexpr int64_t TIFF_MAP_LIMIT = 16 * 1024 * 1024;

// Opens libtiff on stream under the stream's name ("tiff stream" when it has none): in read mode
// when its access is exactly GENERIC_READ, else in write mode, which writes the little-endian
// header at once. The stream is not owned; the handle's close leaves it open. 0 with *handle set,
// or a code with *handle null: ERROR_INVALID_PARAMETER for a missing argument,
// ERROR_NOT_ENOUGH_MEMORY without memory, ERR_TIFF_NOT_TIFF for a header other than "II" or "MM"
// followed by 42, ERR_TIFF_FAILED when the first directory cannot be read, or the stream's error
// from the header read.
[[nodiscard]] uint32_t OpenTiffOnStream(TIFF** handle, CByteStream* stream);

// While a progress is set, a read of libtiff's is made in pieces of TIFF_READ_PIECE bytes with a
// step of the progress between them, and a cancel it answers fails the read with ERR_CANCELLED:
// a strip is read whole before its first row, hundreds of megabytes for a large picture of one
// strip, and a cancel would otherwise wait for all of it. Null sets none.
constexpr int64_t TIFF_READ_PIECE = 1024 * 1024;
void SetTiffReadProgress(TIFF* handle, CodecProgress* progress);

// The code of the handle's last failure, 0 until one happened.
[[nodiscard]] uint32_t GetTiffErrorCode(TIFF* handle);
// The code of the failure that made a libtiff call on the handle fail: the last failure, or
// ERR_TIFF_FAILED when libtiff failed without saying why.
[[nodiscard]] uint32_t GetTiffFailureCode(TIFF* handle);
// The code of the last warning libtiff gave on the handle (a warning never fails a call), 0 when
// none came.
[[nodiscard]] uint32_t GetTiffWarningCode(TIFF* handle);
// The stream the handle reads or writes.
CByteStream* GetTiffStream(TIFF* handle);
// 1 when libtiff reads the handle's data from a mapping instead of through the stream.
[[nodiscard]] int IsTiffHandleMapped(TIFF* handle);

// The client procedures, given the handle's client data.
tmsize_t TiffReadProc(thandle_t client, void* buffer, tmsize_t n);
tmsize_t TiffWriteProc(thandle_t client, void* buffer, tmsize_t n);
toff_t TiffSeekProc(thandle_t client, toff_t offset, int origin);
[[nodiscard]] int TiffCloseProc(thandle_t client);
toff_t TiffSizeProc(thandle_t client);
[[nodiscard]] int TiffMapProc(thandle_t client, void** base, toff_t* size);
void TiffUnmapProc(thandle_t client, void* base, toff_t size);
