// The Photoshop brush reader on arbitrary bytes, every brush it finds.
#include "formats/psd/AbrReader.h"
#include "fuzz/PagedLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPagedLoad(data, size, LoadAbrImage);
}
