// The page loop of the readers that read a whole page first and then hand out its rows (PSD,
// Photoshop brushes, Paint Shop Pro): page 0 into the caller's image, further pages appended
// with NewPage and swapped out when complete, a failed further page removed again.
#pragma once

#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"

#include <cstdint>

// Every page when LOADFLAG_ALL_PAGES is set while the load-all-pages switch is on, or with
// LOADFLAG_PAGES_IF_NO_INDEX and page index -1; otherwise the page asked for, or page 0 when it
// does not exist.
inline void ChooseLoadPages(const CRasterImage* image, int32_t pageCount, int32_t* first,
                            int32_t* last) {
    const bool all = ((image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch()) ||
                     ((image->loadFlags & LOADFLAG_PAGES_IF_NO_INDEX) && image->pageIndex == -1);
    if (all) {
        *first = 0;
        *last = pageCount - 1;
        return;
    }
    *first = image->pageIndex >= 0 && image->pageIndex < pageCount ? image->pageIndex : 0;
    *last = *first;
}

// readPage(page) reads the page into the reader (0 or a code); setUpPage(target, page) sets the
// target's fields and creates it (0 or a code); convertRow(row) fills one row (0 or a code).
// Progress steps once per row with Step(0). An error other than ERR_CANCELLED after a whole
// page gives 0: the pages loaded so far stand.
template <typename ReadPage, typename SetUpPage, typename ConvertRow>
uint32_t LoadPageSequence(CRasterImage* image, int32_t first, int32_t last,
                          CodecProgress& progress, ReadPage readPage, SetUpPage setUpPage,
                          ConvertRow convertRow) {
    bool pageDone = false;
    uint32_t result = 0;
    for (int32_t page = first; page <= last; page++) {
        if ((result = readPage(page)) != 0)
            break;
        CRasterImage* target = page == first ? image : image->NewPage(1);
        if (target == nullptr)
            break;
        result = setUpPage(target, page);
        for (int32_t y = 0; result == 0 && y < target->rowCount; y++) {
            uint8_t* row = LockRowForWrite(target, y);
            if (row == nullptr) {
                result = target->lastError != 0 ? target->lastError : ERR_GENERAL;
                break;
            }
            target->dirty = 1;
            if ((result = convertRow(row)) == 0)
                result = progress.Step(0);
        }
        if (result != 0) {
            if (target != image)
                image->RemovePage(target);
            break;
        }
        if (target != image)
            target->SwapOut();
        pageDone = true;
    }
    if (result != 0 && result != ERR_CANCELLED && pageDone)
        return 0;
    return result;
}
