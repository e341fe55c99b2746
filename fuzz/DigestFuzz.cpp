// MD5 and SHA-1 over arbitrary bytes fed in chunks whose sizes come from the input: the text
// must not depend on how the data was cut.
#include "core/Digest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t cut = data[0];
    Md5Context md5Whole, md5Chunks;
    Sha1Context sha1Whole, sha1Chunks;
    Md5Init(&md5Whole);
    Md5Init(&md5Chunks);
    Sha1Init(&sha1Whole);
    Sha1Init(&sha1Chunks);
    Md5Update(&md5Whole, data, static_cast<int64_t>(size));
    Sha1Update(&sha1Whole, data, static_cast<int64_t>(size));
    for (size_t at = 0, i = 0; at < size; i++) {
        // Chunk sizes from 1 to 130 around the 64-byte block, chosen by the data itself.
        size_t chunk = 1 + (data[i % size] ^ cut) % 130;
        if (chunk > size - at)
            chunk = size - at;
        Md5Update(&md5Chunks, data + at, static_cast<int64_t>(chunk));
        Sha1Update(&sha1Chunks, data + at, static_cast<int64_t>(chunk));
        at += chunk;
    }
    char a[41], b[41];
    Md5FinalHex(a, &md5Whole);
    Md5FinalHex(b, &md5Chunks);
    if (std::strcmp(a, b) != 0 || std::strlen(a) != 32)
        std::abort();
    Sha1FinalHex(a, &sha1Whole);
    Sha1FinalHex(b, &sha1Chunks);
    if (std::strcmp(a, b) != 0 || std::strlen(a) != 40)
        std::abort();
    return 0;
}
