/*
 * Compares interface ids as raw bytes, which works because GUID has no padding.
 */
#include "platform/win32/WinCom.h"

#include <cstring>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool IsEqualIID(REFIID first, REFIID second) {
    return std::memcmp(&first, &second, sizeof(IID)) == 0;
}
