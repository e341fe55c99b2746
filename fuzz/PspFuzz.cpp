// The Paint Shop Pro reader on arbitrary bytes, every page it finds.
#include "formats/psp/PspReader.h"
#include "fuzz/PagedLoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPagedLoad(data, size, LoadPspImage);
}
