// The record behind an accelerator table handle, shared by the framework's accelerator files.
#pragma once

#include "platform/win32/ResourceFormat.h"

#include <vector>

struct AcceleratorObject {
    std::vector<ResAccelerator> entries;
};
