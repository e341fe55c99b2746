/*
 * Copies accelerator entries between the caller's ACCEL arrays and the list behind a table handle,
 * and maps a character to the key that types it. CreateAcceleratorTable fills a new list that
 * CopyAcceleratorTable reads back by position, so the order of entries survives the round trip.
 * VkKeyScan touches no table.
 */
#include "platform/framework/AcceleratorTables.h"

#include "platform/framework/AcceleratorsPrivate.h"

#include <algorithm>

int CopyAcceleratorTable(HACCEL table, LPACCEL entries, int count) {
    if (table == nullptr)
        return 0;
    const int size = static_cast<int>(table->entries.size());
    if (entries == nullptr)
        return size;
    // A negative count copies nothing, and one beyond the table stops at its end: count 10 on 3
    // entries returns 3.
    const int copied = std::clamp(count, 0, size);
    for (int i = 0; i < copied; ++i) {
        const ResAccelerator& e = table->entries[static_cast<size_t>(i)];
        entries[i] = ACCEL{e.flags, e.key, e.command};
    }
    return copied;
}

HACCEL CreateAcceleratorTable(LPACCEL entries, int count) {
    if (entries == nullptr || count < 1)
        return nullptr;
    auto* table = new AcceleratorObject;
    table->entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        table->entries.push_back(ResAccelerator{
            // Other bits, such as FNOINVERT, are dropped here.
            static_cast<uint8_t>(entries[i].fVirt & (FVIRTKEY | FSHIFT | FCONTROL | FALT)),
            entries[i].key, entries[i].cmd});
    return table;
}

SHORT VkKeyScan(char character) {
    constexpr SHORT kShift = 0x100, kControl = 0x200;
    const auto c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z')
        return static_cast<SHORT>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<SHORT>(kShift | c);
    if (c >= '0' && c <= '9')
        return static_cast<SHORT>(c);
    // Tested before the Ctrl range because 8, 9 and 13 also lie in 1 to 26; otherwise Tab would
    // come back as Ctrl+I.
    switch (c) {
    case ' ':
        return static_cast<SHORT>(VK_SPACE);
    case '\r':
        return static_cast<SHORT>(VK_RETURN);
    case '\t':
        return static_cast<SHORT>(VK_TAB);
    case '\b':
        return static_cast<SHORT>(VK_BACK);
    }
    // Control characters 1 to 26 are Ctrl with a letter.
    if (c >= 1 && c <= 26)
        return static_cast<SHORT>(kControl | ('A' + c - 1));
    return -1;
}
