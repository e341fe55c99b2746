/*
 * Lists files as pages and draws any of them into a DIB the caller has locked. A background task
 * fills m_listed from the enumerator, and TakeListedPages swaps that list into items on the
 * interface thread. RenderPage asks PictureFor for a picture, which hands out a finished decode or
 * starts one, and draws the item's label while there is none. Decodes nobody wants move from
 * m_pictures to m_retired, where Reap destroys them once their work has ended. Listing and decodes
 * both use the enumerator, so they must have ended before it is released or replaced.
 */
#include "viewers/ui/PageSource.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "browser/ui/Thumbnails.h"
#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ScopeGuard.h"
#include "formats/FileTypeDetection.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinGlobalMemory.h"
#include "viewers/PageTurn.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A movable block locked for the guard's life.
class LockedDib {
public:
    // A null block or a failed lock leaves get() null, which callers test. The destructor then
    // skips the unlock, so lock and unlock stay paired.
    explicit LockedDib(HGLOBAL block)
        : m_block(block),
          m_header(block != nullptr ? static_cast<BITMAPINFOHEADER*>(GlobalLock(block)) : nullptr) {
    }
    ~LockedDib() {
        if (m_header != nullptr)
            GlobalUnlock(m_block);
    }
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;
    BITMAPINFOHEADER* get() const { return m_header; }

private:
    HGLOBAL m_block;
    BITMAPINFOHEADER* m_header;
};

// The pages' blocks: each from malloc, owned by the list.
void FreePageItems(PointerArray* items) {
    // Frees the blocks but leaves the count and the stored pointers as they were, so the caller
    // must clear or free the list straight afterwards.
    for (int32_t i = 0; i < items->count; ++i)
        std::free(reinterpret_cast<void*>(PointerArrayAt(items, i)));
}

int32_t AbsHeight(const BITMAPINFOHEADER* header) {
    // A top-down DIB carries a negative height: -600 means 600 rows, and it is the number of rows
    // that the layout needs.
    return header->biHeight < 0 ? -header->biHeight : header->biHeight;
}

// A copy of a movable block; none without memory.
HGLOBAL CopyBlock(HGLOBAL block) {
    // GlobalSize may report more than was asked for at allocation. The copy takes the whole block,
    // so the picture's own size need not be worked out from its header.
    const SIZE_T size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (from == nullptr)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy != nullptr) {
        std::memcpy(GlobalLock(copy), from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(block);
    return copy;
}

} // namespace

// One page's picture at one box size: its decode and, once that has ended, what it made.
struct CPageSource::PagePicture {
    int32_t page = 0;
    // Compared exactly in PictureFor: a page wanted in a box one pixel wider counts as another
    // size and is decoded again.
    SIZE box = {0, 0};
    // The decode's own stream on the item: opening it may read a whole archive entry.
    std::unique_ptr<CByteStream> stream;
    // Written by the work and read by the interface thread, under the source's picture lock.
    GlobalMemoryGuard picture;
    // Also set when no decode could be started. The picture then stays empty, which marks the page
    // as settled with its label, and lets Reap drop the entry once it is retired.
    bool ended = false;
    // Last: the work ends before what it uses goes.
    CTask task;
};

int32_t CPageSourceBase::AddRef() {
    // fetch_add gives the count before the change, and the count starts at 0, so the first AddRef
    // answers 1.
    return refcounted ? refcount.fetch_add(1) + 1 : 1;
}

int32_t CPageSourceBase::Release() {
    if (!refcounted)
        return 1;
    // The new count is kept in a local because the object is gone after the delete and its member
    // can no longer be read.
    const int32_t count = refcount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

// The value is kept in the target's own pixel format, because RenderPage fills with it directly
// when a page has no room or cannot be converted. It must therefore be set again when the target's
// format changes.
uint32_t CPageSourceBase::SetPageFormat(const BITMAPINFOHEADER* header) {
    background = ColorToDibValue(header, kWhite);
    return background;
}

uint32_t ColorToDibValue(const BITMAPINFOHEADER* header, COLORREF colour) {
    const uint32_t red = GetRValue(colour);
    const uint32_t green = GetGValue(colour);
    const uint32_t blue = GetBValue(colour);
    const int bits = header->biBitCount;
    if (bits > 23)
        return colour;
    // Each channel is scaled to its field's range by whole division. Grey 128 in 5-6-5 gives 15,
    // 31 and 15, packed as 0x7BEF; in 5-5-5 it gives 15 three times, packed as 0x3DEF.
    if (bits == 16) {
        if (header->biCompression == BI_BITFIELDS)
            return (red * 31 / 255) << 11 | (green * 63 / 255) << 5 | blue * 31 / 255;
        return (red * 31 / 255) << 10 | (green * 31 / 255) << 5 | blue * 31 / 255;
    }
    if (bits > 8)
        return 0xFFFFFFFF;
    // A biClrUsed of zero stands for a full table, 256 entries at 8 bits. A larger count than the
    // depth allows is cut to that, so 300 at 8 bits still reads 256 entries.
    int64_t entries = header->biClrUsed != 0 ? header->biClrUsed : int64_t{1} << bits;
    if (entries > (int64_t{1} << bits))
        entries = int64_t{1} << bits;
    // The table is found by biSize and not by the size of BITMAPINFOHEADER, so a longer header is
    // stepped over too.
    const auto* table =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + header->biSize);
    uint32_t best = 0;
    // A negative distance means no entry has been looked at yet, so the first one is taken
    // whatever its distance. Later ones must be strictly nearer, which leaves the lowest index on
    // a tie.
    int64_t bestDistance = -1;
    for (int64_t i = 0; i < entries; ++i) {
        const int64_t dr = int64_t{table[i].rgbRed} - red;
        const int64_t dg = int64_t{table[i].rgbGreen} - green;
        const int64_t db = int64_t{table[i].rgbBlue} - blue;
        const int64_t distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

CPageSource::CPageSource(int32_t refcounted) : CPageSourceBase(refcounted) {
    iconList = GetSystemImageList(FALSE);
}

CPageSource::~CPageSource() {
    // Decodes read streams that came from the enumerator and the listing calls its Next, so both
    // are stopped and waited for before the reference is dropped at the end.
    EndAllDecodes();
    EndListing();
    if (items != nullptr) {
        FreePageItems(items);
        FreeArray(items);
    }
    if (enumerator != nullptr)
        enumerator->Release();
}

int CPageSource::SetEnumerator(CItemEnumerator* newEnumerator, HWND listedWindow) {
    if (newEnumerator == nullptr)
        return 0;
    // The pages are numbered anew, and the old enumerator's streams go with it.
    EndAllDecodes();
    EndListing();
    // The new reference is taken before the old one is dropped: the same enumerator may be passed
    // in again, and releasing it first could destroy it.
    newEnumerator->AddRef();
    if (enumerator != nullptr)
        enumerator->Release();
    enumerator = newEnumerator;
    if (items != nullptr) {
        FreePageItems(items);
        PointerArrayClear(items);
    } else {
        items = CreatePointerArray(ARRAY_GROW_AUTO);
        if (items == nullptr)
            return 0;
    }
    // Until the listing has been taken the source counts no pages, and RenderPage answers any page
    // number with plain white.
    pageCount = 0;
    m_listed = CreatePointerArray(ARRAY_GROW_AUTO);
    if (m_listed == nullptr)
        return 0;
    // The listing flags double as an attribute mask: hiding hidden files is the hidden bit.
    const DWORD skipped = g_listFlags | FILE_ATTRIBUTE_DIRECTORY;
    // The work gets copies of the two pointers and of the mask rather than this. It touches just
    // the enumerator and the m_listed array, and EndListing waits for it before either is let go.
    CItemEnumerator* listed = enumerator;
    PointerArray* pages = m_listed;
    auto work = [listed, pages, skipped](const CancelToken& cancel, CProgressSink*) -> uint32_t {
        const char* path = nullptr;
        int32_t nameOffset = 0;
        ItemFindData data = {};
        while (listed->Next(&path, &nameOffset, &data, nullptr) == S_OK) {
            // Tested after each successful Next, so a cancelled listing stops at the next entry.
            // What it gathered is freed by EndListing.
            if (cancel.IsCancelled())
                return ERR_CANCELLED;
            if ((data.findData.dwFileAttributes & skipped) != 0 || path == nullptr)
                continue;
            const size_t length = std::strlen(path);
            std::unique_ptr<PageItem, FreeDeleter> item(
                static_cast<PageItem*>(std::malloc(offsetof(PageItem, path) + length + 1)));
            // A page that cannot be kept ends the listing; the pages before it stay.
            if (item == nullptr)
                break;
            item->attributes = data.findData.dwFileAttributes;
            item->itemKey = data.sourceEntry;
            item->nameOffset = static_cast<uint32_t>(nameOffset);
            std::memcpy(item->path, path, length + 1);
            // Appending keeps the enumerator's order, which becomes the page order. A negative
            // answer means the list did not take the item, and the unique_ptr still frees it.
            if (PointerArrayInsert(pages, pages->count, reinterpret_cast<uintptr_t>(item.get())) <
                0)
                break;
            (void)item.release(); // the list's now
        }
        return 0;
    };
    TaskStart start;
    start.name = "orvx-pages";
    start.owner = listedWindow;
    start.doneMessage = UM_PAGES_LISTED;
    // The number goes up with each listing. A notice still in the queue from a replaced listing
    // carries the old number, and TakeListedPages turns it away.
    start.doneParam = ++m_listingNumber;
    // A task that does not start is no failure for the caller: the same work and start values go
    // to RunInPlace instead.
    if (!m_listing.Start(start, work))
        (void)m_listing.RunInPlace(start, work);
    return 1;
}

bool CPageSource::TakeListedPages(LPARAM listing) {
    if (listing != m_listingNumber || m_listed == nullptr || !m_listing.IsDone())
        return false;
    // The work has posted its notice; its thread may still be on its way out.
    m_listing.Wait();
    // SetEnumerator emptied items before the listing began, so the list swapped out holds no pages
    // and can be freed at once. Setting m_listed to null afterwards is what makes IsListing answer
    // false.
    std::swap(items, m_listed);
    FreePageItems(m_listed);
    FreeArray(m_listed);
    m_listed = nullptr;
    pageCount = items->count;
    pageWidth = -1;
    pageHeight = -1;
    return true;
}

void CPageSource::EndListing() {
    m_listing.Cancel();
    // The work writes to m_listed until it ends, so the wait has to come before the list is freed.
    m_listing.WaitAndClear();
    if (m_listed != nullptr) {
        FreePageItems(m_listed);
        FreeArray(m_listed);
        m_listed = nullptr;
    }
}

// The page is put together at 24 bits: straight in the caller's DIB when that is its depth,
// otherwise in conversionBuffer and converted at the end. The answer is 1 on each path, since a
// page that cannot be drawn is filled with a plain colour.
int CPageSource::RenderPage(BITMAPINFOHEADER* header, int32_t page, uint32_t) {
    const int32_t width = header->biWidth;
    const int32_t height = AbsHeight(header);
    // The box is what the margins leave of the page: 400 pixels less 10 on both sides leaves 380.
    // A page 20 pixels wide leaves 0 and gets the background alone.
    const int32_t boxWidth = width - margins.left - margins.right;
    const int32_t boxHeight = height - margins.top - margins.bottom;
    if (boxWidth < 1 || boxHeight < 1) {
        FillDibRect(header, 0, 0, -1, -1, background);
        return 1;
    }

    BITMAPINFOHEADER* work = header;
    if (header->biBitCount != 24) {
        BITMAPINFOHEADER wanted = {};
        wanted.biSize = sizeof(BITMAPINFOHEADER);
        wanted.biWidth = width;
        wanted.biHeight = height;
        wanted.biPlanes = 1;
        wanted.biBitCount = 24;
        wanted.biCompression = BI_RGB;
        const int64_t bytes = GetPackedDibSize(&wanted);
        // The buffer grows but does not shrink, so a smaller page reuses it under a freshly
        // written header. The size is recorded after the growth has succeeded; a failed one leaves
        // the old block and the old size in step.
        if (bytes > conversionBufferSize) {
            // A block that grows keeps its handle.
            bool grown = false;
            if (conversionBuffer) {
                grown = GlobalReAlloc(conversionBuffer.Get(), static_cast<SIZE_T>(bytes),
                                      GMEM_MOVEABLE) != nullptr;
            } else {
                conversionBuffer.Reset(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes)));
                grown = static_cast<bool>(conversionBuffer);
            }
            if (!grown) {
                FillDibRect(header, 0, 0, -1, -1, background);
                return 1;
            }
            conversionBufferSize = bytes;
        }
        // Held locked while the page is drawn and converted. The unlock at the end belongs to this
        // lock and runs under the same condition, that work is not the caller's header.
        work = static_cast<BITMAPINFOHEADER*>(GlobalLock(conversionBuffer.Get()));
        if (work == nullptr) {
            FillDibRect(header, 0, 0, -1, -1, background);
            return 1;
        }
        *work = wanted;
    }

    // Page numbers start at 1. The view rounds an odd count up, so with 5 files it asks for page 6
    // as well, which comes out white here.
    if (page < 1 || page > pageCount || items == nullptr) {
        FillDibRect(work, 0, 0, -1, -1, kWhite);
    } else {
        // The picture comes from a decode off the interface thread: a huge one would hold the
        // window for seconds. Until it is in the page shows the item's label.
        GlobalMemoryGuard picture(PictureFor(page, SIZE{boxWidth, boxHeight}));
        if (!picture) {
            // ShrinkDibToBox frees the label in every case.
            HGLOBAL label = RenderItemLabel(page - 1);
            picture.Reset(label != nullptr ? ShrinkDibToBox(label, boxWidth, boxHeight) : nullptr);
        }
        // Declared after the picture guard and so destroyed before it: the block is unlocked first
        // and freed second.
        LockedDib locked(picture.Get());
        const BITMAPINFOHEADER* source = locked.get();
        if (source == nullptr) {
            FillDibRect(work, 0, 0, -1, -1, kWhite);
        } else {
            const int32_t pictureWidth = source->biWidth;
            const int32_t pictureHeight = AbsHeight(source);
            // Centred on the whole page, not within the margins. On a 400 by 300 page a 380 by 200
            // picture lands at x 10 and y 50.
            const int32_t x = (width - pictureWidth) / 2;
            const int32_t y = (height - pictureHeight) / 2;
            // The four bands cover what the picture leaves free: here the rows 0 to 49 and 250 to
            // 299, and 10 columns at either side. The target may still hold another page, so none
            // of them can be left out.
            FillDibRect(work, 0, 0, width, y, kWhite);
            FillDibRect(work, 0, y + pictureHeight, width, height - y - pictureHeight, kWhite);
            FillDibRect(work, 0, y, x, pictureHeight, kWhite);
            FillDibRect(work, x + pictureWidth, y, width - x - pictureWidth, pictureHeight, kWhite);
            BlitDibRect(work, x, y, pictureWidth, pictureHeight, source, 0, 0);
        }
    }

    if (work != header) {
        if (!ConvertDibFrom24Bit(header, work, 0, 0))
            FillDibRect(header, 0, 0, -1, -1, background);
        GlobalUnlock(conversionBuffer.Get());
    }
    return 1;
}

// Looks for the page's entry first. One of the same size answers with a copy of its picture, or
// with nothing while it is decoded; one of another size is retired and a new decode started. The
// caller frees what it gets, and the entry keeps its own block for the next drawing.
HGLOBAL CPageSource::PictureFor(int32_t page, SIZE box) {
    Reap();
    HGLOBAL earlier = nullptr;
    for (auto at = m_pictures.begin(); at != m_pictures.end(); ++at) {
        PagePicture& known = **at;
        if (known.page != page)
            continue;
        {
            // The decode sets the picture and the flag under this lock, so the copy is made while
            // it is held.
            std::lock_guard<std::mutex> hold(m_pictureLock);
            if (known.ended && known.picture)
                earlier = CopyBlock(known.picture.Get());
            // This also answers for a decode that ended without a picture. The null sends
            // RenderPage to the label, and the decode is not tried again at this size.
            if (known.box.cx == box.cx && known.box.cy == box.cy)
                return earlier;
        }
        // Another size: decoded again for this one, the earlier picture fitted in meanwhile.
        std::unique_ptr<PagePicture> stale = std::move(*at);
        // The pointer has been moved out, so the erase removes an empty slot and does not wait for
        // the decode. It invalidates the iterator, which is why the loop must be left right after.
        m_pictures.erase(at);
        Retire(std::move(stale));
        break;
    }
    // The copy passes to ShrinkDibToBox, which frees it in every case, so earlier must not be used
    // or freed after this.
    GlobalMemoryGuard shown(earlier != nullptr ? ShrinkDibToBox(earlier, box.cx, box.cy) : nullptr);

    auto wanted = std::make_unique<PagePicture>();
    wanted->page = page;
    wanted->box = box;
    const auto* item = reinterpret_cast<const PageItem*>(PointerArrayAt(items, page - 1));
    CByteStream* stream = nullptr;
    // An item the enumerator gives no stream for (an archive's non-image) keeps its label.
    if (item == nullptr || enumerator == nullptr ||
        FAILED(enumerator->GetStream(&stream, 0, item->itemKey)) || stream == nullptr) {
        // The entry is kept although it has no decode, so the next drawing finds it and does not
        // ask the enumerator for a stream again.
        wanted->ended = true;
        m_pictures.push_back(std::move(wanted));
        return shown.Release();
    }
    wanted->stream.reset(stream);
    TaskStart start;
    start.name = "orvx-bookpage";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = readyWindow;
    start.doneMessage = UM_PAGE_PICTURE_READY;
    start.doneParam = page;
    // The plain pointer stays good while the entry moves between the lists, because the moves
    // change the owner and not the object. The task member is destroyed first, so the work cannot
    // outlast the entry.
    PagePicture* target = wanted.get();
    const std::string path = item->path;
    CTask::Work work = [this, target, path](const CancelToken& cancel, CProgressSink*) {
        HGLOBAL decoded = nullptr;
        CByteStream* source = target->stream.get();
        if (source->Open(path.c_str(), GENERIC_READ)) {
            const FileType type = DetectFileType(source);
            // A stream that cannot go back to the picture's start shows the label instead.
            if (source->Seek(0, 0))
                decoded =
                    DecodeThumbnail(source, type, target->box.cx, target->box.cy, nullptr, &cancel);
            (void)source->Close(); // read only: its close has nothing to say
        }
        // Picture and flag change together under the lock, so a reader that sees the flag set also
        // sees the final picture. A cancelled decode sets the flag too, or Reap would never let it
        // go.
        std::lock_guard<std::mutex> hold(m_pictureLock);
        target->picture.Reset(decoded);
        target->ended = true;
        return cancel.IsCancelled() ? ERR_CANCELLED : 0u;
    };
    // Without a thread the page keeps its label: the window never waits for a decode.
    if (!wanted->task.Start(start, std::move(work)))
        wanted->ended = true;
    // The work may already be running by now. That does no harm, because it reaches its entry
    // through target and does not look at m_pictures.
    m_pictures.push_back(std::move(wanted));
    return shown.Release();
}

void CPageSource::KeepSpreads(int32_t shown, int32_t turningTo) {
    for (size_t i = 0; i < m_pictures.size();) {
        const int32_t page = m_pictures[i]->page;
        // Clearing the lowest bit gives the left page of a spread: 6 and 7 both give 6, and page 1
        // gives 0. An argument of -2 matches no page, so passing it twice drops all of them.
        const int32_t left = page & ~1;
        if (left == (shown & ~1) || left == (turningTo & ~1)) {
            ++i;
            continue;
        }
        std::unique_ptr<PagePicture> dropped = std::move(m_pictures[i]);
        // The next entry slides into slot i, so the index is not moved on here.
        m_pictures.erase(m_pictures.begin() + static_cast<std::ptrdiff_t>(i));
        Retire(std::move(dropped));
    }
    Reap();
}

void CPageSource::Retire(std::unique_ptr<PagePicture> picture) {
    // The decode stops at its next row; it is forgotten once it has ended, never waited for.
    picture->task.Cancel();
    m_retired.push_back(std::move(picture));
}

void CPageSource::Reap() {
    std::vector<std::unique_ptr<PagePicture>> ended;
    {
        std::lock_guard<std::mutex> hold(m_pictureLock);
        for (size_t i = 0; i < m_retired.size();) {
            // The flag is set in the last step of the work, so destroying such an entry waits for
            // little more than its thread's way out.
            if (m_retired[i]->ended) {
                ended.push_back(std::move(m_retired[i]));
                m_retired.erase(m_retired.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // Their threads are joined outside the lock, which their work's last step takes.
    ended.clear();
}

// Covers the cancelled decodes as well. The picture lock is not held here, since the work needs it
// to finish and the wait would then never end.
void CPageSource::WaitForPictures() {
    for (const auto& picture : m_pictures)
        picture->task.Wait();
    for (const auto& picture : m_retired)
        picture->task.Wait();
}

void CPageSource::EndAllDecodes() {
    // All are cancelled before any is waited for, so they wind down side by side and not one after
    // the other.
    for (auto& picture : m_pictures)
        picture->task.Cancel();
    for (auto& picture : m_retired)
        picture->task.Cancel();
    // Each waits for its work, which stops at its next row.
    m_pictures.clear();
    m_retired.clear();
}

// The index counts from 0, unlike page numbers. Icon and name are drawn by GDI into a DIB section,
// whose pixels are then copied behind a header into the block handed back.
HGLOBAL CPageSource::RenderItemLabel(int32_t index) {
    const auto* item = reinterpret_cast<const PageItem*>(PointerArrayAt(items, index));
    if (item == nullptr)
        return nullptr;
    // The device context is made for the first label and kept for later ones.
    if (labelDc.GetSafeHdc() == nullptr && !labelDc.CreateCompatibleDC(nullptr))
        return nullptr;
    const char* name = item->path + item->nameOffset;
    const int nameLength = static_cast<int>(std::strlen(name));
    SIZE text = {0, 0};
    if (!GetTextExtentPoint32(labelDc, name, nameLength, &text))
        text = SIZE{0, 0};
    int iconWidth = 0;
    int iconHeight = 0;
    if (iconList == nullptr || !ImageList_GetIconSize(iconList, &iconWidth, &iconHeight))
        iconWidth = iconHeight = 0;
    // As wide as the wider of the two, with 4 pixels between icon and name. A 32 by 32 icon over
    // text of 90 by 16 gives 90 by 52; without an icon the height is the text's 16.
    const int width = text.cx > iconWidth ? text.cx : iconWidth;
    const int height = iconHeight + text.cy + (iconHeight > 0 ? 4 : 0);
    if (width <= 0 || height <= 0)
        return nullptr;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    CBitmap section;
    if (!section.Attach(CreateDIBSection(labelDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)))
        return nullptr;
    // A 24-bit DIB has no colour table, so everything past the header is pixels. At 90 by 52 a row
    // of 270 bytes is padded to 272, which makes 14144 bytes of pixels.
    const int64_t bytes = GetPackedDibSize(&info.bmiHeader);
    const int64_t pixelBytes = bytes - static_cast<int64_t>(sizeof(BITMAPINFOHEADER));
    // The previous bitmap must be selected back before the function ends, because GDI does not
    // delete a bitmap that is still selected when section goes.
    HGDIOBJ old = SelectObject(labelDc, section.GetSafeHandle());
    std::memset(bits, 0xFF, static_cast<size_t>(pixelBytes));
    if (iconHeight > 0) {
        SHFILEINFO shell = {};
        // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and the given attributes and
        // does not open the file, so a path inside an archive gets its icon too.
        if (SHGetFileInfo(item->path, item->attributes, &shell, sizeof(shell),
                          SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES) != 0)
            DrawImageListIcon(iconList, shell.iIcon, labelDc, (width - iconWidth) / 2, 0);
    }
    SetBkMode(labelDc, TRANSPARENT);
    SetTextColor(labelDc, RGB(0, 0, 0));
    TextOut(labelDc, (width - text.cx) / 2, iconHeight > 0 ? iconHeight + 4 : 0, name, nameLength);
    // GDI may still hold drawing calls in its batch. They must reach the section before its pixels
    // are read directly below.
    GdiFlush();

    HGLOBAL packed = GlobalAlloc(GHND, static_cast<SIZE_T>(bytes));
    if (packed != nullptr) {
        auto* target = static_cast<uint8_t*>(GlobalLock(packed));
        std::memcpy(target, &info.bmiHeader, sizeof(BITMAPINFOHEADER));
        std::memcpy(target + sizeof(BITMAPINFOHEADER), bits, static_cast<size_t>(pixelBytes));
        GlobalUnlock(packed);
    }
    SelectObject(labelDc, old);
    return packed;
}
