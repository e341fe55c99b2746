// Icon and cursor files written from icon handles: the capture tools' cursors and the icons of
// image lists.
#pragma once

#include "platform/framework/IconInfo.h"

#include <cstdint>

// Writes an icon file (iconFlag non-zero) or a cursor file with one entry per handle. With
// pngFlag each entry is stored as PNG where that is the smaller form. The file is put together in
// memory and replaces an existing one only when complete. 0, ERROR_INVALID_PARAMETER for a null
// path, array, handle or a count below 1, ERR_ICON_BITMAP when a handle's bitmap bits cannot be
// had, ERR_ICON_FORMAT for an unusable bitmap combination, or the stream's or GetIconInfo's code.
[[nodiscard]] uint32_t WriteIconFileFromHandles(const char* path, const HICON* icons, int32_t count,
                                                int iconFlag, int pngFlag);

// The image at index of each list given, written as one icon file of one or two entries. 1, or
// 0 for index -1, a list that gives no icon, or a failed write.
[[nodiscard]] int SaveImageListIcon(const char* path, HIMAGELIST first, HIMAGELIST second,
                                    int index, int pngFlag);
