/*
 * Turns zlib result codes into the program's error numbers.
 */
#include "formats/ZlibSupport.h"

#include "core/ErrorCodes.h"

uint32_t ZlibResultToError(int result) {
    if (result >= 0)
        return static_cast<uint32_t>(result);
    // Negated in 64 bits, because -INT_MIN overflows an int.
    return ERR_ZLIB_BASE + static_cast<uint32_t>(-static_cast<int64_t>(result));
}
