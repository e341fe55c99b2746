// The load of the readers that read a whole page first and then hand out its rows (PSD,
// Photoshop brushes, Paint Shop Pro): the page count on request, the choice of pages, one
// progress Begin for all of them, page 0 into the caller's image, further pages appended with
// NewPage and swapped out when complete, a failed further page removed again.
#pragma once

#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinTypes.h"

#include <algorithm>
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

// What a reader delivers for the page it has read.
struct LoadedPageLayout {
    int32_t pixelFormat;
    int32_t hasAlpha;
    int32_t bitsPerChannel;
    int32_t sourceBitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t xResolution;
    int32_t yResolution;
    const RGBQUAD* palette; // for PIXEL_PALETTE
    int32_t paletteEntries;
};

// countSteps(page) gives the progress steps of a page; readPage(page, progress, &layout) reads
// it into the reader (0 or a code); convertRow(row) fills one image row (0 or a code). Rows step
// the progress with Step(0). An error other than ERR_CANCELLED after a whole page gives 0: the
// pages loaded so far stand.
template <typename CountSteps, typename ReadPage, typename ConvertRow>
[[nodiscard]] uint32_t LoadReaderPages(CRasterImage* image, int32_t pageCount, CProgressSink* sink,
                                       CountSteps countSteps, ReadPage readPage,
                                       ConvertRow convertRow) {
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = pageCount;
        return 0;
    }
    int32_t first, last;
    ChooseLoadPages(image, pageCount, &first, &last);
    CodecProgress progress(sink);
    if (sink != nullptr) {
        int64_t total = 0;
        for (int32_t page = first; page <= last; page++)
            total += countSteps(page);
        progress.Begin(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    }
    const int32_t loadFlags = image->loadFlags;
    bool pageDone = false;
    uint32_t result = 0;
    for (int32_t page = first; page <= last; page++) {
        LoadedPageLayout layout{};
        if ((result = readPage(page, progress, &layout)) != 0)
            break;
        CRasterImage* target = page == first ? image : image->NewPage(1);
        if (target == nullptr)
            break;
        target->loadFlags = loadFlags;
        target->pageCount = pageCount;
        target->pageIndex = page;
        target->pixelFormat = layout.pixelFormat;
        target->hasAlpha = layout.hasAlpha;
        target->bitsPerChannel = layout.bitsPerChannel;
        target->sourceBitsPerPixel = layout.sourceBitsPerPixel;
        target->xResolution = layout.xResolution;
        target->yResolution = layout.yResolution;
        if (layout.pixelFormat == PIXEL_PALETTE &&
            !target->SetPalette(layout.palette, layout.paletteEntries))
            result = target->lastError != 0 ? target->lastError : ERR_GENERAL;
        else if (!target->Create(layout.width, layout.height))
            result = target->lastError != 0 ? target->lastError : ERR_GENERAL;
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
            (void)target->SwapOut(); // a page that cannot go out stays whole in memory
        pageDone = true;
    }
    if (result != 0 && result != ERR_CANCELLED && pageDone)
        return 0;
    return result;
}
