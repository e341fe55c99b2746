#include "VipsPeer.h"

#include <cstring>

namespace bench {

void StartVips(const char* argv0) {
    if (VIPS_INIT(argv0) != 0)
        ReferenceRun::Fail("libvips does not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
}

VipsImage* VipsOver(const Samples& samples) {
    VipsImage* image = VipsCheck(
        vips_image_new_from_memory(samples.data.data(), samples.data.size(), samples.width,
                                   samples.height, samples.bands, VIPS_FORMAT_UCHAR),
        "image from memory");
    // Memory has no colour space; compositing needs to know it is sRGB.
    image->Type = samples.bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
    return image;
}

VipsImage* VipsCheck(VipsImage* image, const std::string& what) {
    if (image == nullptr)
        ReferenceRun::Fail("libvips, " + what + ": " + vips_error_buffer());
    return image;
}

VipsImage* VipsTake(VipsImage* input, VipsImage* output) {
    g_object_unref(input);
    return output;
}

VipsImage* VipsLuminance601(VipsImage* in) {
    VipsImage *weighted = nullptr, *rounded = nullptr, *level = nullptr;
    double weights[] = {0.299, 0.587, 0.114};
    VipsImage* matrix = vips_image_new_matrix_from_array(3, 1, weights, 3);
    const bool failed = vips_recomb(in, &weighted, matrix, nullptr) != 0;
    g_object_unref(matrix);
    if (failed || vips_linear1(weighted, &rounded, 1.0, 0.5, nullptr) != 0 ||
        vips_cast(rounded, &level, VIPS_FORMAT_UCHAR, nullptr) != 0)
        return nullptr;
    g_object_unref(weighted);
    return VipsTake(rounded, level);
}

Timing TimeVips(int runs, VipsImage* input, const std::function<VipsImage*(VipsImage*)>& build,
                Samples* result) {
    void* memory = nullptr;
    size_t size = 0;
    VipsImage* output = nullptr;
    auto release = [&] {
        g_free(memory);
        memory = nullptr;
        if (output != nullptr)
            g_object_unref(output);
        output = nullptr;
    };
    const Timing timing = ReferenceRun::Measure(
        runs,
        [&] {
            output = VipsCheck(build(input), "pipeline");
            memory = vips_image_write_to_memory(output, &size);
            if (memory == nullptr)
                VipsCheck(nullptr, "write to memory");
        },
        release);
    result->width = vips_image_get_width(output);
    result->height = vips_image_get_height(output);
    result->bands = vips_image_get_bands(output);
    result->sampleBytes = int32_t(vips_format_sizeof(vips_image_get_format(output)));
    result->data.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    release();
    return timing;
}

} // namespace bench
