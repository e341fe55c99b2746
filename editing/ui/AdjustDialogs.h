// The nine adjustment dialogs. Each keeps its parameters in the record its kernel reads; the
// channel mixer, hue and saturation and colourise dialogs show other units while they are open
// and hand out the kernel's form whenever they are not.
#pragma once

#include "editing/ui/AdjustImageDlg.h"
#include "processing/ColorAdjust.h"
#include "processing/ToneAdjust.h"

#include <cstdint>

static_assert(sizeof(LevelsParams) == 100);
static_assert(sizeof(ColorBalanceParams) == 40);
static_assert(sizeof(BrightnessContrastParams) == 12);
static_assert(sizeof(HueSaturationParams) == 140);
static_assert(sizeof(ColorizeParams) == 20);
static_assert(sizeof(ChannelMixerParams) == 80);
static_assert(sizeof(ThresholdParams) == 4);
static_assert(sizeof(PosterizeParams) == 4);

// A dialog over one record of a fixed type.
template <typename Record> class CRecordAdjustDlg : public CAdjustImageDlg {
public:
    CRecordAdjustDlg(UINT templateId, ImageOperationFn operation, CWnd* parent)
        : CAdjustImageDlg(templateId, operation, parent) {}
    void* GetParams() override { return &m_params; }
    int32_t GetParamsSize() const override { return sizeof(Record); }
    Record m_params = {};
};

class CThresholdDlg : public CRecordAdjustDlg<ThresholdParams> {
public:
    explicit CThresholdDlg(CWnd* parent = nullptr);

protected:
    void InitControls() override;
};

class CPosterizeDlg : public CRecordAdjustDlg<PosterizeParams> {
public:
    explicit CPosterizeDlg(CWnd* parent = nullptr);

protected:
    void InitControls() override;
};

class CBrightnessContrastDlg : public CRecordAdjustDlg<BrightnessContrastParams> {
public:
    explicit CBrightnessContrastDlg(CWnd* parent = nullptr);
};

class CColorBalanceDlg : public CRecordAdjustDlg<ColorBalanceParams> {
    DECLARE_MESSAGE_MAP()
public:
    explicit CColorBalanceDlg(CWnd* parent = nullptr);
    int32_t m_range = 1; // tonal range shown: 0 shadows, 1 midtones, 2 highlights

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InitControls() override;
    void Confirm() override;
    void OnRangeClicked(UINT id);
    void OnPreserveClicked();
};

// The three dialogs whose record holds other units while they are shown.
template <typename Record> class CConvertingAdjustDlg : public CRecordAdjustDlg<Record> {
public:
    using CRecordAdjustDlg<Record>::CRecordAdjustDlg;

protected:
    virtual void ToDialogUnits(Record& record) const = 0;
    virtual void ToKernelForm(Record& record) const = 0;
    // Called as the dialog opens: the kernel's form is kept to come back to.
    void EnterDialogUnits() {
        m_saved = this->m_params;
        ToDialogUnits(this->m_params);
        m_inDialogUnits = true;
    }
    void Confirm() override {
        if (m_inDialogUnits)
            ToKernelForm(this->m_params);
        m_inDialogUnits = false;
    }
    void Revert() override {
        if (m_inDialogUnits)
            this->m_params = m_saved;
        m_inDialogUnits = false;
    }
    const void* PreviewParams() override {
        m_previewCopy = this->m_params;
        if (m_inDialogUnits)
            ToKernelForm(m_previewCopy);
        return &m_previewCopy;
    }
    Record m_saved = {};
    Record m_previewCopy = {};
    bool m_inDialogUnits = false;
};

class CChannelMixerDlg : public CConvertingAdjustDlg<ChannelMixerParams> {
    DECLARE_MESSAGE_MAP()
public:
    explicit CChannelMixerDlg(CWnd* parent = nullptr);
    int32_t m_row = -1; // output channel shown; -1 when none can be chosen

protected:
    void InitControls() override;
    void ToDialogUnits(ChannelMixerParams& record) const override;
    void ToKernelForm(ChannelMixerParams& record) const override;
    void OnRowChange();
};

class CHueSaturationDlg : public CConvertingAdjustDlg<HueSaturationParams> {
    DECLARE_MESSAGE_MAP()
public:
    explicit CHueSaturationDlg(CWnd* parent = nullptr);
    int32_t m_row = 0;

protected:
    void InitControls() override;
    void ToDialogUnits(HueSaturationParams& record) const override;
    void ToKernelForm(HueSaturationParams& record) const override;
    void OnRowChange();
};

class CColorizeDlg : public CConvertingAdjustDlg<ColorizeParams> {
public:
    explicit CColorizeDlg(CWnd* parent = nullptr);

protected:
    void InitControls() override;
    void ToDialogUnits(ColorizeParams& record) const override;
    void ToKernelForm(ColorizeParams& record) const override;
};

class CLevelsDlg : public CRecordAdjustDlg<LevelsParams> {
    DECLARE_MESSAGE_MAP()
public:
    // The histogram (256 counts per channel: blue, green, red, luminance for palette and RGB
    // images, one block for grey) stays the caller's; null for none.
    explicit CLevelsDlg(const int32_t* histogram, CWnd* parent = nullptr);
    int32_t m_row = 0;

    // The gamma of a slider position and the position of a gamma.
    static float GammaOfPosition(int position);
    static int PositionOfGamma(float gamma);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InitControls() override;
    void OnRowChange();
    void ShowRow();
    void ShowHistogram();
    const int32_t* m_histogram;
    CHistogramGraphCtrl m_graph;
};

class CEqualizeDlg : public CAdjustImageDlg {
public:
    explicit CEqualizeDlg(CWnd* parent = nullptr);
    // The selected button: 0 luminance, 1 each channel.
    int m_choice;
    // The kernel's mode, which the record holds: 1 luminance, 0 each channel.
    int32_t m_mode;
    void* GetParams() override { return &m_mode; }
    int32_t GetParamsSize() const override { return sizeof m_mode; }
    void SetParams(const void* record, int32_t size) override;
    // Equalising needs the whole image's histogram: there is no live preview.
    void UpdatePreview() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void Confirm() override;
};
