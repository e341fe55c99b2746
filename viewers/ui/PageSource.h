// Where the book view's pages come from: one page per file of a folder or an archive folder,
// drawn as the file's picture when it is an image the program reads, and otherwise as the file's
// large icon above its name.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <atomic>
#include <cstdint>

class CItemEnumerator;
struct PointerArray;

// What the book view asks of a page source. The view reads the fields directly.
class CPageSourceBase {
public:
    explicit CPageSourceBase(int32_t refcounted) : refcounted(refcounted) {}
    virtual ~CPageSourceBase() = default;
    CPageSourceBase(const CPageSourceBase&) = delete;
    CPageSourceBase& operator=(const CPageSourceBase&) = delete;

    // With the refcounted flag the count changes and the last Release deletes the object; an
    // embedded source answers 1 and lives as long as its owner.
    virtual int32_t AddRef();
    virtual int32_t Release();
    // Remembers white in the format of the DIBs pages will be drawn into, as the background.
    virtual uint32_t SetPageFormat(const BITMAPINFOHEADER* header);
    // Fills the locked packed DIB (pixels behind the header and colour table) with page number
    // page (from 1); flags are unused. Non-zero when the DIB was filled.
    [[nodiscard]] virtual int RenderPage(BITMAPINFOHEADER* header, int32_t page,
                                         uint32_t flags) = 0;

    int32_t refcounted;
    std::atomic<int32_t> refcount{0};
    int32_t pageCount = 0;
    int32_t shadeWidth = 32;
    int32_t pageWidth = 0; // -1: follow the window
    int32_t pageHeight = 0;
    int32_t innerPageWidth = 0;
    int32_t innerPageHeight = 0;
    int32_t coverPages = 0;
    uint32_t background = 0xFFFFFFFF;
};

// The page source over an item enumerator.
class CPageSource : public CPageSourceBase {
public:
    explicit CPageSource(int32_t refcounted);
    ~CPageSource() override;

    // Lists the enumerator's files as the pages (folders and, when the file list hides them,
    // hidden files left out), holding one reference to it. 1, or 0 without an enumerator or
    // when the list cannot be made.
    [[nodiscard]] int SetEnumerator(CItemEnumerator* enumerator);
    [[nodiscard]] int RenderPage(BITMAPINFOHEADER* header, int32_t page, uint32_t flags) override;
    // The item's large icon above its name on white, as a packed 24-bit DIB in a movable global
    // block the caller frees; none when there is nothing to draw or no memory.
    [[nodiscard]] HGLOBAL RenderItemLabel(int32_t index);

    RECT margins = {10, 10, 10, 10};
    GlobalMemoryGuard conversionBuffer;
    int64_t conversionBufferSize = 0;
    HIMAGELIST iconList = nullptr;
    CDC labelDc;
    CItemEnumerator* enumerator = nullptr;
    PointerArray* items = nullptr;
};

// One page of a CPageSource, a heap block holding its path behind it.
struct PageItem {
    uint32_t attributes;
    // The enumerator's key for the entry (pointer-sized here: the archive enumerator's is its
    // entry record), handed back to GetStream.
    uintptr_t itemKey;
    uint32_t nameOffset;
    char path[1];
};

// The pixel value of a colour in a DIB's format: the COLORREF itself above 23 bits, 5-6-5 or
// 5-5-5 at 16 bits, -1 at other depths above 8, and the nearest colour-table entry at 8 bits or
// less.
uint32_t ColorToDibValue(const BITMAPINFOHEADER* header, COLORREF colour);
