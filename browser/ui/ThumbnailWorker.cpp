#include "browser/ui/ThumbnailWorker.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/TempStorage.h"
#include "formats/FileTypeDetection.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinFile.h"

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

std::atomic<int> g_depthForTesting{0};

// The fields a catalogue read asks for: the times, size and type that tell an unchanged file,
// the box and source size, and the thumbnail.
constexpr uint32_t kReadFields = FILE_FIELD_CREATION_TIME | FILE_FIELD_LASTWRITE_TIME |
                                 FILE_FIELD_SIZE | FILE_FIELD_TYPE | FILE_FIELD_DATA2 |
                                 FILE_FIELD_DATA3 | FILE_FIELD_THUMBNAIL;
constexpr uint32_t kStoreFields = FILE_FIELD_DIR | FILE_FIELD_CREATION_TIME |
                                  FILE_FIELD_LASTACCESS_TIME | FILE_FIELD_LASTWRITE_TIME |
                                  FILE_FIELD_SIZE | FILE_FIELD_ATTRIBUTES | FILE_FIELD_TYPE |
                                  FILE_FIELD_DATA2 | FILE_FIELD_DATA3 | FILE_FIELD_THUMBNAIL;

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

// Takes CATALOG_LOCK by trying and polling, so that a stop is seen even while a user-interface
// thread holds the lock; false when the worker is to stop.
bool LockCatalog(ThumbnailWorker* worker) {
    while (!TryEnterCriticalSection(&CATALOG_LOCK)) {
        if (worker->stop.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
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
HGLOBAL DecodeStoredThumbnail(const uint8_t* bytes, int32_t count) {
    CMemoryByteStream stream;
    void* copy = std::malloc(static_cast<size_t>(count));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, bytes, static_cast<size_t>(count));
    stream.Attach(copy, count, GENERIC_READ, 1);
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
// last handled (from the start after a re-sort), wrapping once. -1 when none is left.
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
        start = std::max(worker->lastHandled + 1, 0);
    }
    for (int step = 0; step < count; ++step) {
        int index = (start + step) % count;
        if ((worker->items[static_cast<size_t>(index)]->state & THUMBNAIL_HANDLED) == 0)
            return index;
    }
    return -1;
}

} // namespace

ThumbnailItem* NewThumbnailItem(CItemEnumerator* source, const char* path, int32_t nameOffset,
                                const ItemFindData& found, int32_t folderGroup) {
    auto* item = new (std::nothrow) ThumbnailItem{};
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

int GetThumbnailSlotDepth() {
    if (int testing = g_depthForTesting.load(); testing > 0)
        return testing;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return 8;
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
}

void SetThumbnailSlotDepthForTesting(int depth) {
    g_depthForTesting = std::max(depth, 0);
}

BOOL CreateIconCacheFile(ThumbnailWorker* worker, int boxWidth, int boxHeight) {
    if (worker == nullptr || boxWidth < 1 || boxHeight < 1)
        return FALSE;
    int depth = GetThumbnailSlotDepth();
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
    HGLOBAL result = bytes > 0
                         ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes))
                         : nullptr;
    auto* target = result != nullptr ? static_cast<BITMAPINFOHEADER*>(GlobalLock(result)) : nullptr;
    bool converted = false;
    if (target != nullptr) {
        *target = header;
        if (depth <= 8)
            (void)FillColorCubeTable(target); // a header of ours, at most 8 bits deep
        converted = ConvertDibFrom24Bit(target, source, 0, 0) != 0;
        GlobalUnlock(result);
    }
    GlobalUnlock(dib);
    if (!converted) {
        if (result != nullptr)
            GlobalFree(result);
        return nullptr;
    }
    GlobalFree(dib);
    return result;
}

namespace {

// A thumbnail waiting to be written into the catalogue with the next batch.
struct PendingRow {
    int64_t folderId;
    std::string name;
    ThumbnailItem item;
    FileType type;
    SIZE source;
    bool rowExists;
    std::vector<uint8_t> jpeg;
};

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
    auto* block = static_cast<uint8_t*>(jpeg.Detach(&length));
    if (block != nullptr && length > 0 && length <= INT32_MAX)
        bytes.assign(block, block + length);
    std::free(block);
    return bytes;
}

// Writes one thumbnail row; the caller holds CATALOG_LOCK.
bool WriteThumbnailRow(sqlite3* connection, sqlite3_stmt** keptInsert, const PendingRow& row,
                       int boxWidth, int boxHeight) {
    if (row.jpeg.empty() || row.jpeg.size() > INT32_MAX)
        return false;
    CatalogFileRecord record = {};
    record.fields = kStoreFields;
    record.folderId = row.folderId;
    record.creationTime = row.item.creationTime;
    record.lastAccessTime = row.item.lastAccessTime;
    record.lastWriteTime = row.item.lastWriteTime;
    record.size = row.item.size;
    record.attributes = row.item.attributes;
    record.type = static_cast<int32_t>(row.type);
    record.data2 = static_cast<int64_t>(boxWidth) | (static_cast<int64_t>(boxHeight) << 16);
    record.data3 = static_cast<int64_t>(static_cast<uint32_t>(row.source.cx)) |
                   (static_cast<int64_t>(static_cast<uint32_t>(row.source.cy)) << 32);
    record.thumbnail = row.jpeg.data();
    record.thumbnailBytes = static_cast<int32_t>(row.jpeg.size());
    if (row.rowExists)
        return UpdateFileRecord(connection, &record, row.name.c_str()) == 0;
    record.fields |= FILE_FIELD_NAME;
    record.name = row.name.c_str();
    int64_t rowId = -1;
    return AddFileRecord(&rowId, keptInsert, connection, &record) == 0;
}

// Writes the waiting rows in one transaction of their own, inside CATALOG_LOCK (taken by
// polling); a row that fails is left out, the others stay. False when the worker is to stop.
bool FlushPendingRows(ThumbnailWorker* worker, sqlite3* connection,
                      std::vector<PendingRow>& pending) {
    if (pending.empty())
        return true;
    if (!LockCatalog(worker)) {
        pending.clear();
        return false;
    }
    sqlite3_stmt* keptInsert = nullptr;
    if (ExecCatalogSql(connection, "BEGIN TRANSACTION") == 0) {
        // A row that fails is undone alone; when it cannot be, the whole batch goes, so that
        // no half-written row is committed. The rows are made again when next shown.
        bool undone = true;
        for (const PendingRow& row : pending) {
            if (ExecCatalogSql(connection, "SAVEPOINT thumbnail_row") != 0) {
                undone = false;
                break;
            }
            bool written = WriteThumbnailRow(connection, &keptInsert, row, kThumbnailBoxSize,
                                             kThumbnailBoxSize);
            if (!written && ExecCatalogSql(connection, "ROLLBACK TO thumbnail_row") != 0) {
                undone = false;
                break;
            }
            // A savepoint left open is ended by the commit below all the same.
            (void)ExecCatalogSql(connection, "RELEASE thumbnail_row");
        }
        if (keptInsert != nullptr)
            sqlite3_finalize(keptInsert);
        if (!undone || ExecCatalogSql(connection, "COMMIT TRANSACTION") != 0)
            (void)ExecCatalogSql(connection, "ROLLBACK TRANSACTION"); // see above
    }
    LeaveCriticalSection(&CATALOG_LOCK);
    pending.clear();
    return true;
}

// At most this many thumbnails, or this long, wait for their batch.
constexpr size_t kBatchRows = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(1000);

} // namespace

BOOL StoreCatalogThumbnail(HGLOBAL dib, FileType type, sqlite3* connection,
                           sqlite3_stmt** keptInsert, int64_t folderId, const char* name,
                           const ThumbnailItem& item, int boxWidth, int boxHeight, SIZE source,
                           bool rowExists) {
    if (dib == nullptr || connection == nullptr || name == nullptr)
        return FALSE;
    PendingRow row{folderId, name, item, type, source, rowExists, EncodeThumbnailJpeg(dib)};
    return row.jpeg.empty() ? FALSE
                            : WriteThumbnailRow(connection, keptInsert, row, boxWidth, boxHeight);
}

DWORD ThumbnailWorkerProc(LPVOID parameter) {
    auto* worker = static_cast<ThumbnailWorker*>(parameter);
    sqlite3* catalog = GetAppCatalog();
    std::map<int32_t, int64_t> folders; // folder group -> folder ROWID
    TextConvertBuffer names = {};
    std::vector<PendingRow> pending;
    auto batchStarted = std::chrono::steady_clock::now();
    while (!worker->stop.load()) {
        int index;
        ThumbnailItem* item = nullptr;
        {
            std::lock_guard<std::mutex> guard(worker->lock);
            index = ChooseEntry(worker);
            if (index >= 0) {
                item = worker->items[static_cast<size_t>(index)];
            } else if (worker->listingDone) {
                break;
            }
        }
        if (item == nullptr) {
            // Nothing to do for now: what waits is written before the pause.
            FlushPendingRows(worker, catalog, pending);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        HGLOBAL picture = nullptr;
        CByteStream* stream = nullptr;
        bool isFolder = (item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The open refuses anything but a regular file: a FIFO would wait for a writer, a device
        // never end.
        if (!isFolder && item->source != nullptr &&
            SUCCEEDED(item->source->GetStream(&stream, 0, item->sourceEntry)) &&
            stream != nullptr && stream->Open(item->path.c_str(), GENERIC_READ)) {
            FileType type = DetectFileType(stream);
            // A stream that cannot go back fails the decode that follows, which reports it.
            (void)stream->Seek(0, 0);
            if (IsImageFileType(type)) {
                bool useCatalog = catalog != nullptr && stream->kind == STREAM_FILE &&
                                  IsFixedDrivePath(item->path.c_str());
                int64_t folderId = -1;
                const char* name = nullptr;
                uint32_t readResult = 1;
                if (useCatalog && LockCatalog(worker)) {
                    auto known = folders.find(item->folderGroup);
                    const char* utf8 = AnsiToUtf8(&names, item->path.c_str());
                    const char* namePart = nullptr;
                    if (known != folders.end()) {
                        folderId = known->second;
                        // Without its name part the row is neither read nor written.
                        if (FindOrAddFolderPath(&folderId, &namePart, catalog, utf8, 1, 1, -1) != 0)
                            namePart = nullptr;
                    } else if (utf8 != nullptr && FindOrAddFolderPath(&folderId, &namePart, catalog,
                                                                      utf8, 1, 1, -1) == 0) {
                        folders[item->folderGroup] = folderId;
                    }
                    name = folderId >= 0 ? namePart : nullptr;
                    CatalogFileRecord row = {};
                    row.fields = kReadFields;
                    if (name != nullptr) {
                        readResult = ReadFileRecord(&row, catalog, folderId, name);
                        if (readResult == 0 && row.thumbnail != nullptr && row.thumbnailBytes > 0 &&
                            row.creationTime == item->creationTime &&
                            row.lastWriteTime == item->lastWriteTime && row.size == item->size &&
                            row.type == static_cast<int32_t>(type) &&
                            row.data2 == (kThumbnailBoxSize | (kThumbnailBoxSize << 16)))
                            picture = DecodeStoredThumbnail(row.thumbnail, row.thumbnailBytes);
                    }
                    FreeFileRecordFields(&row);
                    LeaveCriticalSection(&CATALOG_LOCK);
                } else {
                    useCatalog = false;
                }
                if (picture == nullptr) {
                    SIZE source = {0, 0};
                    picture = DecodeThumbnail(stream, type, kThumbnailBoxSize, kThumbnailBoxSize,
                                              &source);
                    ++worker->decoded;
                    if (picture != nullptr && useCatalog && name != nullptr &&
                        (readResult == 0 || readResult == 2)) {
                        // Encoded now, written with the next batch in one short transaction.
                        std::vector<uint8_t> jpeg = EncodeThumbnailJpeg(picture);
                        if (!jpeg.empty()) {
                            if (pending.empty())
                                batchStarted = std::chrono::steady_clock::now();
                            pending.push_back(PendingRow{folderId, name, *item, type, source,
                                                         readResult == 0, std::move(jpeg)});
                        }
                    }
                }
            }
            (void)stream->Close(); // read only: its close has nothing to say
        }
        delete stream;
        if (picture != nullptr)
            picture = ConvertDibToSlotDepth(picture, worker->slotDepth);
        bool stored = false;
        {
            std::lock_guard<std::mutex> guard(worker->lock);
            if (picture != nullptr && worker->capacity > 0) {
                auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(picture));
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
                        worker->stop = true;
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
                GlobalUnlock(picture);
            }
            item->state |= THUMBNAIL_HANDLED;
            --worker->pending;
            worker->lastHandled = index;
        }
        if (picture != nullptr)
            GlobalFree(picture);
        if (stored && worker->window != nullptr)
            PostMessage(worker->window, UM_THUMBNAILS_READY, static_cast<WPARAM>(index), 0);
        if (pending.size() >= kBatchRows ||
            (!pending.empty() && std::chrono::steady_clock::now() - batchStarted > kBatchTime))
            FlushPendingRows(worker, catalog, pending);
    }
    FlushPendingRows(worker, catalog, pending);
    FreeTextConvertBuffer(&names);
    return 0;
}
