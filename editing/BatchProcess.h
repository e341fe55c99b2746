// The batch conversion's processing: the settings of its page turned into a table of steps, and
// the pipeline that runs the steps over each loaded picture on the job's worker before the
// result is written.
#pragma once

#include "core/RasterImage.h"
#include "editing/BatchOutput.h"
#include "editing/OverlayImage.h"
#include "platform/win32/WinHandle.h"
#include "processing/Borders.h"
#include "processing/ColorMapper.h"

#include <cstdint>

constexpr int32_t BATCH_STEP_RESIZE = 0;
constexpr int32_t BATCH_STEP_ROTATE = 1;
constexpr int32_t BATCH_STEP_ADJUSTMENT = 2;
constexpr int32_t BATCH_STEP_BORDER = 3;
constexpr int32_t BATCH_STEP_OVERLAYS = 4;
constexpr int32_t BATCH_STEP_COLOR_DEPTH = 5;

// The adjustment kinds, in the order of the page's list (entry = kind + 1; entry 0 is none).
constexpr int32_t ADJUST_NONE = -1;
constexpr int32_t ADJUST_LEVELS = 0;
constexpr int32_t ADJUST_COLOR_BALANCE = 1;
constexpr int32_t ADJUST_BRIGHTNESS_CONTRAST = 2;
constexpr int32_t ADJUST_HUE_SATURATION = 3;
constexpr int32_t ADJUST_DESATURATE = 4;
constexpr int32_t ADJUST_COLORIZE = 5;
constexpr int32_t ADJUST_CHANNEL_MIXER = 6;
constexpr int32_t ADJUST_INVERT = 7;
constexpr int32_t ADJUST_THRESHOLD = 8;
constexpr int32_t ADJUST_EQUALIZE = 9;
constexpr int32_t ADJUST_POSTERIZE = 10;
constexpr int32_t ADJUST_KIND_COUNT = 11;

struct BatchStep {
    int32_t kind;
    // The step's parameter block, or for a rotation the signed angle itself.
    uintptr_t parameter;
};

struct ResizeStepParams {
    int32_t width;
    int32_t widthInPercent;
    int32_t height;
    int32_t heightInPercent;
    int32_t keepProportions;
};

struct AdjustmentStepParams {
    int32_t kind;
    // The adjustment dialog's own record (not a copy), or none for kinds without parameters and
    // for a kind whose dialog was never made.
    void* record;
};

struct BorderStepParams {
    BorderSettings border;
    DropShadowSettings shadow;
};

struct OverlayStepParams {
    OverlayItem* items; // the copies that follow this block
    int32_t count;
};

struct ColorDepthParams {
    int32_t target;         // a PixelFormat
    int32_t paletteSource;  // 1: a palette made for each image; 0: the page's palette as it is
    int32_t colorCount;     // palette entries
    int32_t dither;         // error diffusion for a palette target
    int32_t bilevelOption;  // a BilevelMethod, for a two-level target
    int32_t mapperReady;    // the mapper below was prepared and must be freed
    ColorMapper mapper;     // for a palette target: the page's palette buffer
    RGBQUAD* paletteBuffer; // the page's 256 entries, filled per image with palette source 1
};

// The record of the pipeline: where and how results are written, and the steps.
struct ConvertJobParams {
    OutputSpec output;
    BatchStep* steps; // one heap block with every step's parameters (FreeBatchSteps)
    int32_t stepCount;
};

// What the conversion page holds, as BuildBatchSteps reads it. The overlay items, the
// adjustment's record and the palette buffer stay the page's; the steps point at them.
struct BatchProcessSettings {
    int32_t resizeOn = 0;
    int32_t width = 100;
    int32_t widthInPercent = 1;
    int32_t height = 100;
    int32_t heightInPercent = 1;
    int32_t keepProportions = 1;

    int32_t rotateOn = 0;
    int32_t direction = 0; // 0 counter-clockwise, 1 clockwise
    int32_t angle = 0;     // 0..360

    int32_t adjustmentKind = ADJUST_NONE;
    // The parameter record of the kind's adjustment dialog (the dialog's own, which the run
    // reads and, for brightness and contrast, writes); none while no dialog was made.
    void* adjustmentRecord = nullptr;

    int32_t borderOn = 0;
    BorderSettings border{};
    DropShadowSettings shadow{};

    int32_t overlaysOn = 0;
    OverlayItem* textItems = nullptr;
    int32_t textItemCount = 0;
    OverlayItem* imageItems = nullptr;
    int32_t imageItemCount = 0;
    int32_t overlaysBeforeBorder = 1;

    int32_t colorTarget = PIXEL_RGB;
    int32_t paletteSource = 1;
    int32_t colorCount = 0; // 0: 256
    int32_t dither = 1;
    int32_t bilevelOption = 1;
    RGBQUAD palette[256] = {};
};

// The step table in running order: adjustment, resize, rotation, overlays and border (in the
// order the settings ask), colour depth always last. A palette target's count below 1 becomes
// 256 with a palette per image, in the settings as well. 0 or an error code (8, or the colour
// mapper's); on failure nothing stays allocated.
[[nodiscard]] int BuildBatchSteps(BatchProcessSettings* settings, BatchStep** steps,
                                  int32_t* stepCount);
// Frees a step table with the colour mapper of its colour-depth step. Null is ignored.
void FreeBatchSteps(BatchStep* steps, int32_t stepCount);

// The image function of the conversion: runs the steps of the ConvertJobParams over the page
// and writes the result. 0 or the code it logged.
[[nodiscard]] uint32_t RunBatchPipeline(const char* outputFolder, const char* sourcePath,
                                        CRasterImage* page, void* parameters, HANDLE logFile);
