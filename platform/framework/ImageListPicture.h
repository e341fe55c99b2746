// The Qt picture of an image of any image list handle, for the controls that show them.
#pragma once

#include "platform/framework/WinUser.h"

#include <QIcon>

// The icon of a program list (CImageList) or a system list; a null icon for no such image.
QIcon ImageListPicture(HIMAGELIST list, int index);
