// The histogram of one channel of the document's image with its mean, standard deviation and
// median, and the count and cumulative share of the level under the pointer.
#pragma once

#include "platform/framework/Dialog.h"
#include "ui/controls/CustomStaticCtrl.h"

#include <cstdint>

// The statistics of one 256-level block over pixelCount pixels; sums in 64 bits.
struct HistogramStatistics {
    int64_t largest = 0;
    float mean = 0;
    float deviation = 0;
    int32_t median = 0;
};
HistogramStatistics ComputeHistogramStatistics(const uint32_t* counts, int64_t pixelCount);
// The percentage of pixels at levels 0 to level (clamped to 0..255).
double CumulativePercentage(const uint32_t* counts, int64_t pixelCount, int32_t level);

class CHistogramDlg : public CDialog, public CHistogramLevelSink {
    DECLARE_MESSAGE_MAP()
public:
    explicit CHistogramDlg(CWnd* parent = nullptr);

    // 256 counts per channel (blue, green, red, luminance for palette and RGB images, one
    // block for grey); the caller's, set before the run.
    const uint32_t* m_histogram = nullptr;
    int64_t m_pixelCount = 0;
    int32_t m_pixelFormat = 11;
    int32_t m_channelCount = -1;
    int32_t m_selected = -1; // block shown
    HistogramStatistics m_statistics;

    // Chooses the channels to offer: four for palette and RGB images (luminance first), one
    // for grey, none otherwise. Needs the block and a positive pixel count.
    void SetPixelFormat(int32_t pixelFormat);
    // The level under the graph's pointer, -1 when it left.
    void ShowLevel(int level) override;

    CGradientBarCtrl m_ramp;
    CHistogramGraphCtrl m_graph;

    // One channel the dialog offers: its block, its name and the ramp under the graph.
    struct ChannelRow {
        int32_t block;
        UINT name;
        COLORREF rampFrom;
        COLORREF rampTo;
    };

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnChannelChange();
    void ShowStatistics();
    const ChannelRow* m_rows = nullptr;
};
