/*
 * Computes the mean, deviation, median and cumulative share from blocks of 256 counts and shows
 * them, with a graph and a colour ramp, for the channel picked in a list. The caller sets the
 * counts and the pixel total, then calls SetPixelFormat to choose the rows to offer, and only then
 * runs the dialog. Each list change goes through OnChannelChange, which sets m_selected first
 * because the statistics and level fields are read through it. Block n starts at m_histogram + 256
 * * n and is read in place, so the counts must outlive the dialog.
 */
#include "editing/ui/HistogramDlg.h"

#include "core/RasterImage.h"
#include "editing/ui/DialogLists.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string Decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", 2, value);
    return text;
}

void SetItemText(HWND dialog, UINT id, const std::string& text) {
    ::SetDlgItemText(dialog, static_cast<int>(id), text.c_str());
}

} // namespace

// Null counts or a pixel count of zero or less give all zeros. The divisor is pixelCount, not the
// sum of the counts, so the two must agree for the mean and deviation to hold.
HistogramStatistics ComputeHistogramStatistics(const uint32_t* counts, int64_t pixelCount) {
    HistogramStatistics result;
    if (counts == nullptr || pixelCount <= 0)
        return result;
    int64_t weighted = 0;
    for (int level = 0; level < 256; ++level) {
        result.largest = std::max<int64_t>(result.largest, counts[level]);
        weighted += int64_t{level} * counts[level];
    }
    // The mean must be complete before the second pass, which sums squared distances from it. Two
    // pixels each at levels 10 and 20 give a mean of 15, squares of 100 and a deviation of 5.
    const double mean = static_cast<double>(weighted) / static_cast<double>(pixelCount);
    double squares = 0;
    for (int level = 0; level < 256; ++level)
        squares += static_cast<double>(counts[level]) * (level - mean) * (level - mean);
    result.mean = static_cast<float>(mean);
    result.deviation = static_cast<float>(std::sqrt(squares / static_cast<double>(pixelCount)));
    // The level whose cumulative count lies nearer the half wins; ties go to the upper one.
    const int64_t half = pixelCount / 2;
    int64_t sum = 0;
    int previous = -1;
    result.median = 255;
    for (int level = 0; level < 256; ++level) {
        if (counts[level] == 0)
            continue;
        sum += counts[level];
        if (sum >= half) {
            // Three pixels at level 10 and five at 20 make half 4: at 20 the sum is 8, so the half
            // lies 1 above the earlier sum and 4 below this one, and the median is 10. Empty
            // levels are skipped, so previous is the last level that has pixels.
            const int64_t below = half - (sum - counts[level]);
            result.median = previous >= 0 && below < sum - half ? previous : level;
            break;
        }
        previous = level;
    }
    return result;
}

double CumulativePercentage(const uint32_t* counts, int64_t pixelCount, int32_t level) {
    if (counts == nullptr || pixelCount <= 0)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i <= std::clamp(level, 0, 255); ++i)
        sum += counts[i];
    return static_cast<double>(sum) * 100.0 / static_cast<double>(pixelCount);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The rows stand in display order, while block is the position in the counts: luminance is listed
// first but is the fourth block.
const CHistogramDlg::ChannelRow kColourRows[4] = {
    {3, IDS_CHANNEL_LUMINANCE, RGB(0, 0, 0), RGB(255, 255, 255)},
    {2, IDS_CHANNEL_RED, RGB(0, 0, 0), RGB(255, 0, 0)},
    {1, IDS_CHANNEL_GREEN, RGB(0, 0, 0), RGB(0, 255, 0)},
    {0, IDS_CHANNEL_BLUE, RGB(0, 0, 0), RGB(0, 0, 255)},
};
const CHistogramDlg::ChannelRow kGreyRows[1] = {
    {0, IDS_CHANNEL_GREY, RGB(0, 0, 0), RGB(255, 255, 255)},
};

const CHistogramDlg::ChannelRow* RowsOf(int32_t format, int32_t* count) {
    if (format == PIXEL_PALETTE || format == PIXEL_RGB) {
        *count = 4;
        return kColourRows;
    }
    if (format == PIXEL_GREY) {
        *count = 1;
        return kGreyRows;
    }
    *count = 0;
    return nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CHistogramDlg, CDialog)
ON_CBN_SELCHANGE(IDC_CHANNEL_LIST, OnChannelChange)
END_MESSAGE_MAP()

CHistogramDlg::CHistogramDlg(CWnd* parent) : CDialog(IDD_HISTOGRAM, parent) {}

// Changes nothing until the counts and the pixel total are set; with m_rows still null the list
// then stays empty.
void CHistogramDlg::SetPixelFormat(int32_t pixelFormat) {
    if (m_histogram == nullptr || m_pixelCount <= 0)
        return;
    m_pixelFormat = pixelFormat;
    m_rows = RowsOf(pixelFormat, &m_channelCount);
    m_selected = m_rows != nullptr ? m_rows[0].block : -1;
}

void CHistogramDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_HISTOGRAM_RAMP, m_ramp);
    DDX_Control(dx, IDC_HISTOGRAM_GRAPH, m_graph);
}

BOOL CHistogramDlg::OnInitDialog() {
    if (!CDialog::OnInitDialog())
        return FALSE;
    m_graph.m_owner = this;
    HWND list = ::GetDlgItem(m_hWnd, IDC_CHANNEL_LIST);
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    int selectedItem = -1;
    for (int32_t i = 0; m_rows != nullptr && i < m_channelCount; ++i) {
        std::string name;
        AfxLoadString(m_rows[i].name, name);
        if (name.size() > 255)
            name.resize(255);
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (m_rows[i].block == m_selected)
            selectedItem = i;
    }
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(selectedItem), 0);
    // Cleared first, so that the handler computes everything for the row shown.
    m_selected = -1;
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the handler is called directly.
    OnChannelChange();
    return TRUE;
}

// The list index serves directly as the index into m_rows, so the entries must keep the order in
// which OnInitDialog added them.
void CHistogramDlg::OnChannelChange() {
    const int item =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_CHANNEL_LIST, CB_GETCURSEL, 0, 0));
    const ChannelRow* row = nullptr;
    for (int32_t i = 0; m_rows != nullptr && i < m_channelCount; ++i)
        if (i == item)
            row = &m_rows[i];
    const int32_t block = row != nullptr ? row->block : -1;
    if (block == m_selected && block != -1)
        return;
    m_selected = block;
    ShowStatistics();
    // The level fields still describe the previous channel, so they are blanked until the pointer
    // reports a level again.
    ShowLevel(-1);
    if (row == nullptr)
        return;
    // The counts are unsigned 32-bit and can exceed the graph's signed argument: 3000000000 is
    // passed as 2147483647.
    const int64_t largest = std::min<int64_t>(m_statistics.largest, INT32_MAX);
    // Without memory for its bars the graph stays empty; the numbers are still shown.
    (void)m_graph.SetHistogram(m_histogram + 256 * block, static_cast<int32_t>(largest), TRUE);
    m_ramp.SetColors(row->rampFrom, row->rampTo);
}

// With no channel selected, the zeros of a new HistogramStatistics are shown as 0.00, 0.00 and 0.
void CHistogramDlg::ShowStatistics() {
    m_statistics = m_selected >= 0
                       ? ComputeHistogramStatistics(m_histogram + 256 * m_selected, m_pixelCount)
                       : HistogramStatistics();
    SetItemText(m_hWnd, IDC_HISTOGRAM_MEAN, Decimals(m_statistics.mean));
    SetItemText(m_hWnd, IDC_HISTOGRAM_DEVIATION, Decimals(m_statistics.deviation));
    SetItemText(m_hWnd, IDC_HISTOGRAM_MEDIAN, std::to_string(m_statistics.median));
}

void CHistogramDlg::ShowLevel(int level) {
    if (m_selected < 0 || m_histogram == nullptr || m_hWnd == nullptr)
        return;
    if (level == -1) {
        for (UINT id : {IDC_HISTOGRAM_LEVEL, IDC_HISTOGRAM_COUNT, IDC_HISTOGRAM_PERCENTILE})
            SetItemText(m_hWnd, id, "");
        return;
    }
    level = std::clamp(level, 0, 255);
    const uint32_t* counts = m_histogram + 256 * m_selected;
    SetItemText(m_hWnd, IDC_HISTOGRAM_LEVEL, std::to_string(level));
    SetItemText(m_hWnd, IDC_HISTOGRAM_COUNT, std::to_string(counts[level]));
    SetItemText(m_hWnd, IDC_HISTOGRAM_PERCENTILE,
                Decimals(CumulativePercentage(counts, m_pixelCount, level)));
}
