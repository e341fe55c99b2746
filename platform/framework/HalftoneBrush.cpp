#include "platform/framework/Dc.h"

CBrush* CDC::GetHalftoneBrush() {
    static CBrush* const brush = [] {
        // Rows of 16-bit words, alternate bits set, each row shifted by one from the last.
        uint8_t rows[8 * 2] = {};
        for (int y = 0; y < 8; ++y)
            rows[y * 2] = (y & 1) != 0 ? 0xAA : 0x55;
        auto* made = new CBrush;
        if (HBITMAP pattern = ::CreateBitmap(8, 8, 1, 1, rows); pattern != nullptr) {
            made->Attach(::CreatePatternBrush(pattern));
            ::DeleteObject(pattern);
        }
        return made;
    }();
    return brush;
}
