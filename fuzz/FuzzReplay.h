// The fuzz targets that the replay program carries, each under its own name.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
