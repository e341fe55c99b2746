// The owner of an image: deletes it when it goes, unless the image says it belongs to someone
// else (notOwned), as every holder of an image must.
#pragma once

#include "core/RasterImage.h"

#include <memory>

struct ImageDeleter {
    void operator()(CRasterImage* image) const noexcept {
        if (image != nullptr && !image->notOwned)
            delete image;
    }
};

using ImagePtr = std::unique_ptr<CRasterImage, ImageDeleter>;
