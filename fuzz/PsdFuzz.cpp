// The PSD reader (large documents included) on arbitrary bytes, every page it finds.
#include "formats/psd/PsdReader.h"
#include "fuzz/PagedLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPagedLoad(data, size, LoadPsdImage);
}
