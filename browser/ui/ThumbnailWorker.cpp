#include "browser/ui/ThumbnailWorker.h"

#include "browser/Catalog.h"
#include "browser/CatalogLockWait.h"
#include "browser/CatalogThumbnails.h"
#include "browser/OrderedWorkers.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "core/BandPool.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/ScopeGuard.h"
#include "core/TempStorage.h"
#include "formats/FileTypeDetection.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinThread.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_processorsForTesting{0};
std::atomic<void (*)()> g_afterDecodeForTesting{nullptr};

int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// The folder of the program's temporary files: the swap file's folder, else the system's.
std::string PrivateTempFolder() {
    if (CTempStorage* storage = GetAppTempStorage();
        storage != nullptr && storage->path[0] != '\0') {
        std::string path = storage->path;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0)
            return path.substr(0, slash);
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// A file that never has a name: only this process can reach it, and it goes when closed.
int OpenUnnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files: a fresh name made exclusively, removed at once.
    std::string pattern = folder + "/orvxIconCacheXXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::unlink(pattern.c_str());
    }
    return fd;
}

// A stop is heard even while a user-interface thread holds the lock; false when the worker is
// to stop.
[[nodiscard]] bool LockCatalog(ThumbnailWorker* worker) {
    return EnterCatalogLockUnlessStopped([worker] { return worker->task.IsCancelled(); });
}

// A packed 24-bit DIB as a 24-bit image for the JPEG writer.
std::unique_ptr<CDibImage> ImageOfDib(const BITMAPINFOHEADER* header) {
    auto image = std::make_unique<CDibImage>(0, 0);
    image->pixelFormat = PIXEL_RGB;
    image->bitsPerChannel = 8;
    image->hasAlpha = 0;
    int32_t width = header->biWidth;
    int32_t height = std::abs(header->biHeight);
    if (!image->Create(width, height))
        return nullptr;
    int64_t stride = DibStride(width, 24);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    int32_t count = 0;
    uint8_t** rows = image->LockRows(0, &count, ROWLOCK_WRITE);
    if (rows == nullptr || count < height)
        return nullptr;
    for (int32_t y = 0; y < height; ++y) {
        int32_t stored = header->biHeight > 0 ? height - 1 - y : y;
        std::memcpy(rows[y], pixels + stored * stride, static_cast<size_t>(width) * 3);
    }
    return image;
}

// A stored JPEG thumbnail decoded into a packed 24-bit DIB; none when it does not decode.
HGLOBAL DecodeStoredThumbnail(const std::vector<uint8_t>& bytes) {
    CMemoryByteStream stream;
    void* copy = std::malloc(bytes.size());
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    stream.Attach(copy, static_cast<int64_t>(bytes.size()), GENERIC_READ, 1);
    CDibImage image(0, 0);
    image.pixelFormat = PIXEL_RGB;
    image.bitsPerChannel = 8;
    image.hasAlpha = 0;
    if (LoadJpegImage(&image, &stream, nullptr) != 0)
        return nullptr;
    HGLOBAL dib = image.DetachDib();
    return dib != nullptr ? ShrinkDibToBox(dib, kThumbnailBoxSize, kThumbnailBoxSize) : nullptr;
}

// Chooses the next entry to handle, under the lock: the priority entry, else the one after the
// last chosen (from the start after a re-sort), wrapping once; entries handled or on their way
// are passed over. The entry is marked as on its way. -1 when none is left.
int ChooseEntry(ThumbnailWorker* worker) {
    int count = static_cast<int>(worker->items.size());
    if (worker->pending <= 0 || count == 0)
        return -1;
    int start;
    if (worker->priority >= 0 && worker->priority < count) {
        // The entries after the priority one come next: a re-sort before it no longer matters.
        start = worker->priority;
        worker->priority = -1;
        worker->restart = false;
    } else if (worker->restart) {
        start = 0;
        worker->restart = false;
    } else {
        start = std::max(worker->lastChosen + 1, 0);
    }
    for (int step = 0; step < count; ++step) {
        int index = (start + step) % count;
        ThumbnailItem* item = worker->items[static_cast<size_t>(index)].get();
        if ((item->state & (THUMBNAIL_HANDLED | THUMBNAIL_QUEUED)) == 0) {
            item->state |= THUMBNAIL_QUEUED;
            worker->lastChosen = index;
            return index;
        }
    }
    return -1;
}

// The entry's index now, under the lock: the window sorts new entries while they are on their
// way, so the index it had when it was chosen may have moved. -1 when it is gone.
int CurrentIndex(const ThumbnailWorker* worker, const ThumbnailItem* item, int chosenAt) {
    const auto& items = worker->items;
    if (chosenAt >= 0 && chosenAt < static_cast<int>(items.size()) &&
        items[static_cast<size_t>(chosenAt)].get() == item)
        return chosenAt;
    auto found = std::find_if(items.begin(), items.end(),
                              [item](const auto& entry) { return entry.get() == item; });
    return found != items.end() ? static_cast<int>(found - items.begin()) : -1;
}

} // namespace

std::unique_ptr<ThumbnailItem> NewThumbnailItem(CItemEnumerator* source, const char* path,
                                                int32_t nameOffset, const ItemFindData& found,
                                                int32_t folderGroup) {
    std::unique_ptr<ThumbnailItem> item(new (std::nothrow) ThumbnailItem{});
    if (item == nullptr)
        return nullptr;
    item->source = source;
    item->sourceEntry = found.sourceEntry;
    item->creationTime = FileTimeValue(found.findData.ftCreationTime);
    item->lastAccessTime = FileTimeValue(found.findData.ftLastAccessTime);
    item->lastWriteTime = FileTimeValue(found.findData.ftLastWriteTime);
    item->size = static_cast<int64_t>((static_cast<uint64_t>(found.findData.nFileSizeHigh) << 32) |
                                      found.findData.nFileSizeLow);
    item->attributes = found.findData.dwFileAttributes;
    item->icon = -1;
    item->slot = -1;
    item->folderGroup = folderGroup;
    item->nameOffset = nameOffset;
    item->path = path != nullptr ? path : "";
    return item;
}

BOOL CreateIconCacheFile(ThumbnailWorker* worker, int boxWidth, int boxHeight) {
    if (worker == nullptr || boxWidth < 1 || boxHeight < 1)
        return FALSE;
    int depth = ScreenColorDepth();
    int64_t slotBytes = DibStride(boxWidth, depth) * boxHeight;
    if (worker->slotHeader.empty() || worker->slotDepth != depth || worker->boxWidth != boxWidth ||
        worker->boxHeight != boxHeight) {
        int64_t colors = depth <= 8 ? (int64_t{1} << depth) : 0;
        size_t headerBytes =
            sizeof(BITMAPINFOHEADER) + (depth == 16 ? 12 : 0) + static_cast<size_t>(colors) * 4;
        std::vector<uint8_t> header(headerBytes + static_cast<size_t>(slotBytes), 0);
        auto* info = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
        info->biSize = sizeof(BITMAPINFOHEADER);
        info->biWidth = boxWidth;
        info->biHeight = boxHeight;
        info->biPlanes = 1;
        info->biBitCount = static_cast<WORD>(depth);
        info->biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
        if (depth == 16) {
            const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
            std::memcpy(info + 1, masks, sizeof masks);
        } else if (depth <= 8) {
            (void)FillColorCubeTable(info); // a header of ours, at most 8 bits deep
        }
        worker->slotHeader = std::move(header);
        worker->slotDepth = depth;
        worker->boxWidth = boxWidth;
        worker->boxHeight = boxHeight;
    }
    worker->slotBytes = slotBytes;
    if (worker->file < 0) {
        worker->file = OpenUnnamedFile(PrivateTempFolder());
        if (worker->file < 0)
            return FALSE;
    }
    int64_t wanted = slotBytes * kThumbnailBufferSlots;
    if (static_cast<int64_t>(worker->buffer.size()) < wanted) {
        // Half as many slots while that much memory cannot be had, down to one.
        for (int64_t slots = kThumbnailBufferSlots; slots >= 1; slots /= 2) {
            try {
                worker->buffer.assign(static_cast<size_t>(slotBytes * slots), 0);
                break;
            } catch (const std::bad_alloc&) {
                worker->buffer.clear();
            }
        }
    }
    worker->capacity = static_cast<int>(std::min<int64_t>(
        static_cast<int64_t>(worker->buffer.size()) / slotBytes, kThumbnailBufferSlots));
    worker->slotsInMemory = 0;
    worker->slotsInFile = 0;
    if (worker->capacity < 1) {
        CloseIconCacheFile(worker);
        return FALSE;
    }
    return TRUE;
}

void CloseIconCacheFile(ThumbnailWorker* worker) {
    if (worker->file >= 0)
        ::close(worker->file);
    worker->file = -1;
    worker->buffer.clear();
    worker->buffer.shrink_to_fit();
    worker->capacity = 0;
    worker->slotsInMemory = 0;
    worker->slotsInFile = 0;
}

BOOL ReadThumbnailSlot(ThumbnailWorker* worker, int64_t slot, uint8_t* out) {
    if (slot < 0 || out == nullptr || worker->slotBytes <= 0)
        return FALSE;
    if (slot < worker->slotsInFile) {
        int64_t done = 0;
        while (done < worker->slotBytes) {
            ssize_t got =
                ::pread(worker->file, out + done, static_cast<size_t>(worker->slotBytes - done),
                        static_cast<off_t>(slot * worker->slotBytes + done));
            if (got <= 0)
                return FALSE;
            done += got;
        }
        return TRUE;
    }
    int64_t inMemory = slot - worker->slotsInFile;
    if (inMemory >= worker->slotsInMemory)
        return FALSE;
    std::memcpy(out, worker->buffer.data() + inMemory * worker->slotBytes,
                static_cast<size_t>(worker->slotBytes));
    return TRUE;
}

HGLOBAL ConvertDibToSlotDepth(HGLOBAL dib, int depth) {
    if (dib == nullptr)
        return nullptr;
    auto* source = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    if (source == nullptr)
        return nullptr;
    if (source->biBitCount == depth) {
        GlobalUnlock(dib);
        return dib;
    }
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = source->biWidth;
    header.biHeight = source->biHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biCompression = depth == 16 ? BI_BITFIELDS : BI_RGB;
    header.biClrUsed = depth <= 8 ? (1u << depth) : 0;
    int64_t bytes = GetPackedDibSize(&header);
    GlobalMemoryGuard result(
        bytes > 0 ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes))
                  : nullptr);
    auto* target = result ? static_cast<BITMAPINFOHEADER*>(GlobalLock(result.Get())) : nullptr;
    bool converted = false;
    if (target != nullptr) {
        *target = header;
        if (depth <= 8)
            (void)FillColorCubeTable(target); // a header of ours, at most 8 bits deep
        converted = ConvertDibFrom24Bit(target, source, 0, 0) != 0;
        GlobalUnlock(result.Get());
    }
    GlobalUnlock(dib);
    if (!converted)
        return nullptr;
    GlobalFree(dib); // replaced: the caller holds the new block only
    return result.Release();
}

namespace {

// The JPEG of a 24-bit thumbnail; empty when it cannot be encoded.
std::vector<uint8_t> EncodeThumbnailJpeg(HGLOBAL dib) {
    std::vector<uint8_t> bytes;
    auto* header = dib != nullptr ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    if (header == nullptr)
        return bytes;
    std::unique_ptr<CDibImage> image = header->biBitCount == 24 ? ImageOfDib(header) : nullptr;
    GlobalUnlock(dib);
    CMemoryByteStream jpeg;
    if (image == nullptr || !jpeg.Open(nullptr, GENERIC_WRITE) ||
        SaveJpegImage(&jpeg, image.get(), nullptr, nullptr) != 0)
        return bytes;
    int64_t length = 0;
    std::unique_ptr<uint8_t, FreeDeleter> block(static_cast<uint8_t*>(jpeg.Detach(&length)));
    if (block != nullptr && length > 0 && length <= INT32_MAX)
        bytes.assign(block.get(), block.get() + length);
    return bytes;
}

ThumbnailFileFacts FactsOf(const ThumbnailItem& item, FileType type) {
    ThumbnailFileFacts facts;
    facts.creationTime = item.creationTime;
    facts.lastAccessTime = item.lastAccessTime;
    facts.lastWriteTime = item.lastWriteTime;
    facts.size = item.size;
    facts.attributes = item.attributes;
    facts.type = type;
    return facts;
}

// At most this many thumbnails, or this long, wait for their batch.
constexpr size_t kBatchRows = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(1000);
// The rest the worker takes when no entry is ready and the listing goes on.
constexpr auto kPause = std::chrono::milliseconds(200);

// One entry on its way: prepared on the worker's thread (stream opened, kind found, catalogue
// asked), decoded on a decode thread, and finished on the worker's thread in the order in which
// the entries were chosen.
struct ThumbnailJob {
    ThumbnailWorker* worker = nullptr;
    ThumbnailItem* item = nullptr;
    int chosenAt = -1;
    // The image's open stream; none when the entry gets no picture (or once decoded).
    std::unique_ptr<CByteStream> stream;
    FileType type = -1;
    // Not a file stream (an archive member): read on the worker's own thread only, as its source
    // expects of it.
    bool decodeHere = false;
    // The catalogue's picture of the unchanged file, tried before the file is decoded.
    std::vector<uint8_t> stored;
    // A picture decoded from the file goes into the catalogue with this row, its JPEG made by
    // the decode.
    bool store = false;
    CatalogThumbnailRow row;
    // The picture at the slot depth.
    GlobalMemoryGuard picture;
};

// The decode of a job, on whichever thread runs it: the stored picture, else the file; the
// JPEG for the catalogue; the slot depth. It touches the job, the stop flag and the decode
// counter, nothing else.
void DecodeJob(ThumbnailJob& job) {
    if (job.stream == nullptr)
        return;
    ThumbnailWorker* worker = job.worker;
    GlobalMemoryGuard picture;
    if (!job.stored.empty()) {
        picture.Reset(DecodeStoredThumbnail(job.stored));
        std::vector<uint8_t>().swap(job.stored);
        if (picture)
            job.store = false;
    }
    if (!picture && !worker->task.IsCancelled()) {
        SIZE source = {0, 0};
        picture.Reset(DecodeThumbnail(job.stream.get(), job.type, kThumbnailBoxSize,
                                      kThumbnailBoxSize, &source, &worker->task.Token()));
        ++worker->decoded;
        if (void (*hook)() = g_afterDecodeForTesting.load())
            hook();
        if (picture && job.store) {
            job.row.sourceWidth = source.cx;
            job.row.sourceHeight = source.cy;
            job.row.jpeg = EncodeThumbnailJpeg(picture.Get());
        }
    }
    (void)job.stream->Close(); // read only: its close has nothing to say
    job.stream.reset();
    if (picture) {
        HGLOBAL slotted = ConvertDibToSlotDepth(picture.Get(), worker->slotDepth);
        // A conversion that made a new block has freed the old one; a failed one left it here.
        if (slotted != nullptr)
            (void)picture.Release();
        picture.Reset(slotted);
    }
    job.picture = std::move(picture);
}

// A decode thread's part: the jobs of file streams.
void RunQueuedJob(void* data) {
    auto& job = *static_cast<ThumbnailJob*>(data);
    if (!job.decodeHere)
        DecodeJob(job);
}

// One run of the worker, on the worker's thread: it alone chooses entries, asks the catalogue,
// hands out decodes, and gives pictures their slots and the window its messages.
class WorkerRun {
public:
    explicit WorkerRun(ThumbnailWorker* worker) : m_worker(worker), m_catalog(GetAppCatalog()) {}
    ~WorkerRun() { FreeTextConvertBuffer(&m_names); }
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    void Run();

private:
    // The next entry, marked as on its way; none when nothing is left to choose now, with
    // *listingDone telling whether more entries may still come.
    ThumbnailItem* Choose(int* index, bool* listingDone);
    ThumbnailJob Prepare(ThumbnailItem* item, int index);
    void AskCatalogue(ThumbnailJob& job);
    // Decodes here while no decode threads run, else hands the job to them.
    void Dispatch(ThumbnailJob&& job);
    void StartDecodeThreads();
    // The oldest job handed out, once decoded (waiting for it, or none when it is not ready).
    ThumbnailJob* Collect(bool wait);
    // Gives the picture its slot, marks the entry handled and tells the window.
    void Finish(ThumbnailJob& job);
    // A job a stop cut short: its entry is left to be chosen again.
    void Drop(ThumbnailJob& job);
    void FlushRows();

    ThumbnailWorker* m_worker;
    sqlite3* m_catalog;
    std::map<int32_t, int64_t> m_folders; // folder group -> folder ROWID
    TextConvertBuffer m_names = {};
    std::vector<CatalogThumbnailRow> m_rows;
    std::chrono::steady_clock::time_point m_batchStarted;
    int m_threads = 1;
    // Job n handed out lies in m_jobs[n % size]; the pool's window is the same size, so a slot
    // is taken again only after its job was collected. The pool goes first at the end: its
    // threads may still hold jobs.
    std::vector<ThumbnailJob> m_jobs;
    size_t m_handedOut = 0;
    COrderedWorkers m_pool;
};

void WorkerRun::Run() {
    m_threads = GetThumbnailDecodeThreads();
    m_worker->decodeThreads = 1;
    while (!m_worker->task.IsCancelled()) {
        // Pictures that are ready reach the window before more work is handed out.
        while (ThumbnailJob* done = Collect(false))
            Finish(*done);
        bool listingDone = false;
        if (!m_pool.Started() || !m_pool.Full()) {
            int index = -1;
            if (ThumbnailItem* item = Choose(&index, &listingDone)) {
                Dispatch(Prepare(item, index));
                continue;
            }
        }
        if (m_pool.Started() && m_pool.Pending() > 0) {
            Finish(*Collect(true));
            continue;
        }
        if (listingDone)
            break;
        // Nothing to do for now: what waits is written before the pause.
        FlushRows();
        std::this_thread::sleep_for(kPause);
    }
    // After a stop the decodes under way end at their next poll.
    while (ThumbnailJob* job = Collect(true))
        Drop(*job);
    FlushRows();
}

ThumbnailItem* WorkerRun::Choose(int* index, bool* listingDone) {
    std::lock_guard<std::mutex> guard(m_worker->lock);
    *index = ChooseEntry(m_worker);
    *listingDone = m_worker->listingDone;
    return *index >= 0 ? m_worker->items[static_cast<size_t>(*index)].get() : nullptr;
}

ThumbnailJob WorkerRun::Prepare(ThumbnailItem* item, int index) {
    ThumbnailJob job;
    job.worker = m_worker;
    job.item = item;
    job.chosenAt = index;
    if ((item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || item->source == nullptr)
        return job;
    CByteStream* opened = nullptr;
    HRESULT result = item->source->GetStream(&opened, 0, item->sourceEntry);
    std::unique_ptr<CByteStream> stream(opened);
    // The open refuses anything but a regular file: a FIFO would wait for a writer, a device
    // never end.
    if (FAILED(result) || stream == nullptr || !stream->Open(item->path.c_str(), GENERIC_READ))
        return job;
    FileType type = DetectFileType(stream.get());
    // A stream that cannot go back fails the decode, which gives the entry no picture.
    (void)stream->Seek(0, 0);
    if (!IsImageFileType(type)) {
        (void)stream->Close(); // read only: its close has nothing to say
        return job;
    }
    job.type = type;
    job.decodeHere = stream->kind != STREAM_FILE;
    if (m_catalog != nullptr && stream->kind == STREAM_FILE && IsFixedDrivePath(item->path.c_str()))
        AskCatalogue(job);
    job.stream = std::move(stream);
    return job;
}

void WorkerRun::AskCatalogue(ThumbnailJob& job) {
    const ThumbnailItem& item = *job.item;
    const char* utf8 = AnsiToUtf8(&m_names, item.path.c_str());
    if (utf8 == nullptr || !LockCatalog(m_worker))
        return;
    auto known = m_folders.find(item.folderGroup);
    ThumbnailFileFacts facts = FactsOf(item, job.type);
    CatalogThumbnailLookup found;
    uint32_t result;
    {
        ScopeGuard leave([] { LeaveCriticalSection(&CATALOG_LOCK); });
        result =
            LookUpCatalogThumbnail(m_catalog, utf8, known != m_folders.end() ? known->second : -1,
                                   facts, kThumbnailBoxSize, kThumbnailBoxSize, &found);
    }
    if (found.folderId >= 0)
        m_folders.emplace(item.folderGroup, found.folderId);
    // A failure keeps the catalogue out for this entry alone.
    if (result != 0)
        return;
    job.stored = std::move(found.jpeg);
    job.store = true;
    job.row.folderId = found.folderId;
    job.row.name = std::move(found.name);
    job.row.rowExists = found.rowExists;
    job.row.facts = facts;
    job.row.boxWidth = kThumbnailBoxSize;
    job.row.boxHeight = kThumbnailBoxSize;
}

void WorkerRun::StartDecodeThreads() {
    // Twice as many jobs as threads keep every thread busy while the oldest is collected.
    std::vector<ThumbnailJob> jobs(static_cast<size_t>(m_threads) * 2);
    m_jobs = std::move(jobs);
    if (!m_pool.Start(static_cast<unsigned>(m_threads), m_jobs.size(), RunQueuedJob,
                      "orvx-thumb")) {
        m_threads = 1;
        m_jobs.clear();
        return;
    }
    m_worker->decodeThreads = static_cast<int>(m_pool.ThreadCount());
}

void WorkerRun::Dispatch(ThumbnailJob&& job) {
    if (!m_pool.Started() && m_threads > 1 && job.stream != nullptr && !job.decodeHere)
        StartDecodeThreads();
    if (!m_pool.Started()) {
        DecodeJob(job);
        Finish(job);
        return;
    }
    ThumbnailJob& queued = m_jobs[m_handedOut++ % m_jobs.size()];
    queued = std::move(job);
    m_pool.Submit(&queued);
}

ThumbnailJob* WorkerRun::Collect(bool wait) {
    if (!m_pool.Started())
        return nullptr;
    return static_cast<ThumbnailJob*>(wait ? m_pool.CollectOldest() : m_pool.CollectOldestIfDone());
}

void WorkerRun::Finish(ThumbnailJob& job) {
    // An archive member is decoded now, in its turn.
    if (!m_worker->task.IsCancelled())
        DecodeJob(job);
    if (m_worker->task.IsCancelled()) {
        Drop(job);
        return;
    }
    ThumbnailWorker* worker = m_worker;
    ThumbnailItem* item = job.item;
    GlobalMemoryGuard picture = std::move(job.picture);
    bool stored = false;
    int index = -1;
    {
        std::lock_guard<std::mutex> guard(worker->lock);
        if (picture && worker->capacity > 0) {
            auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(picture.Get()));
            bool room = true;
            if (worker->slotsInMemory >= worker->capacity) {
                // The full buffer goes to the file as one block.
                int64_t bytes = worker->capacity * worker->slotBytes;
                int64_t done = 0;
                while (done < bytes) {
                    ssize_t wrote = ::pwrite(
                        worker->file, worker->buffer.data() + done,
                        static_cast<size_t>(bytes - done),
                        static_cast<off_t>(worker->slotsInFile * worker->slotBytes + done));
                    if (wrote <= 0)
                        break;
                    done += wrote;
                }
                if (done < bytes) {
                    worker->task.Cancel();
                    room = false;
                } else {
                    worker->slotsInFile += worker->capacity;
                    worker->slotsInMemory = 0;
                }
            }
            if (room && header != nullptr) {
                int64_t rowBytes =
                    DibStride(header->biWidth, header->biBitCount) * std::abs(header->biHeight);
                int64_t copied = std::min(rowBytes, worker->slotBytes);
                std::memcpy(worker->buffer.data() + worker->slotsInMemory * worker->slotBytes,
                            reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header),
                            static_cast<size_t>(copied));
                item->slot = worker->slotsInFile + worker->slotsInMemory;
                item->width = static_cast<uint16_t>(header->biWidth);
                item->height = static_cast<uint16_t>(std::abs(header->biHeight));
                ++worker->slotsInMemory;
                stored = true;
            }
            GlobalUnlock(picture.Get());
        }
        item->state = (item->state | THUMBNAIL_HANDLED) & ~THUMBNAIL_QUEUED;
        --worker->pending;
        index = CurrentIndex(worker, item, job.chosenAt);
    }
    picture.Reset();
    if (stored && worker->window != nullptr && index >= 0)
        PostMessage(worker->window, UM_THUMBNAILS_READY, static_cast<WPARAM>(index), 0);
    if (job.store && !job.row.jpeg.empty()) {
        // Written with the next batch in one short transaction.
        if (m_rows.empty())
            m_batchStarted = std::chrono::steady_clock::now();
        m_rows.push_back(std::move(job.row));
    }
    if (m_rows.size() >= kBatchRows ||
        (!m_rows.empty() && std::chrono::steady_clock::now() - m_batchStarted > kBatchTime))
        FlushRows();
}

void WorkerRun::Drop(ThumbnailJob& job) {
    if (job.stream != nullptr) {
        (void)job.stream->Close(); // read only: its close has nothing to say
        job.stream.reset();
    }
    job.picture.Reset();
    std::lock_guard<std::mutex> guard(m_worker->lock);
    job.item->state &= ~THUMBNAIL_QUEUED;
}

// Writes the waiting rows in one transaction of their own, inside CATALOG_LOCK (taken by
// polling); rows are dropped, not kept, when the lock cannot be had before a stop: their files
// are decoded again next time.
void WorkerRun::FlushRows() {
    if (m_rows.empty())
        return;
    if (LockCatalog(m_worker)) {
        ScopeGuard leave([] { LeaveCriticalSection(&CATALOG_LOCK); });
        // A row that cannot be written is left out of its batch; a batch that cannot be
        // committed is lost as a whole, with the same outcome.
        (void)WriteCatalogThumbnails(m_catalog, m_rows, nullptr);
    }
    m_rows.clear();
}

// The worker's thread as the window starts it: named, then the worker.
int ProcessorCount() {
    if (int forced = g_processorsForTesting.load(); forced > 0)
        return forced;
    return GetProcessorCount();
}

} // namespace

int GetThumbnailDecodeThreads() {
    return std::clamp(ProcessorCount(), 1, kMostThumbnailDecodeThreads);
}

void SetThumbnailProcessorsForTesting(int processors) {
    g_processorsForTesting = std::max(processors, 0);
}

void SetThumbnailAfterDecodeForTesting(void (*hook)()) {
    g_afterDecodeForTesting = hook;
}

bool StartThumbnailWorkerThread(ThumbnailWorker* worker) {
    worker->running = true;
    TaskStart start;
    start.name = "orvx-thumbwork";
    // Best effort on the priority: where the system refuses, the worker runs at normal.
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    if (!worker->task.Start(start, [worker](const CancelToken&, CProgressSink*) {
            return ThumbnailWorkerProc(worker);
        })) {
        worker->running = false;
        return false;
    }
    return true;
}

void StopThumbnailWorkerThread(ThumbnailWorker* worker) {
    worker->task.Cancel();
    worker->task.Wait();
    worker->running = false;
}

DWORD ThumbnailWorkerProc(LPVOID parameter) {
    WorkerRun run(static_cast<ThumbnailWorker*>(parameter));
    run.Run();
    return 0;
}
