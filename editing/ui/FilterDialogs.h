// The filter dialogs: custom convolution, Gaussian blur, unsharp mask, median, added noise and
// the one-value effects. Each remembers its values until the program ends and hands its
// kernel the record the kernel reads.
#pragma once

#include "editing/ui/AdjustImageDlg.h"
#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/PixelEffects.h"
#include "processing/RankFilters.h"

#include <cstdint>

static_assert(sizeof(ConvolutionParams) == 108);
static_assert(sizeof(GaussianBlurParams) <= CFilterDlg::FILTER_PARAMS_BUFFER);
static_assert(sizeof(UnsharpMaskParams) <= CFilterDlg::FILTER_PARAMS_BUFFER);
static_assert(sizeof(MedianFilterParams) <= CFilterDlg::FILTER_PARAMS_BUFFER);
static_assert(sizeof(AddNoiseParams) <= CFilterDlg::FILTER_PARAMS_BUFFER);

// The custom filter as the dialog keeps it, and as its pattern files hold it: 27 little-endian
// 32-bit integers.
struct ConvolutionRecord {
    int32_t weights[25]; // rows of five from the top left, -999..999
    int32_t divisor;     // 1..9999
    int32_t offset;      // -9999..9999
};
static_assert(sizeof(ConvolutionRecord) == 108);

constexpr int CONVOLUTION_PRESET_COUNT = 14;
constexpr int CONVOLUTION_CUSTOM_ITEM = 14;
extern const ConvolutionRecord kConvolutionPresets[CONVOLUTION_PRESET_COUNT];

// Reads the first 108 bytes of a pattern file and clamps each value into its range. 0 when the
// file cannot be read or is shorter; the record is then unchanged.
[[nodiscard]] int LoadConvolutionPattern(const char* path, ConvolutionRecord* record);
// Writes the record beside the file and renames it over the file once it is complete, so that
// a failed save leaves the old file and no partial one. 1 or 0.
[[nodiscard]] int SaveConvolutionPattern(const char* path, const ConvolutionRecord* record);

class CConvolutionDlg : public CFilterDlg {
    DECLARE_MESSAGE_MAP()
public:
    explicit CConvolutionDlg(CWnd* parent = nullptr);
    ConvolutionRecord m_record;
    // The kernel's record: the inner nine weights first when the outer ring is empty.
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InitControls() override;
    void Confirm() override;
    // Every edit already holds a value within its range.
    bool ValidateFields() override { return true; }
    void ShowRecord();
    void OnValueChange(UINT id);
    void OnPresetChange();
    void OnLoad();
    void OnSave();
    int32_t* ValueOf(UINT id);
    CNumericEditCtrl m_edits[27];
};

class CGaussianBlurDlg : public CFilterDlg {
public:
    explicit CGaussianBlurDlg(CWnd* parent = nullptr);
    float m_radius;
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override { return GaussianBlur; }

protected:
    void Confirm() override;
};

class CUnsharpMaskDlg : public CFilterDlg {
public:
    explicit CUnsharpMaskDlg(CWnd* parent = nullptr);
    float m_radius;
    int32_t m_amount; // 16.16
    int32_t m_threshold;
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override { return UnsharpMask; }

protected:
    void InitControls() override;
    void Confirm() override;
};

class CMedianFilterDlg : public CFilterDlg {
public:
    explicit CMedianFilterDlg(CWnd* parent = nullptr);
    int32_t m_radius;
    int32_t m_level;
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override { return MedianFilter; }

protected:
    void InitControls() override;
    void Confirm() override;
};

class CAddNoiseDlg : public CFilterDlg {
    DECLARE_MESSAGE_MAP()
public:
    explicit CAddNoiseDlg(CWnd* parent = nullptr);
    AddNoiseParams m_params;
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override { return AddNoise; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void Confirm() override;
    void OnMonochromeClicked();
};

class CRandomEffectDlg : public CFilterDlg {
public:
    // The command (32507 to 32511) chooses the effect; any other the first.
    CRandomEffectDlg(UINT command, CWnd* parent = nullptr);
    int32_t m_variant;
    int32_t m_value;
    void GetParams(void* out) override;
    ImageFilterFn GetFilterFunction() override;

protected:
    void InitControls() override;
    void Confirm() override;
};
