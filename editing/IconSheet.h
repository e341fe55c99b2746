// The icon tool: one icon file of the chosen sizes and depths for every page of every listed
// picture, listed folders included with their subtrees.
#pragma once

#include "formats/ico/IconWriter.h"
#include "platform/win32/WinHandle.h"
#include "processing/ColorValue.h"

#include <cstdint>
#include <string>

class CRasterImage;

struct IconJobParams {
    int existsMode = 0; // the OUTPUT_* modes of the batch writer
    bool hasTransparent = false;
    ColorValue transparent;
    int32_t tolerance = 0;
    const IconFormat* formats = nullptr; // the export page's, smallest first
    int32_t formatCount = 0;
    // The source whose pages are under way and how many of them were written before, so that
    // a picture's later pages get names of their own.
    std::string currentSource;
    int32_t pageNumber = 0;
};

// The batch image function (parameters: the IconJobParams): writes the page as
// "<output folder>/<source name up to its last dot>.ico", its later pages numbered after it.
// 0 or the code it logged.
[[nodiscard]] uint32_t WriteIconForPage(const char* outputFolder, const char* sourcePath,
                                        CRasterImage* page, void* parameters, HANDLE logFile);
