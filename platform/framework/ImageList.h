// Image lists of the program's own pictures: icons of one size by index, added from icons or
// cut from a bitmap strip with a transparent colour. A control keeps only the handle; the list
// belongs to its CImageList. The system image lists of the shell layer are answered as well
// where a handle of either kind may come.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

#include <cstddef>
#include <cstdint>

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // An empty list of images width x height (flags: the ILC_ colour depth and mask, which
    // pictures with an alpha channel need not). FALSE when one exists already.
    BOOL Create(int width, int height, UINT flags, int initial, int grow);
    // Adds a copy of the icon scaled to the list's size: its index, or -1.
    int Add(HICON icon);
    // Cuts a packed DIB (24 or 32 bits, either row order) into images of the list's width,
    // left to right, the transparent colour left out: the number added (0 for a block that is
    // no such bitmap or not at least one image wide).
    int AddStrip(const uint8_t* packedDib, size_t size, COLORREF transparent);
    // Destroys the list; its handle stops answering.
    BOOL DeleteImageList();

    HIMAGELIST GetSafeHandle() const { return m_handle; }
    operator HIMAGELIST() const { return m_handle; }
    int GetImageCount() const;
    BOOL GetIconSize(int* width, int* height) const;
    // Draws an image at its size, blended over what is there.
    BOOL Draw(HDC dc, int index, POINT at, UINT style) const;

private:
    HIMAGELIST m_handle = nullptr;
};

// The count and size of the images of any list handle (a program list or a system list); 0 and
// FALSE for a handle that is neither.
int ImageListImageCount(HIMAGELIST list);
BOOL ImageListIconSize(HIMAGELIST list, int* width, int* height);
// Draws an image of any list handle at its size; FALSE for an index without an image.
BOOL DrawImageListImage(HIMAGELIST list, int index, HDC dc, int x, int y);
