/*
 * Builds image operations as libvips pipelines and times them as one side of a comparison with our
 * own code. StartVips must come first; VipsOver then wraps samples as an image that the operation
 * functions take as input. Those functions mostly just chain libvips operations, and the pixels
 * are computed when VipsRun writes the result to memory. Intermediate images are released as soon
 * as the next operation exists, since that operation holds its own reference to its input.
 */
#include "VipsPeer.h"

#include <cmath>
#include <numbers>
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
    // The cast to 8 bits truncates, so adding 0.5 first makes it round: pure green gives 0.587 *
    // 255 = 149.685, then 150.185, stored as 150.
    if (failed || vips_linear1(weighted, &rounded, 1.0, 0.5, nullptr) != 0 ||
        vips_cast(rounded, &level, VIPS_FORMAT_UCHAR, nullptr) != 0)
        return nullptr;
    g_object_unref(weighted);
    return VipsTake(rounded, level);
}

// The mask ends where the Gaussian falls below 0.004 of its peak, about 3.3 sigma from the centre.
VipsImage* VipsBlur(VipsImage* in, double sigma) {
    VipsImage* out = nullptr;
    return vips_gaussblur(in, &out, sigma, "min_ampl", 0.004, nullptr) == 0 ? out : nullptr;
}

// Subtracting 8-bit images gives a signed format and the sum is wider still, so nothing is clipped
// before the last cast: 200 over a blurred 100 gives 300, stored as 255, and 10 over a blurred 50
// gives -30, stored as 0.
VipsImage* VipsUnsharp(VipsImage* in, double sigma) {
    VipsImage *difference = nullptr, *sum = nullptr, *out = nullptr;
    VipsImage* blurred = VipsBlur(in, sigma);
    if (blurred == nullptr || vips_subtract(in, blurred, &difference, nullptr) != 0)
        return nullptr;
    g_object_unref(blurred);
    if (vips_add(in, difference, &sum, nullptr) != 0)
        return nullptr;
    g_object_unref(difference);
    return vips_cast(sum, &out, VIPS_FORMAT_UCHAR, nullptr) == 0 ? VipsTake(sum, out) : nullptr;
}

VipsImage* VipsLevels(VipsImage* in, int32_t low, int32_t high) {
    VipsImage *ramp = nullptr, *table = nullptr, *out = nullptr;
    // high must lie above low, or the division has no usable result. With 55..205 the slope is 1.7
    // and the offset -93.5, so level 105 becomes 85; levels outside the range are clipped to 0 or
    // 255 by the "uchar" output.
    const double slope = 255.0 / (high - low);
    const bool failed =
        vips_identity(&ramp, nullptr) != 0 ||
        vips_linear1(ramp, &table, slope, -low * slope, "uchar", TRUE, nullptr) != 0 ||
        vips_maplut(in, &out, table, nullptr) != 0;
    if (ramp != nullptr)
        g_object_unref(ramp);
    if (table != nullptr)
        g_object_unref(table);
    return failed ? nullptr : out;
}

VipsImage* VipsHueTurn(VipsImage* in, int32_t degrees) {
    VipsImage *hsv = nullptr, *turned = nullptr, *marked = nullptr, *out = nullptr;
    uint8_t lut[256 * 3];
    for (int i = 0; i < 256; ++i) {
        // The full circle is 256 steps here, so 90 degrees adds 64 and hue 200 wraps from 264 to
        // 8. For a negative turn the remainder can be negative, and the cast to uint8_t wraps it
        // the same way: -64 becomes 192.
        lut[i * 3] = static_cast<uint8_t>(std::lround(i + 256.0 * degrees / 360) % 256);
        lut[i * 3 + 1] = lut[i * 3 + 2] = static_cast<uint8_t>(i);
    }
    // The table is copied because lut ends with this function, while the pixels are looked up
    // later.
    VipsImage* table =
        vips_image_new_from_memory_copy(lut, sizeof lut, 256, 1, 3, VIPS_FORMAT_UCHAR);
    const bool failed =
        table == nullptr || vips_sRGB2HSV(in, &hsv, nullptr) != 0 ||
        vips_maplut(hsv, &turned, table, nullptr) != 0 ||
        // The table's sRGB would pass for the result's: without HSV marked
        // again, the way back leaves the pixels alone.
        vips_copy(turned, &marked, "interpretation", VIPS_INTERPRETATION_HSV, nullptr) != 0 ||
        vips_HSV2sRGB(marked, &out, nullptr) != 0;
    if (table != nullptr)
        g_object_unref(table);
    if (failed)
        return nullptr;
    g_object_unref(hsv);
    g_object_unref(turned);
    return VipsTake(marked, out);
}

OurTurn::OurTurn(int32_t angle, int32_t centreX, int32_t centreY, int32_t outLeft, int32_t outTop,
                 int32_t outWidth, int32_t outHeight)
    : cx(centreX), cy(centreY), left(outLeft), top(outTop), width(outWidth), height(outHeight) {
    // The factor is pi / 180. An angle of 30 is taken as 330 degrees and gives sine -512 and
    // cosine 887, which make a turn of about -29.995 degrees and a scale of about 0.99984.
    const double radians = (360 - angle) * 0.01745329252;
    sine = std::nearbyint(1024 * std::sin(radians));
    cosine = std::nearbyint(1024 * std::cos(radians));
    degrees = std::atan2(sine, cosine) * 180 / std::numbers::pi;
    scale = 1024 / std::hypot(sine, cosine);
}

// Turns the output pixel back into the source. The margin of one pixel on each side leaves
// bilinear sampling all its neighbours within the picture.
bool OurTurn::Inside(int32_t x, int32_t y, int32_t pictureWidth, int32_t pictureHeight) const {
    const double dx = x + left - cx, dy = y + top - cy;
    const double sx = cx + (dx * cosine + dy * sine) / 1024;
    const double sy = cy + (dy * cosine - dx * sine) / 1024;
    return sx >= 1 && sy >= 1 && sx <= pictureWidth - 2 && sy <= pictureHeight - 2;
}

VipsImage* VipsTurned(VipsImage* in, const OurTurn& turn) {
    // Our output pixel (x, y) samples the source at c + M (p - c), p = (x + left, y + top) and
    // M = [cos sin; -sin cos] / 1024; libvips maps source to output, by the inverse of M, onto
    // the same rectangle.
    const double norm = (turn.cosine * turn.cosine + turn.sine * turn.sine) / 1024;
    // The inverse of M is its transpose divided by its squared length, which norm holds in
    // 1024ths. For the 30-degree case norm is about 1024.33, so a is about 0.866 and b about
    // 0.500.
    const double a = turn.cosine / norm, b = -turn.sine / norm, c = turn.sine / norm,
                 d = turn.cosine / norm;
    // The offset c - M^-1 c keeps the centre of the turn where it is.
    const double odx = turn.cx - (a * turn.cx + b * turn.cy);
    const double ody = turn.cy - (c * turn.cx + d * turn.cy);
    VipsImage* out = nullptr;
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    VipsArrayInt* area = vips_array_int_newv(4, turn.left, turn.top, turn.width, turn.height);
    const int failed = vips_affine(in, &out, a, b, c, d, "interpolate", bilinear, "oarea", area,
                                   "odx", odx, "ody", ody, nullptr);
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(bilinear);
    return failed ? nullptr : out;
}

VipsRun::VipsRun(VipsImage* input, std::function<VipsImage*(VipsImage*)> build)
    : m_input(input), m_build(std::move(build)) {}

VipsRun::~VipsRun() {
    Release();
}

TimedSide VipsRun::Side() {
    // Both functions capture this, so the VipsRun must outlive the TimedSide it hands out.
    return {[this] { Run(); }, [this] { Release(); }};
}

// Release must come between two runs, because m_output is overwritten here without dropping the
// earlier reference.
void VipsRun::Run() {
    m_output = VipsCheck(m_build(m_input), "pipeline");
    m_result.width = vips_image_get_width(m_output);
    m_result.height = vips_image_get_height(m_output);
    m_result.bands = vips_image_get_bands(m_output);
    m_result.sampleBytes = int32_t(vips_format_sizeof(vips_image_get_format(m_output)));
    // The resize comes before target is laid over the buffer, since growing it later would move
    // the memory. Later runs of the same size allocate nothing.
    m_result.data.resize(VIPS_IMAGE_SIZEOF_IMAGE(m_output));
    VipsImage* target =
        VipsCheck(vips_image_new_from_memory(m_result.data.data(), m_result.data.size(),
                                             m_result.width, m_result.height, m_result.bands,
                                             vips_image_get_format(m_output)),
                  "image over memory");
    // This write pulls the pixels through the whole pipeline, so the time of the operations falls
    // here.
    const int failed = vips_image_write(m_output, target);
    g_object_unref(target);
    if (failed != 0)
        VipsCheck(nullptr, "write to memory");
}

void VipsRun::Release() {
    if (m_output != nullptr)
        g_object_unref(m_output);
    // Cleared so that a second call, such as the destructor's, does not release the image twice.
    m_output = nullptr;
}

} // namespace bench
