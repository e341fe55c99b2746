// ReadMetadata on arbitrary bytes taken as a Raw file.
#include "fuzz/MetadataFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzReadMetadata(data, size, FILETYPE_CAMERA_RAW);
}
