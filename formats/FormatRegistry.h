// The table through which every image format is read and written, indexed by the image FileType
// codes 0-35, and the CanSave rules of the writers.
#pragma once

#include "core/FileType.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
class CWnd;

// Runs a format's save-options dialog; allocates the record with malloc when *options is null.
// IDOK (1) to go on with the save, anything else stops it.
typedef int (*ShowSaveOptionsFn)(void** options, CWnd* parent, int value, CRasterImage* image);
// Decodes the stream into the image: 0 or an error code.
typedef uint32_t (*LoadImageFn)(CRasterImage* image, CByteStream* stream, CProgressSink* progress)
    __attribute__((warn_unused_result));
// Encodes the image into the stream; null options mean the format's defaults. 0 or an error code.
typedef uint32_t (*SaveImageFn)(CByteStream* stream, CRasterImage* image, const void* options,
                                CProgressSink* progress) __attribute__((warn_unused_result));
// 1 when Save accepts the image as it is, else 0 (0 for a null image).
typedef int (*CanSaveImageFn)(const CRasterImage* image) __attribute__((warn_unused_result));

struct FormatEntry {
    ShowSaveOptionsFn ShowSaveOptions; // null when the format has no options
    LoadImageFn Load;                  // null only in the empty last row
    SaveImageFn Save;                  // null when the format cannot be written
    CanSaveImageFn CanSave;            // null only in the empty last row
};

constexpr int32_t FORMAT_REGISTRY_ROWS = 36;

// Copies row min(code, 35) into entry, the code taken as unsigned, so that every code above 34
// (and every negative one) gives the all-null last row.
void GetFormatEntry(FormatEntry* entry, FileType code);

// The user-interface layer fills the save-options column at start-up, so that the formats
// library itself needs no user interface. A null handler clears the row's entry.
void SetSaveOptionsHandler(FileType code, ShowSaveOptionsFn handler);
// The user-interface layer also gives the rows whose reader draws (the metafile row) their Load
// at start-up; until then they load as the table says. A null loader puts the table's back.
void SetFormatLoader(FileType code, LoadImageFn load);

// The Load of the rows the program has no reader for (the reserved rows, and the metafile row
// until start-up sets its reader): ERR_UNSUPPORTED.
[[nodiscard]] uint32_t LoadUnsupportedImage(CRasterImage* image, CByteStream* stream,
                                            CProgressSink* progress);

int CanSaveNothing(const CRasterImage* image);
[[nodiscard]] int CanSaveBmpImage(const CRasterImage* image);
[[nodiscard]] int CanSaveGifImage(const CRasterImage* image);
[[nodiscard]] int CanSaveJpegImage(const CRasterImage* image);
[[nodiscard]] int CanSavePngImage(const CRasterImage* image);
[[nodiscard]] int CanSaveTgaImage(const CRasterImage* image);
[[nodiscard]] int CanSaveTiffImage(const CRasterImage* image);
[[nodiscard]] int CanSaveMspImage(const CRasterImage* image);
[[nodiscard]] int CanSavePixImage(const CRasterImage* image);
[[nodiscard]] int CanSavePnmImage(const CRasterImage* image);
[[nodiscard]] int CanSaveSunRasterImage(const CRasterImage* image);
[[nodiscard]] int CanSaveSgiImage(const CRasterImage* image);
[[nodiscard]] int CanSaveCutImage(const CRasterImage* image);
[[nodiscard]] int CanSaveXbmImage(const CRasterImage* image);
[[nodiscard]] int CanSavePicImage(const CRasterImage* image);
[[nodiscard]] int CanSaveUtahRleImage(const CRasterImage* image);
[[nodiscard]] int CanSaveJpeg2000Image(const CRasterImage* image);
