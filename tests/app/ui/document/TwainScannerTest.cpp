// The scanner's reading of the transfer mechanism a source answers: only an item inside the
// container counts.
#include "app/ui/TwainScanner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace twain_scanner_test {

// Builds by hand the enumeration block a source would return, passes it to TransferMechanismOf and
// compares the answer. The block is filled while locked and unlocked before the call, since the
// capability carries only its handle. One row holds a readable answer; the others each break one
// condition and expect TWSX_NATIVE.
TEST(TransferMechanism, OnlyAnIndexInsideTheContainerCounts) {
    struct Case {
        const char* what;
        TW_UINT16 containerType;
        TW_UINT16 itemType;
        TW_UINT32 count;
        TW_UINT32 index;
        size_t blockItems; // 16-bit items the block has room for
        TW_UINT16 expected;
    };
    const Case cases[] = {
        {"file at the index", TWON_ENUMERATION, TWTY_INT16, 2, 1, 2, 1},
        {"index past the count", TWON_ENUMERATION, TWTY_INT16, 2, 2, 4, TWSX_NATIVE},
        {"count past the block", TWON_ENUMERATION, TWTY_INT16, 9, 3, 2, TWSX_NATIVE},
        {"items of another type", TWON_ENUMERATION, 4, 2, 1, 2, TWSX_NATIVE},
        {"not an enumeration", 5, TWTY_INT16, 2, 1, 2, TWSX_NATIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block's size follows blockItems while NumItems follows count, so a row can claim
        // nine items in a block made for two.
        HGLOBAL block = GlobalAlloc(GHND, TW_ENUMERATION_HEADER + 2 * c.blockItems);
        auto* values = static_cast<TW_ENUMERATION*>(GlobalLock(block));
        values->ItemType = c.itemType;
        values->NumItems = c.count;
        values->CurrentIndex = c.index;
        for (size_t i = 0; i < c.blockItems; ++i) {
            // Each item holds its own index, so reading index 1 must give 1.
            const TW_INT16 item = static_cast<TW_INT16>(i);
            std::memcpy(values->ItemList + 2 * i, &item, 2);
        }
        GlobalUnlock(block);
        const TW_CAPABILITY capability = {ICAP_XFERMECH, c.containerType, block};
        EXPECT_EQ(TransferMechanismOf(capability), c.expected);
        GlobalFree(block);
    }
}

} // namespace twain_scanner_test
} // namespace
