/*
 * Stores pictures of one size as Qt images, with a matching icon for drawing, and answers calls on
 * their handles. A handle is the address of a ProgramImageList cast to HIMAGELIST; a process-wide
 * set of live addresses tells such handles from others, which are refused or passed on to the
 * system list functions. Pictures from icons and from bitmap strips meet in AddImage, which scales
 * them and builds the icon through an icon file in memory. Create must come before adding, and
 * DeleteImageList or the destructor ends the list.
 */
#include "platform/framework/ImageList.h"
#include "platform/framework/IconInfo.h"

#include "platform/framework/ImageListPicture.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WindowSystemPrivate.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// A list of the program's own: every image kept as a picture and as an icon for drawing.
struct ProgramImageList {
    int width;
    int height;
    // Runs parallel to icons: an index names the same picture in both, so they must grow together.
    std::vector<QImage> images;
    std::vector<HICON> icons;
};

std::unordered_set<const void*>& LiveLists() {
    static std::unordered_set<const void*> lists;
    return lists;
}

// Looks the address up without reading through it, so a handle of another kind or of a deleted
// list gives null.
ProgramImageList* ProgramList(HIMAGELIST handle) {
    const void* key = handle;
    return LiveLists().count(key) != 0 ? reinterpret_cast<ProgramImageList*>(handle) : nullptr;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The icon of a picture, through the icon file form the framework reads: 32-bit colour with
// alpha, and an AND mask set where the picture is clear.
HICON IconOfImage(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0 || width > 256 || height > 256)
        return nullptr;
    // Mask rows hold one bit per pixel, padded to four bytes: a width of 16 gives 4 bytes, 33
    // gives 8.
    const size_t maskRow = static_cast<size_t>((width + 31) / 32 * 4);
    // Header, colour rows and mask rows: for 16 x 16 that is 40 + 1024 + 64 = 1128 bytes.
    const size_t bytes = 40 + static_cast<size_t>(width) * height * 4 + maskRow * height;
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    // The directory has one byte for each dimension; 256 becomes 0, which the icon format reads as
    // 256.
    out.push_back(static_cast<uint8_t>(width & 0xFF));
    out.push_back(static_cast<uint8_t>(height & 0xFF));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<uint32_t>(bytes));
    // The bitmap starts after the 6-byte file header and one 16-byte directory entry.
    Put32(out, 22);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
    // height.
    Put32(out, static_cast<uint32_t>(height * 2));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    // The positive height in the header means rows run from the bottom up, in the colour part and
    // the mask alike.
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<uint8_t>(qBlue(row[x])));
            out.push_back(static_cast<uint8_t>(qGreen(row[x])));
            out.push_back(static_cast<uint8_t>(qRed(row[x])));
            out.push_back(static_cast<uint8_t>(qAlpha(row[x])));
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::vector<uint8_t> mask(maskRow, 0);
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < width; ++x)
            if (qAlpha(row[x]) == 0)
                mask[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return IconFromResourceBlob(out.data(), out.size(), false);
}

// Builds the icon before storing anything, so a failure returns -1 with both vectors unchanged and
// their indexes still matching.
int AddImage(ProgramImageList* list, const QImage& picture) {
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.width() != list->width || image.height() != list->height)
        image = image.scaled(list->width, list->height, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    HICON icon = IconOfImage(image);
    if (icon == nullptr)
        return -1;
    list->images.push_back(image);
    list->icons.push_back(icon);
    return static_cast<int>(list->images.size()) - 1;
}

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A packed DIB of 24 or 32 bits without compression as a picture; null for anything else or a
// block too short for its rows.
QImage ImageOfPackedDib(const uint8_t* data, size_t size) {
    // The size test comes first, as the fields read below lie within the first 40 bytes.
    if (data == nullptr || size < 40 || Read32(data) < 40 || Read32(data) > size)
        return QImage();
    const uint32_t headerSize = Read32(data);
    const auto width = static_cast<int32_t>(Read32(data + 4));
    const auto rawHeight = static_cast<int32_t>(Read32(data + 8));
    const int bits = data[14] | (data[15] << 8);
    const uint32_t compression = Read32(data + 16);
    if (width <= 0 || width > 30000 || rawHeight == 0 || rawHeight < -30000 || rawHeight > 30000 ||
        (bits != 24 && bits != 32) || compression != 0)
        return QImage();
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, so 271 / 32 * 4 = 32
    // bytes. The 64-bit type keeps the total below from overflowing.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (headerSize + rowBytes * static_cast<uint64_t>(height) > size)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, a negative one the top row.
        const int sourceRow = rawHeight > 0 ? height - 1 - y : y;
        const uint8_t* p = data + headerSize + rowBytes * static_cast<uint64_t>(sourceRow);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The fourth byte of a 32-bit pixel is not read: qRgb makes each pixel opaque, which
        // AddStrip's colour comparison relies on.
        for (int x = 0; x < width; ++x, p += bits / 8)
            out[x] = qRgb(p[2], p[1], p[0]);
    }
    return image;
}

} // namespace

CImageList::~CImageList() {
    DeleteImageList();
}

// The unnamed flags and grow arguments have no effect, and initial merely reserves room: the list
// starts with no images.
BOOL CImageList::Create(int width, int height, UINT, int initial, int) {
    if (m_handle != nullptr || width <= 0 || height <= 0 || width > 256 || height > 256)
        return FALSE;
    auto* list = new ProgramImageList{width, height, {}, {}};
    if (initial > 0) {
        list->images.reserve(static_cast<size_t>(initial));
        list->icons.reserve(static_cast<size_t>(initial));
    }
    // Until its address is in the set, ProgramList would not recognise the handle.
    LiveLists().insert(list);
    m_handle = reinterpret_cast<HIMAGELIST>(list);
    return TRUE;
}

int CImageList::Add(HICON icon) {
    ProgramImageList* list = ProgramList(m_handle);
    if (list == nullptr || icon == nullptr)
        return -1;
    QPixmap picture = CursorFromIcon(icon).pixmap();
    if (picture.isNull())
        return -1;
    return AddImage(list, picture.toImage());
}

int CImageList::AddStrip(const uint8_t* packedDib, size_t size, COLORREF transparent) {
    ProgramImageList* list = ProgramList(m_handle);
    QImage strip = ImageOfPackedDib(packedDib, size);
    if (list == nullptr || strip.isNull())
        return 0;
    // qRgb sets alpha to 255, as in the decoded strip, so whole pixels can be compared; a match
    // becomes fully transparent.
    const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    for (int y = 0; y < strip.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if (row[x] == key)
                row[x] = 0;
    }
    int added = 0;
    // A remainder narrower than one image is dropped: a strip 50 wide cut at 16 gives pieces at 0,
    // 16 and 32.
    for (int x = 0; x + list->width <= strip.width(); x += list->width) {
        QImage piece(list->width, list->height, QImage::Format_ARGB32);
        piece.fill(0);
        // Strip rows beyond the list's height are ignored; a shorter strip leaves the lower rows
        // of the piece transparent.
        for (int y = 0; y < list->height && y < strip.height(); ++y)
            std::memcpy(piece.scanLine(y), strip.constScanLine(y) + x * 4,
                        static_cast<size_t>(list->width) * 4);
        if (AddImage(list, piece) < 0)
            break;
        ++added;
    }
    return added;
}

// Clears the handle whatever it named, so a second call returns FALSE and Create can be used
// again. The stored icons belong to the list and go with it.
BOOL CImageList::DeleteImageList() {
    ProgramImageList* list = ProgramList(m_handle);
    m_handle = nullptr;
    if (list == nullptr)
        return FALSE;
    LiveLists().erase(list);
    for (HICON icon : list->icons)
        DestroyIcon(icon);
    delete list;
    return TRUE;
}

int CImageList::GetImageCount() const {
    return ImageListImageCount(m_handle);
}

BOOL CImageList::GetIconSize(int* width, int* height) const {
    return ImageListIconSize(m_handle, width, height);
}

BOOL CImageList::Draw(HDC dc, int index, POINT at, UINT) const {
    return DrawImageListImage(m_handle, index, dc, at.x, at.y);
}

int ImageListImageCount(HIMAGELIST handle) {
    if (ProgramImageList* list = ProgramList(handle))
        return static_cast<int>(list->images.size());
    return ImageList_GetImageCount(handle);
}

BOOL ImageListIconSize(HIMAGELIST handle, int* width, int* height) {
    ProgramImageList* list = ProgramList(handle);
    if (list == nullptr)
        return ImageList_GetIconSize(handle, width, height);
    // Both pointers are needed for a program list; with one null, neither is written.
    if (width == nullptr || height == nullptr)
        return FALSE;
    *width = list->width;
    *height = list->height;
    return TRUE;
}

BOOL DrawImageListImage(HIMAGELIST handle, int index, HDC dc, int x, int y) {
    ProgramImageList* list = ProgramList(handle);
    if (list == nullptr)
        return DrawImageListIcon(handle, index, dc, x, y);
    // The index is checked here because the vector access below does not check it.
    if (index < 0 || index >= static_cast<int>(list->icons.size()))
        return FALSE;
    return DrawIconEx(dc, x, y, list->icons[static_cast<size_t>(index)], list->width, list->height,
                      0, nullptr, 0);
}

QIcon ImageListPicture(HIMAGELIST handle, int index) {
    ProgramImageList* list = ProgramList(handle);
    if (list == nullptr)
        return ImageListIcon(handle, index);
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return QIcon();
    return QIcon(QPixmap::fromImage(list->images[static_cast<size_t>(index)]));
}

// Builds a fresh icon on each call instead of giving out the stored one, which the list itself
// destroys.
HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
    ProgramImageList* list = ProgramList(handle);
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->images.size()))
        return nullptr;
    return IconOfImage(list->images[static_cast<size_t>(index)]);
}
