/*
 * Fills one row of known length from a byte stream, by expanding PackBits packets or by a plain
 * read, and returns 0 or an error.
 */
#include "formats/RowReaders.h"

#include "core/ErrorReturn.h"
#include "formats/BufferedBytes.h"

#include "platform/win32/WinError.h"

#include <cstring>

uint32_t UnpackBitsRow(uint8_t* row, int32_t n, CByteStream* stream) {
    if (n <= 0)
        return 0;
    BufferedByteReader in(stream);
    int32_t done = 0;
    // A header of 128 matches neither branch, so the loop simply reads the next header.
    while (done < n) {
        uint8_t header;
        if (!in.Next(header))
            return in.Error();
        if (header < 128) {
            int32_t count = header + 1;
            if (count > n - done)
                count = n - done;
            for (int32_t i = 0; i < count; i++)
                if (!in.Next(row[done++]))
                    return in.Error();
        } else if (header > 128) {
            uint8_t value;
            if (!in.Next(value))
                return in.Error();
            // Header 254 means 3 copies; with only 2 bytes still owed the count is cut to 2, which
            // keeps the fill inside the row.
            int32_t count = 257 - header;
            if (count > n - done)
                count = n - done;
            std::memset(row + done, value, static_cast<size_t>(count));
            done += count;
        }
    }
    return 0;
}

uint32_t ReadRawRow(uint8_t* row, int32_t n, CByteStream* stream) {
    if (n <= 0)
        return 0;
    if (stream->Read(row, static_cast<uint32_t>(n)) == static_cast<uint32_t>(n))
        return 0;
    return StreamError(stream);
}
