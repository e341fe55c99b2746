#include "VipsPeer.h"

#include <utility>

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

VipsRun::VipsRun(VipsImage* input, std::function<VipsImage*(VipsImage*)> build)
    : m_input(input), m_build(std::move(build)) {}

VipsRun::~VipsRun() {
    Release();
}

TimedSide VipsRun::Side() {
    return {[this] { Run(); }, [this] { Release(); }};
}

void VipsRun::Run() {
    m_output = VipsCheck(m_build(m_input), "pipeline");
    m_result.width = vips_image_get_width(m_output);
    m_result.height = vips_image_get_height(m_output);
    m_result.bands = vips_image_get_bands(m_output);
    m_result.sampleBytes = int32_t(vips_format_sizeof(vips_image_get_format(m_output)));
    m_result.data.resize(VIPS_IMAGE_SIZEOF_IMAGE(m_output));
    VipsImage* target =
        VipsCheck(vips_image_new_from_memory(m_result.data.data(), m_result.data.size(),
                                             m_result.width, m_result.height, m_result.bands,
                                             vips_image_get_format(m_output)),
                  "image over memory");
    const int failed = vips_image_write(m_output, target);
    g_object_unref(target);
    if (failed != 0)
        VipsCheck(nullptr, "write to memory");
}

void VipsRun::Release() {
    if (m_output != nullptr)
        g_object_unref(m_output);
    m_output = nullptr;
}

} // namespace bench
