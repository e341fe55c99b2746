// Classifying a file into a FileType: by the first bytes of its content, with the extension of
// its name as the fall-back, or by an extension alone.
#pragma once

#include "core/FileType.h"

class CByteStream;

// Recognises the content of an open stream from its position on: reads 512 bytes (what is
// missing reads as zeros), a few disc-image sectors beyond 32 KB for long streams nothing else
// recognised, and lets the camera RAW decoder identify files that begin "II" or "MM". Where
// the content says nothing the extension of the stream's name decides, accepting only the
// kinds without a signature of their own; programs, compiled help and "II"/"MM" files that the
// RAW decoder refuses accept any extension. The stream is back at its entry position on
// return, whatever the result; FILETYPE_UNKNOWN when nothing matched or the stream could not go
// back.
FileType DetectFileType(CByteStream* stream);

// The type of a file-name extension (the text after the last period, case ignored); only its
// first four characters count, so "jpegx" is a JPEG. With a header (detection's fall-back after
// the content tests failed) only the kinds that carry no signature are accepted. Null or empty:
// FILETYPE_UNKNOWN.
FileType GetFileTypeFromExtension(const char* extension, const void* header);
