/*
 * Turns an error code into words for the user. A compile-time table pairs codes with string ids,
 * and a binary search over it gives the id that both the message loader and the batch log then
 * fetch from the resource module. The longer explanation asks the system first for codes outside
 * the program's own range and falls back on the table. The table is constant and the functions
 * keep no state between calls, so no set-up call is needed here.
 */
#include "core/ErrorMessages.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinResource.h"

#include <cstring>
#include <vector>

namespace {

// Builds a program code from its offset: E(0x3D) is 0x2000003D, ERR_TGA_NO_IMAGE. The offsets
// 0x46, 0xFA3 and 0xFAD have rows although ErrorCodes.h names no constant for them.
constexpr uint32_t E(uint32_t n) {
    return 0x20000000u + n;
}

} // namespace

// Consecutive codes map to consecutive message ids; the order is the codes' order.
constexpr ErrorMessageRow ErrorMessageTable[ERROR_MESSAGE_TABLE_ROWS] = {
    {ERROR_FILE_NOT_FOUND, 59395},
    {ERROR_PATH_NOT_FOUND, 59396},
    {ERROR_TOO_MANY_OPEN_FILES, 59399},
    {ERROR_NOT_ENOUGH_MEMORY, 59394},
    {ERROR_WRITE_PROTECT, 59400},
    {ERROR_NOT_READY, 59401},
    {ERROR_SEEK, 59406},
    {ERROR_SHARING_VIOLATION, 59405},
    {ERROR_HANDLE_DISK_FULL, 59397},
    {ERROR_FILE_EXISTS, 59402},
    {ERROR_DISK_FULL, 59397},
    {ERROR_INVALID_NAME, 59403},
    {ERROR_SEEK_ON_DEVICE, 59406},
    {ERROR_ALREADY_EXISTS, 228},
    {ERROR_FILENAME_EXCED_RANGE, 59404},
    {ERR_GENERAL, 59600},
    // 0x20000001 to 0x2000000D: unsupported, image size, single level, BMP, GIF, PCX.
    {E(0x01), 59407},
    {E(0x02), 59408},
    {E(0x03), 59409},
    {E(0x04), 59410},
    {E(0x05), 59411},
    {E(0x06), 59412},
    {E(0x07), 59413},
    {E(0x08), 59414},
    {E(0x09), 59415},
    {E(0x0A), 59416},
    {E(0x0B), 59417},
    {E(0x0C), 59418},
    {E(0x0D), 59419},
    // 0x2000000E to 0x2000003C: the JPEG codec's failures.
    {E(0x0E), 59422},
    {E(0x0F), 59423},
    {E(0x10), 59424},
    {E(0x11), 59425},
    {E(0x12), 59426},
    {E(0x13), 59427},
    {E(0x14), 59428},
    {E(0x15), 59429},
    {E(0x16), 59430},
    {E(0x17), 59431},
    {E(0x18), 59432},
    {E(0x19), 59433},
    {E(0x1A), 59434},
    {E(0x1B), 59435},
    {E(0x1C), 59436},
    {E(0x1D), 59437},
    {E(0x1E), 59438},
    {E(0x1F), 59439},
    {E(0x20), 59440},
    {E(0x21), 59441},
    {E(0x22), 59442},
    {E(0x23), 59443},
    {E(0x24), 59444},
    {E(0x25), 59445},
    {E(0x26), 59446},
    {E(0x27), 59447},
    {E(0x28), 59448},
    {E(0x29), 59449},
    {E(0x2A), 59450},
    {E(0x2B), 59451},
    {E(0x2C), 59452},
    {E(0x2D), 59453},
    {E(0x2E), 59454},
    {E(0x2F), 59455},
    {E(0x30), 59456},
    {E(0x31), 59457},
    {E(0x32), 59458},
    {E(0x33), 59459},
    {E(0x34), 59460},
    {E(0x35), 59461},
    {E(0x36), 59462},
    {E(0x37), 59463},
    {E(0x38), 59464},
    {E(0x39), 59465},
    {E(0x3A), 59466},
    {E(0x3B), 59467},
    {E(0x3C), 59468},
    // Targa.
    {E(0x3D), 59420},
    {E(0x3E), 59421},
    // TIFF; 0x42, 0x43 and 0x4C have no row.
    {E(0x3F), 59506},
    {E(0x40), 59507},
    {E(0x41), 59508},
    {E(0x44), 59509},
    {E(0x45), 59510},
    {E(0x46), 59511},
    {E(0x47), 59512},
    {E(0x48), 59513},
    {E(0x49), 59514},
    {E(0x4A), 59515},
    {E(0x4B), 59516},
    {E(0x4D), 59517},
    // PNG.
    {E(0x50), 59518},
    {E(0x51), 59519},
    {E(0x52), 59520},
    {E(0x53), 59521},
    {E(0x54), 59522},
    {E(0x55), 59523},
    {E(0x56), 59524},
    // Printing, the document, screen capture.
    {ERR_NO_PRINTER, 59503},
    {ERR_PRINT_DOES_NOT_FIT, 59504},
    {E(0xFA3), 229},
    {ERR_CAPTURE_MONITOR, 34840},
    {ERR_CAPTURE_FAILED, 34841},
    {E(0xFAD), 34842},
    {ERR_CAPTURE_NO_REGION, 34843},
};

namespace {

// Equal neighbours fail too, so a code cannot have two rows. A row count set higher than the rows
// written also fails, because the rows left over are zero-filled and code 0 cannot follow a larger
// one.
constexpr bool TableIsAscending() {
    for (int i = 1; i < ERROR_MESSAGE_TABLE_ROWS; ++i)
        if (ErrorMessageTable[i - 1].code >= ErrorMessageTable[i].code)
            return false;
    return true;
}

// The binary search relies on it.
static_assert(TableIsAscending(), "the error message table must stay sorted by code");

} // namespace

// With 104 rows, ERR_GENERAL in row 15 is found by probing rows 52, 26, 13, 20, 17 and 15.
uint32_t GetErrorMessageId(uint32_t code) {
    // Inclusive bounds, the upper middle each time.
    int low = 0;
    // The bounds are signed because a code below the first row, such as 0, drives high down to -1,
    // which ends the loop.
    int high = ERROR_MESSAGE_TABLE_ROWS - 1;
    while (low <= high) {
        int middle = low + (high - low + 1) / 2;
        uint32_t found = ErrorMessageTable[middle].code;
        if (found == code)
            return ErrorMessageTable[middle].messageId;
        if (code > found)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return ERR_GENERIC_MESSAGE_ID;
}

std::string LoadErrorMessage(uint32_t code) {
    char buffer[256];
    LoadString(GetResourceModule(), GetErrorMessageId(code), buffer, sizeof buffer);
    return buffer;
}

std::string LoadErrorReason(uint32_t code) {
    // This bit marks the program's own codes, and the zlib range from 0xA0000000 and
    // ERR_JPEG2000_ENCODE have it as well, so none of them is looked up as a system error.
    if ((code & 0x20000000u) == 0) {
        std::vector<char> buffer(772);
        for (;;) {
            // No arguments are passed, so inserts such as %1 must be left as they are in the text.
            DWORD length =
                FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
            if (length > 0)
                return std::string(buffer.data(), length);
            // Only a buffer that is too small is worth another try. The size doubles from 772 and
            // the last attempt is made with 98816 bytes; any other failure leaves the loop for the
            // table's message.
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 65536)
                break;
            buffer.resize(buffer.size() * 2);
        }
    }
    return LoadErrorMessage(code);
}

// Both line ends are written even when the text or message is empty, so an entry always takes two
// lines. A Win32 code without a row gets the generic message here, since the system is not asked.
void WriteErrorLogLine(HANDLE file, const char* text, uint32_t code) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || code == 0 || code == ERR_CANCELLED)
        return;
    // Write failures are ignored: the log is a courtesy to the user.
    DWORD written = 0;
    if (text != nullptr && *text != '\0')
        (void)WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    (void)WriteFile(file, "\n", 1, &written, nullptr);
    // Zeroed so that a string that cannot be loaded leaves an empty message, which the test below
    // skips.
    char message[256] = {};
    LoadString(GetResourceModule(), GetErrorMessageId(code), message, sizeof message);
    if (message[0] != '\0')
        (void)WriteFile(file, message, static_cast<DWORD>(std::strlen(message)), &written, nullptr);
    (void)WriteFile(file, "\n", 1, &written, nullptr);
}
