// Camera RAW files, decoded by LibRaw into an RGB image in display orientation. Also the probe
// that file-type detection and the TIFF reader use to tell RAW files from plain TIFFs.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// The registry's Load for camera RAW files. Under LOADFLAG_COUNT_PAGES only identifies the
// file: 0 means the stream is a RAW file that LibRaw knows (pageCount becomes 1).
// Returns 0, ERROR_NOT_ENOUGH_MEMORY (out of memory), ERR_UNSUPPORTED for a stream that is not such
// a file, the stream's codes, ERR_READ_CANCELLED when the decoder was stopped, the image's code, or
// ERR_CANCELLED when the row copy was stopped.
[[nodiscard]] uint32_t LoadCameraRawImage(CRasterImage* image, CByteStream* stream,
                                          CProgressSink* progress);

// What the decoder reports to RawProgressCallback.
constexpr int32_t RAW_PROGRESS_BEGIN = 0; // a stage knows how many units it will report: value
constexpr int32_t RAW_PROGRESS_STEP = 1;  // one unit of a stage is done
constexpr int32_t RAW_PROGRESS_POLL = 2;  // a long computation asks whether to go on

// The decoder's progress hook; context is the load's progress context. 0 to go on, or
// ERR_READ_CANCELLED to stop the decoder.
[[nodiscard]] uint32_t RawProgressCallback(int32_t kind, int32_t value, void* context);
