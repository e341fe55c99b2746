/*
 * Turns the conversion page's settings into a table of steps and runs that table over one loaded
 * picture after another, handing each outcome to the batch writer. The table is built before the
 * first picture and freed after the last. A step either leaves a new image, which becomes the
 * input of the next step, or leaves none and the current image goes on; overlays are drawn into
 * the current image itself. Running a step can write to shared state (the brightness record, the
 * palette, the colour mapper), so one table must not serve two pictures at the same time.
 */
#include "editing/BatchProcess.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/ImagePtr.h"
#include "core/ScopeGuard.h"
#include "editing/EditingHost.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"
#include "processing/ColorAdjust.h"
#include "processing/ColorValue.h"
#include "processing/ImageStatistics.h"
#include "processing/MedianCut.h"
#include "processing/PixelFormatConvert.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"
#include "processing/ToneAdjust.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The step table and every parameter block share one allocation, so one free releases a run's
// record however far building it got.
class StepBlockLayout {
public:
    // Hands out the current offset and moves the end on by the size rounded up to kAlign. With an
    // alignment of 16, a request for 20 bytes at offset 32 returns 32 and moves the end to 64.
    size_t Reserve(size_t bytes) {
        size_t offset = m_size;
        m_size += (bytes + kAlign - 1) / kAlign * kAlign;
        return offset;
    }
    size_t Size() const { return m_size; }

private:
    // The strictest alignment of the standard types, which calloc's block has as well, so a block
    // placed at any reserved offset is aligned for its struct.
    static constexpr size_t kAlign = alignof(std::max_align_t);
    size_t m_size = 0;
};

// Both the building and the running of an adjustment ask this: for a kind with a dialog a missing
// record means skip the step, for the other two it is normal.
bool AdjustmentHasDialog(int32_t kind) {
    return kind != ADJUST_DESATURATE && kind != ADJUST_INVERT;
}

// The table is indexed by kind, so its order must follow the ADJUST_ constants; a new kind needs
// its entry at the same position. ADJUST_NONE (-1) and anything past the end give null.
ImageOperationFn AdjustmentOperation(int32_t kind) {
    static const ImageOperationFn kOperations[ADJUST_KIND_COUNT] = {
        AdjustLevels,        AdjustColorBalance, AdjustBrightnessContrast,
        AdjustHueSaturation, Desaturate,         Colorize,
        MixChannels,         InvertColors,       ApplyThreshold,
        EqualizeHistogram,   Posterize,
    };
    return kind >= 0 && kind < ADJUST_KIND_COUNT ? kOperations[kind] : nullptr;
}

// The kind has to be tested before the cast, because a rotation's parameter is an angle and not a
// pointer.
ColorDepthParams* FindColorDepthStep(BatchStep* steps, int32_t stepCount) {
    for (int32_t i = 0; i < stepCount; ++i)
        if (steps[i].kind == BATCH_STEP_COLOR_DEPTH)
            return reinterpret_cast<ColorDepthParams*>(steps[i].parameter);
    return nullptr;
}

// An uncreated image of the source's layout, or the code why not.
uint32_t NewImageLike(ImagePtr* result, CRasterImage* source) {
    result->reset(source->NewPage(0));
    if (*result == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    return CopyImageLayout(result->get(), source);
}

// With forFill the rows are not zeroed first: for work that writes every row whole.
uint32_t CreateRows(CRasterImage* image, int32_t width, int32_t height, bool forFill = false) {
    // Create and CreateForFill return nonzero on success, the reverse of the codes used here. The
    // fallback code keeps a failure without a lastError from being returned as 0.
    if ((forFill ? image->CreateForFill(width, height) : image->Create(width, height)) != 0)
        return 0;
    return image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;
}

// Percentages round to the nearest pixel: 333 at 50 gives (16650 + 50) / 100 = 167. The product is
// formed in 64 bits because a side times a percentage can outgrow 32.
int32_t ResizedSide(int32_t sourceSide, int32_t value, int32_t inPercent) {
    if (inPercent == 0)
        return value;
    return static_cast<int32_t>((int64_t{sourceSide} * value + 50) / 100);
}

uint32_t RunResize(ImagePtr* result, CRasterImage* source, const ResizeStepParams* params,
                   CProgressSink* progress) {
    int64_t width = ResizedSide(source->width, params->width, params->widthInPercent);
    int64_t height = ResizedSide(source->rowCount, params->height, params->heightInPercent);
    // The two sides act as a box to fit into, and the smaller factor wins: 400 x 300 into 200 x
    // 200 has factors 0.5 and 0.67, which gives 200 x 150.
    if (params->keepProportions != 0 && source->width > 0 && source->rowCount > 0) {
        const double factor = std::min(static_cast<double>(width) / source->width,
                                       static_cast<double>(height) / source->rowCount);
        width = std::llround(source->width * factor);
        height = std::llround(source->rowCount * factor);
    }
    // A very flat picture can round to nothing: 1000 x 2 fitted into 100 x 100 has factor 0.1, and
    // its height of 0.2 rounds to 0 and is raised to 1.
    width = std::clamp<int64_t>(width, 1, MAX_IMAGE_SIDE);
    height = std::clamp<int64_t>(height, 1, MAX_IMAGE_SIDE);
    uint32_t code = NewImageLike(result, source);
    // The resize writes every row whole, its padding too: zeroing a large picture's rows first
    // would be a pass over all of them that no cancel reaches.
    if (code == 0)
        code = CreateRows(result->get(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                          true);
    if (code == 0)
        code = static_cast<uint32_t>(
            ResizeImage(result->get(), source, GetResampleFilterSetting(), progress));
    if (code == 0)
        (*result)->geometryChanges |= IMAGE_CHANGE_SIZE;
    return code;
}

// Turns the source's selection area about its centre into a new image just large enough for the
// turned rectangle. The angle is signed, as BuildBatchSteps stored it.
uint32_t RunRotate(ImagePtr* result, CRasterImage* source, int32_t angle, CProgressSink* progress) {
    const ImageSelection area = source->GetSelection();
    // The edges are inclusive, hence the - 1 here and the + 1 when the size is taken back from the
    // result. An area of 100 x 50 at 0,0 has right 99 and bottom 49, and its centre is 49,24.
    const RECT in = {area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
    const int32_t cx = (in.left + in.right) / 2;
    const int32_t cy = (in.top + in.bottom) / 2;
    RECT out;
    RotatedBoundingRect(&out, &in, cx, cy, angle);
    const int64_t width = int64_t{out.right} - out.left + 1;
    const int64_t height = int64_t{out.bottom} - out.top + 1;
    // A size out of range is refused rather than clamped as in RunResize, since the turned picture
    // isn't scaled to fit. The test comes before the narrowing casts below.
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return ERR_BAD_IMAGE_SIZE;
    // A host that supplies no background call gets 0, which is black.
    const uint32_t colour = GetEditingHostCalls().backgroundColour != nullptr
                                ? GetEditingHostCalls().backgroundColour()
                                : 0;
    // The lowest byte is red and the third one goes into value: 0x204060 gives red 96, green 64
    // and value 32.
    ColorValue background;
    background.red = static_cast<int32_t>(colour & 0xFF);
    background.green = static_cast<int32_t>((colour >> 8) & 0xFF);
    background.value = static_cast<int32_t>((colour >> 16) & 0xFF);
    uint32_t code = NewImageLike(result, source);
    // The rows are zeroed here; forFill would be right only if the rotation were known to write
    // every row whole, padding included.
    if (code == 0)
        code = CreateRows(result->get(), static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (code == 0) {
        // The new image's top left corner in the source's coordinates; it can be negative, because
        // the turned rectangle may reach beyond the source's edges.
        const POINT origin = {out.left, out.top};
        const int32_t interpolate = GetResampleFilterSetting() != RESAMPLE_NEAREST ? 1 : 0;
        code = static_cast<uint32_t>(RotateImageByAngle(result->get(), &origin, source, cx, cy,
                                                        angle, interpolate, &background, progress));
    }
    if (code == 0)
        (*result)->geometryChanges |= IMAGE_CHANGE_REORIENTED | IMAGE_CHANGE_SIZE;
    return code;
}

// Planes of the histogram an equalisation reads, by pixel format.
int32_t HistogramPlanes(int32_t pixelFormat) {
    // RunAdjustment sizes its histogram with this number, so it must cover every plane
    // ComputeHistogram writes for the format. Formats that match no test get 4.
    if (pixelFormat == PIXEL_GREY)
        return 1;
    if (pixelFormat == PIXEL_CMYK)
        return 5;
    if (pixelFormat == PIXEL_RESERVED4 || (pixelFormat >= PIXEL_LAB && pixelFormat <= 8))
        return 3;
    return 4;
}

// Runs one adjustment into a new image of the same size. Returning 0 with an empty result means
// there was nothing to do, and the pipeline goes on with the picture it had.
uint32_t RunAdjustment(ImagePtr* result, CRasterImage* source, const AdjustmentStepParams* params,
                       CProgressSink* progress) {
    ImageOperationFn operation = AdjustmentOperation(params->kind);
    if (operation == nullptr)
        return 0;
    // A kind whose dialog was never made has no record: the picture goes on unchanged.
    if (AdjustmentHasDialog(params->kind) && params->record == nullptr)
        return 0;
    const void* operationParams = params->record;
    // The histogram and its parameter struct live at function level because operationParams can
    // point at them until the operation has run.
    std::vector<uint32_t> histogram;
    EqualizeParams equalize{};
    // The middle level depends on the picture, so it is measured again for each one and written
    // into the dialog's own record before the operation reads it. The start value is half the
    // channel's range.
    if (params->kind == ADJUST_BRIGHTNESS_CONTRAST) {
        auto* record = static_cast<BrightnessContrastParams*>(params->record);
        int32_t mean = source->bitsPerChannel == 16 ? 32768 : 128;
        if (int code = ComputeMeanLevel(&mean, source, progress); code != 0)
            return static_cast<uint32_t>(code);
        record->middle = mean;
    } else if (params->kind == ADJUST_EQUALIZE) {
        // One counter for each level and plane: an 8-bit CMYK picture takes 256 * 5 = 1280 of
        // them. The dialog's record is read only for its leading mode value; the operation gets
        // the local struct instead.
        const size_t bins = source->bitsPerChannel == 16 ? 65536 : 256;
        histogram.assign(bins * static_cast<size_t>(HistogramPlanes(source->pixelFormat)), 0);
        equalize.luminanceMode = *static_cast<const int32_t*>(params->record);
        equalize.histogram = histogram.data();
        if (int code =
                ComputeHistogram(reinterpret_cast<int32_t*>(histogram.data()), source, 0, progress);
            code != 0)
            return static_cast<uint32_t>(code);
        operationParams = &equalize;
    }
    uint32_t code = NewImageLike(result, source);
    if (code == 0)
        code = CreateRows(result->get(), source->width, source->rowCount);
    if (code == 0)
        code = static_cast<uint32_t>(operation(result->get(), source, operationParams, progress));
    return code;
}

// Works on local images and hands one over only at the end, so a failure leaves the result empty
// and frees whatever was made.
uint32_t RunBorder(ImagePtr* result, CRasterImage* source, const BorderStepParams* params,
                   CProgressSink* progress) {
    ImagePtr bordered(source->NewPage(0));
    if (bordered == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    uint32_t code = static_cast<uint32_t>(
        AddImageBorder(bordered.get(), source, &params->border, nullptr, progress));
    // An offset of 0 or less means no shadow. The shadow is computed from the bordered image, so
    // both images exist side by side until the move below frees the first.
    if (code == 0 && params->shadow.offset > 0) {
        ImagePtr shadowed(bordered->NewPage(0));
        if (shadowed == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        code = static_cast<uint32_t>(
            AddDropShadow(shadowed.get(), bordered.get(), &params->shadow, progress));
        bordered = std::move(shadowed);
    }
    if (code == 0) {
        // Set only now because the shadowed image may have replaced the one the border was drawn
        // in.
        bordered->geometryChanges |= IMAGE_CHANGE_SIZE;
        *result = std::move(bordered);
    }
    return code;
}

// Converts to the target format, preparing the colour mapper first when RGB goes to a palette. The
// parameter block is not const because the mapper and the palette buffer are refilled from picture
// to picture.
uint32_t RunColorDepth(ImagePtr* result, CRasterImage* source, ColorDepthParams* params,
                       CProgressSink* progress) {
    // Compares the format only: a picture already in the target format passes on untouched,
    // whatever the colour count or dither settings say.
    if (source->pixelFormat == params->target)
        return 0;
    // What options points at depends on the target: the bilevel option, the colour mapper, or null
    // for the other conversions, including a palette made from a source that isn't RGB.
    const void* options = nullptr;
    bool mapping = false;
    if (params->target == PIXEL_BILEVEL) {
        options = &params->bilevelOption;
    } else if (params->target == PIXEL_PALETTE && source->pixelFormat == PIXEL_RGB) {
        if (params->paletteSource == 1) {
            // A copy, because the builder gets it by address. The mapper takes the count it holds
            // afterwards, while colorCount keeps the number asked for and the next picture starts
            // from that again.
            int count = params->colorCount;
            if (int code = BuildMedianCutPalette(params->paletteBuffer, &count, source, progress);
                code != 0)
                return static_cast<uint32_t>(code);
            params->mapper.count = count;
        }
        // Also a copy, so that the step's own dither setting is the same for each picture.
        int dither = params->dither;
        if (int code = BeginColorMapping(&params->mapper, source, &dither); code != 0)
            return static_cast<uint32_t>(code);
        options = &params->mapper;
        mapping = true;
    }
    // From here on there must be no early return: the mapper has been started and has to be reset
    // below even when no page could be made or the conversion failed.
    result->reset(source->NewPage(0));
    uint32_t code = ERROR_NOT_ENOUGH_MEMORY;
    if (*result != nullptr) {
        (*result)->pixelFormat = params->target;
        code = static_cast<uint32_t>(ConvertPixelFormat(result->get(), source, options, progress));
    }
    // The cache of found colours holds only for the palette it was filled for.
    if (mapping)
        ResetColorMapper(&params->mapper, params->paletteSource == 1 ? 1 : 0);
    return code;
}

} // namespace

// Works in three passes: list the kinds in running order, reserve room for the table and each
// block, then allocate once and fill. The outputs are cleared first, so after a failure the caller
// holds a null table that FreeBatchSteps ignores.
int BuildBatchSteps(BatchProcessSettings* settings, BatchStep** steps, int32_t* stepCount) {
    *steps = nullptr;
    *stepCount = 0;
    const int32_t overlayCount = settings->textItemCount + settings->imageItemCount;
    const bool adjustment =
        settings->adjustmentKind >= 0 && settings->adjustmentKind < ADJUST_KIND_COUNT;
    const bool overlays = settings->overlaysOn != 0 && overlayCount > 0;
    const bool border = settings->borderOn != 0;
    // Must come before the steps are filled, because the count is copied from the settings into
    // both the colour-depth block and its mapper.
    if (settings->colorTarget == PIXEL_PALETTE && settings->colorCount < 1) {
        settings->colorCount = 256;
        settings->paletteSource = 1;
    }

    // The steps in running order; the blocks are placed once the count is known.
    std::vector<int32_t> kinds;
    // The order shows in the result: a border is added after the resize and the rotation, so its
    // width isn't scaled and its frame isn't turned.
    if (adjustment)
        kinds.push_back(BATCH_STEP_ADJUSTMENT);
    if (settings->resizeOn != 0)
        kinds.push_back(BATCH_STEP_RESIZE);
    if (settings->rotateOn != 0)
        kinds.push_back(BATCH_STEP_ROTATE);
    // With overlays first, the border is put around a picture that already carries them; otherwise
    // they are composed on the picture with its border included.
    if (settings->overlaysBeforeBorder != 0) {
        if (overlays)
            kinds.push_back(BATCH_STEP_OVERLAYS);
        if (border)
            kinds.push_back(BATCH_STEP_BORDER);
    } else {
        if (border)
            kinds.push_back(BATCH_STEP_BORDER);
        if (overlays)
            kinds.push_back(BATCH_STEP_OVERLAYS);
    }
    // Added whatever the settings say, so the table is never empty, and last, so that the other
    // steps work before the colours are reduced.
    kinds.push_back(BATCH_STEP_COLOR_DEPTH);

    StepBlockLayout layout;
    // The table is reserved first and so sits at offset 0: the start of the block is at once the
    // step table and the pointer that free needs.
    layout.Reserve(sizeof(BatchStep) * kinds.size());
    std::vector<size_t> offsets;
    for (int32_t kind : kinds) {
        switch (kind) {
        case BATCH_STEP_RESIZE:
            offsets.push_back(layout.Reserve(sizeof(ResizeStepParams)));
            break;
        case BATCH_STEP_ADJUSTMENT:
            offsets.push_back(layout.Reserve(sizeof(AdjustmentStepParams)));
            break;
        case BATCH_STEP_BORDER:
            offsets.push_back(layout.Reserve(sizeof(BorderStepParams)));
            break;
        case BATCH_STEP_OVERLAYS:
            // The item array follows its header in the same reservation, where the filling pass
            // finds it at p + 1.
            offsets.push_back(
                layout.Reserve(sizeof(OverlayStepParams) +
                               sizeof(OverlayItem) * static_cast<size_t>(overlayCount)));
            break;
        case BATCH_STEP_COLOR_DEPTH:
            offsets.push_back(layout.Reserve(sizeof(ColorDepthParams)));
            break;
        default:
            // A rotation keeps its angle in the step itself and needs no block; the placeholder
            // keeps offsets and kinds in step with each other.
            offsets.push_back(0);
        }
    }
    // Owns the block until the table is handed out at the end, so an early return below frees it.
    std::unique_ptr<std::byte, FreeDeleter> owned(
        static_cast<std::byte*>(std::calloc(1, layout.Size())));
    std::byte* block = owned.get();
    if (block == nullptr)
        return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    auto* table = reinterpret_cast<BatchStep*>(block);
    for (size_t i = 0; i < kinds.size(); ++i) {
        BatchStep& step = table[i];
        step.kind = kinds[i];
        // For a rotation this is the start of the table itself, so that case must not construct
        // anything here.
        void* at = block + offsets[i];
        switch (step.kind) {
        case BATCH_STEP_RESIZE: {
            auto* p = new (at)
                ResizeStepParams{settings->width, settings->widthInPercent, settings->height,
                                 settings->heightInPercent, settings->keepProportions};
            step.parameter = reinterpret_cast<uintptr_t>(p);
            break;
        }
        case BATCH_STEP_ROTATE: {
            // Clockwise turns are stored as negative angles: 90 with direction 1 becomes -90. The
            // cast through intptr_t keeps the sign, and RunBatchPipeline undoes it the same way.
            const int32_t angle = settings->direction == 1 ? -settings->angle : settings->angle;
            step.parameter = static_cast<uintptr_t>(static_cast<intptr_t>(angle));
            break;
        }
        case BATCH_STEP_ADJUSTMENT: {
            // A record left in the settings is not passed on for a kind that takes no parameters.
            void* record = AdjustmentHasDialog(settings->adjustmentKind)
                               ? settings->adjustmentRecord
                               : nullptr;
            auto* p = new (at) AdjustmentStepParams{settings->adjustmentKind, record};
            step.parameter = reinterpret_cast<uintptr_t>(p);
            break;
        }
        case BATCH_STEP_BORDER: {
            auto* p = new (at) BorderStepParams{settings->border, settings->shadow};
            step.parameter = reinterpret_cast<uintptr_t>(p);
            break;
        }
        case BATCH_STEP_OVERLAYS: {
            auto* p = new (at) OverlayStepParams{};
            auto* items = reinterpret_cast<OverlayItem*>(p + 1);
            // Copies of the page's items: their images stay the page's.
            if (settings->textItemCount > 0)
                std::memcpy(items, settings->textItems,
                            sizeof(OverlayItem) * static_cast<size_t>(settings->textItemCount));
            // Image items go behind the text items: with 2 texts and 3 images they start at index
            // 2 and the count is 5. The tests for a count above 0 also keep a null source pointer
            // away from memcpy.
            if (settings->imageItemCount > 0)
                std::memcpy(items + settings->textItemCount, settings->imageItems,
                            sizeof(OverlayItem) * static_cast<size_t>(settings->imageItemCount));
            p->items = items;
            p->count = overlayCount;
            step.parameter = reinterpret_cast<uintptr_t>(p);
            break;
        }
        case BATCH_STEP_COLOR_DEPTH: {
            auto* p = new (at) ColorDepthParams{};
            p->target = settings->colorTarget;
            p->paletteSource = settings->paletteSource;
            p->colorCount = settings->colorCount;
            p->dither = settings->dither;
            p->bilevelOption = settings->bilevelOption;
            p->paletteBuffer = settings->palette;
            step.parameter = reinterpret_cast<uintptr_t>(p);
            // Only a palette target has a mapper. If its preparation fails, mapperReady is still 0
            // and the block is simply freed; this being the last step, no other step is left half
            // built.
            if (p->target == PIXEL_PALETTE) {
                if (int code = InitColorMapper(&p->mapper, &p->dither); code != 0)
                    return code;
                p->mapperReady = 1;
                // Points into the settings, at the same buffer as paletteBuffer. A palette built
                // for a picture thus reaches the mapper without a copy, and the settings must
                // outlive the steps.
                p->mapper.palette = settings->palette;
                p->mapper.count = settings->colorCount;
            }
            break;
        }
        default:
            break;
        }
    }
    *steps = reinterpret_cast<BatchStep*>(owned.release());
    *stepCount = static_cast<int32_t>(kinds.size());
    return 0;
}

void FreeBatchSteps(BatchStep* steps, int32_t stepCount) {
    if (steps == nullptr)
        return;
    // The mapper lies inside the block, so what it holds has to be released before the block goes.
    if (ColorDepthParams* depth = FindColorDepthStep(steps, stepCount);
        depth != nullptr && depth->mapperReady != 0)
        FreeColorMapper(&depth->mapper);
    std::free(steps);
}

// Runs the steps in table order, each on the image the one before it left, then writes the last
// image. The first failing step ends the work on this page, and nothing is written for it.
uint32_t RunBatchPipeline(const char* outputFolder, const char* sourcePath, CRasterImage* page,
                          void* parameters, HANDLE logFile) {
    auto* params = static_cast<ConvertJobParams*>(parameters);
    // The steps show nothing: the sink is there for the run's token, which every step polls
    // between its rows.
    CCancelTokenSink polled(params->output.cancel, nullptr);
    CProgressSink* progress = params->output.cancel != nullptr ? &polled : nullptr;
    // The loaded page belongs to the loader; what the steps make belongs to the pipeline.
    ImagePtr made;
    // Either the loader's page or the image held by made; the comparisons with page below tell the
    // two apart.
    CRasterImage* current = page;
    for (int32_t i = 0; i < params->stepCount; ++i) {
        const BatchStep& step = params->steps[i];
        ImagePtr result;
        uint32_t code = 0;
        switch (step.kind) {
        case BATCH_STEP_RESIZE:
            code = RunResize(&result, current,
                             reinterpret_cast<const ResizeStepParams*>(step.parameter), progress);
            break;
        case BATCH_STEP_ROTATE:
            code = RunRotate(&result, current,
                             static_cast<int32_t>(static_cast<intptr_t>(step.parameter)), progress);
            break;
        case BATCH_STEP_ADJUSTMENT:
            code = RunAdjustment(&result, current,
                                 reinterpret_cast<const AdjustmentStepParams*>(step.parameter),
                                 progress);
            break;
        case BATCH_STEP_BORDER:
            code = RunBorder(&result, current,
                             reinterpret_cast<const BorderStepParams*>(step.parameter), progress);
            break;
        case BATCH_STEP_OVERLAYS: {
            auto* overlays = reinterpret_cast<OverlayStepParams*>(step.parameter);
            // Draws into the current image and leaves result empty. When no earlier step made an
            // image, that is the loader's page itself.
            code = static_cast<uint32_t>(
                ComposeOverlays(current, overlays->items, overlays->count, 0, progress));
            break;
        }
        case BATCH_STEP_COLOR_DEPTH:
            code = RunColorDepth(&result, current,
                                 reinterpret_cast<ColorDepthParams*>(step.parameter), progress);
            break;
        default:
            // An unknown kind is passed over without an error.
            continue;
        }
        // Logged under the source's path, as there is no output name yet. The image made so far is
        // freed on return.
        if (code != 0) {
            WriteErrorLogLine(logFile, sourcePath, code);
            return code;
        }
        if (result != nullptr && result.get() != current) {
            // The flags must be carried over before the move, because the move frees the image
            // that current may still point at. This way the final image carries the changes of all
            // the steps that made a new one.
            result->geometryChanges |= current->geometryChanges;
            made = std::move(result);
            current = made.get();
        }
    }
    // The source's metadata, lent to the loaded page, goes with the picture the steps made, its
    // tags fitted to it as the editor's save fits them: a turned picture is written as it is to
    // be shown, and a resized or bordered one with its own size.
    if (current != page) {
        current->metadata = page->metadata;
        FitLentTagsToPicture(current);
    }
    // Logs its own failures, so the code is returned without a second entry.
    const uint32_t code =
        WriteBatchOutput(outputFolder, sourcePath, current, &params->output, logFile);
    // The loan ends before made is destroyed; the metadata stays with the loaded page.
    if (current != page)
        current->metadata = nullptr;
    return code;
}
