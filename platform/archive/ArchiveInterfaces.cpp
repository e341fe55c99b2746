/*
 * Builds the ids and owns the memory rules that archive clients and handlers share. Strings come
 * from malloc with a hidden length prefix, so a BSTR points four bytes into its block and must go
 * back through the free functions here, not through free directly. Property values release their
 * strings the same way, and a separate check limits how far an item may expand while it is viewed.
 */
#include "platform/archive/ArchiveInterfaces.h"

#include "platform/win32/WinText.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Group 0x06 with id 0x60 gives 23170F69-40C1-278A-0000-000600600000.
constexpr GUID MakeInterfaceId(uint8_t group, uint8_t id) {
    return GUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}

// A BSTR is preceded by its length in bytes; the allocation starts there.
uint32_t* BstrHeader(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

} // namespace

const GUID IID_IProgress = MakeInterfaceId(0x00, 0x05);
const GUID IID_ISequentialInStream = MakeInterfaceId(0x03, 0x01);
const GUID IID_ISequentialOutStream = MakeInterfaceId(0x03, 0x02);
const GUID IID_IInStream = MakeInterfaceId(0x03, 0x03);
const GUID IID_IStreamGetSize = MakeInterfaceId(0x03, 0x06);
const GUID IID_ICryptoGetTextPassword = MakeInterfaceId(0x05, 0x10);
const GUID IID_IArchiveOpenCallback = MakeInterfaceId(0x06, 0x10);
const GUID IID_IArchiveExtractCallback = MakeInterfaceId(0x06, 0x20);
const GUID IID_IArchiveOpenVolumeCallback = MakeInterfaceId(0x06, 0x30);
const GUID IID_IInArchiveGetStream = MakeInterfaceId(0x06, 0x40);
const GUID IID_IArchiveOpenSetSubArchiveName = MakeInterfaceId(0x06, 0x50);
const GUID IID_IInArchive = MakeInterfaceId(0x06, 0x60);
const GUID IID_IOutArchive = MakeInterfaceId(0x06, 0xA0);

GUID MakeArchiveClassId(uint8_t formatByte) {
    return GUID{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, formatByte, 0x00, 0x00}};
}

BSTR SysAllocStringLen(const WCHAR* text, uint32_t length) {
    // Keeps the byte count within the 32-bit prefix: the largest length doubles to 0x7FFFFFE0.
    if (length > 0x3FFFFFF0u)
        return nullptr;
    // Three characters take 4 + 4 * 2 = 12 bytes, while the prefix says 6 because it leaves out
    // the terminator.
    size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(WCHAR);
    auto* block = static_cast<uint32_t*>(std::malloc(bytes));
    if (block == nullptr)
        return nullptr;
    block[0] = length * static_cast<uint32_t>(sizeof(WCHAR));
    auto* result = reinterpret_cast<WCHAR*>(block + 1);
    if (text != nullptr)
        std::memcpy(result, text, length * sizeof(WCHAR));
    else
        std::memset(result, 0, length * sizeof(WCHAR));
    result[length] = 0;
    return result;
}

[[nodiscard]] uint32_t SysStringLen(BSTR text) {
    return text == nullptr ? 0 : *BstrHeader(text) / sizeof(WCHAR);
}

void SysFreeString(BSTR text) {
    if (text != nullptr)
        std::free(BstrHeader(text));
}

void SecureFreeString(BSTR text) {
    if (text == nullptr)
        return;
    // The wipe must come before the free and takes its size from the prefix, so embedded nulls do
    // not cut it short.
    explicit_bzero(text, SysStringLen(text) * sizeof(WCHAR));
    SysFreeString(text);
}

BSTR Utf8ToBstr(const char* text) {
    if (text == nullptr)
        text = "";
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return nullptr;
    // The measured length includes the terminator, which SysAllocStringLen adds itself: "abc"
    // measures 4 and asks for 3.
    BSTR result = SysAllocStringLen(nullptr, static_cast<uint32_t>(length - 1));
    if (result == nullptr)
        return nullptr;
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result, length);
    return result;
}

void PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr)
        return;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    else if (value->vt == VT_LPSTR)
        std::free(value->pszVal);
    else if (value->vt == VT_LPWSTR)
        std::free(value->pwszVal);
    // Zeroing also sets vt to VT_EMPTY, so a second clear frees nothing.
    std::memset(value, 0, sizeof *value);
}

bool ArchiveViewBudgetExceeded(uint64_t produced, uint64_t consumed) {
    if (produced <= ARCHIVE_VIEW_BYTES_FLOOR)
        return false;
    // consumed x 200 cannot overflow before 2^56 bytes were read.
    return consumed > (UINT64_MAX / ARCHIVE_VIEW_RATIO) ? false
                                                        : produced > consumed * ARCHIVE_VIEW_RATIO;
}
