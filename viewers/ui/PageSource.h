// Where the book view's pages come from: one page per file of a folder or an archive folder,
// drawn as the file's picture when it is an image the program reads, and otherwise as the file's
// large icon above its name.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CItemEnumerator;
struct PointerArray;

// Posted to the source's ready window as a page's picture has come in: wParam the work's code
// (ERR_CANCELLED for a picture no longer wanted), lParam the page number.
constexpr UINT UM_PAGE_PICTURE_READY = WM_APP + 47;
// Posted to the window a page source was given as its pages have been listed off the interface
// thread: wParam the work's code (ERR_CANCELLED for a listing no longer wanted), lParam the
// listing's number, which TakeListedPages checks.
constexpr UINT UM_PAGES_LISTED = WM_APP + 48;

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
    // The spreads (their left page numbers) whose pages the view holds: work on the pictures of
    // any other page stops. A source that draws its pages at once has nothing to stop.
    virtual void KeepSpreads(int32_t shown, int32_t turningTo) {
        (void)shown;
        (void)turningTo;
    }
    // On UM_PAGES_LISTED: the pages listed in the background become the source's (the page
    // count with them). True when they did; false for a listing since replaced, or a source
    // that lists nothing in the background.
    [[nodiscard]] virtual bool TakeListedPages(LPARAM listing) {
        (void)listing;
        return false;
    }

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
    // Told with UM_PAGE_PICTURE_READY when a picture drawn late has come in; none: nobody is.
    HWND readyWindow = nullptr;
};

// The page source over an item enumerator. A page's picture is decoded off the interface thread:
// until it is in, the page shows the item's label (or the picture it had at another size), and
// the ready window hears when to draw the page again.
class CPageSource : public CPageSourceBase {
public:
    explicit CPageSource(int32_t refcounted);
    ~CPageSource() override;

    // Lists the enumerator's files as the pages (folders and, when the file list hides them,
    // hidden files left out), holding one reference to it. The listing grows with the folder, so
    // it runs as a task: until listedWindow hears UM_PAGES_LISTED and has TakeListedPages take
    // them, the source has no pages. 1, or 0 without an enumerator or when the list cannot be
    // made.
    [[nodiscard]] int SetEnumerator(CItemEnumerator* enumerator, HWND listedWindow);
    [[nodiscard]] bool TakeListedPages(LPARAM listing) override;
    // Whether a listing has not yet been taken.
    bool IsListing() const { return m_listed != nullptr; }
    [[nodiscard]] int RenderPage(BITMAPINFOHEADER* header, int32_t page, uint32_t flags) override;
    void KeepSpreads(int32_t shown, int32_t turningTo) override;
    // Until every picture decode under way has ended.
    void WaitForPictures();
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

private:
    struct PagePicture;
    // The picture of the page at the box's size to draw now (a block the caller frees), or
    // none while it is decoded; starts its decode when none is under way for that size.
    [[nodiscard]] HGLOBAL PictureFor(int32_t page, SIZE box);
    void Retire(std::unique_ptr<PagePicture> picture);
    // Forgets the retired decodes that have ended.
    void Reap();
    // Stops every decode and waits for them: their streams are the enumerator's.
    void EndAllDecodes();
    // Stops the listing and waits for it, and frees what it had listed.
    void EndListing();

    // Guards each PagePicture's picture and end flag between its work and the interface thread.
    std::mutex m_pictureLock;
    // The pictures of the pages the view holds, decoded or under way (interface thread).
    std::vector<std::unique_ptr<PagePicture>> m_pictures;
    // Cancelled decodes, kept until their work has ended.
    std::vector<std::unique_ptr<PagePicture>> m_retired;
    // The listing's pages: the task's while it runs, the interface thread's once it has ended.
    PointerArray* m_listed = nullptr;
    LPARAM m_listingNumber = 0;
    CTask m_listing;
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
