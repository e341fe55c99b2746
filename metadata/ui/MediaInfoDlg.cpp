/*
 * Turns the numbers and texts of an audio or video record into the display texts of two dialog
 * pages. Each ShowInfo runs the values through the formatters one by one and puts the results into
 * the page's controls. The formatters write into a buffer of the caller's, cut to its size, and
 * show the unknown value as a string resource. Both pages hand their control lists to the same
 * layout function whenever their size changes.
 */
#include "metadata/ui/MediaInfoDlg.h"

#include "metadata/MediaInfo.h"
#include "metadata/ui/InfoPageLayout.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

constexpr int kAudioLayout[] = {IDC_AUDIO_DURATION,    IDC_AUDIO_DURATION, IDC_AUDIO_CHANNELS,
                                IDC_AUDIO_SAMPLE_RATE, IDC_AUDIO_BITS,     IDC_AUDIO_TITLE,
                                IDC_AUDIO_ARTIST,      IDC_AUDIO_ALBUM,    IDC_AUDIO_YEAR,
                                IDC_AUDIO_COMMENT};
constexpr int kVideoLayout[] = {IDC_VIDEO_DURATION, IDC_VIDEO_DURATION,   IDC_VIDEO_FRAME_RATE,
                                IDC_VIDEO_BIT_RATE, IDC_VIDEO_FRAME_SIZE, IDC_VIDEO_CHANNELS};

// A string resource that does not load gives an empty text, so the buffer always ends up
// terminated; a text that is too long is cut to size - 1 characters.
void CopyString(char* buffer, size_t size, UINT id) {
    std::string text;
    if (!AfxLoadString(id, text))
        text.clear();
    std::snprintf(buffer, size, "%s", text.c_str());
}

void FormatDuration(char* buffer, size_t size, int32_t seconds) {
    if (seconds == -1)
        CopyString(buffer, size, IDS_INFO_UNKNOWN);
    else
        FormatSecondsHMS(buffer, size, seconds);
}

} // namespace

void FormatInfoNumber(char* buffer, size_t size, int32_t value) {
    if (value == -1)
        CopyString(buffer, size, IDS_INFO_UNKNOWN);
    else
        std::snprintf(buffer, size, "%d", value);
}

// Counts other than 1 and 2 fall through to FormatInfoNumber, which also covers the unknown value:
// 6 shows as "6" and -1 as the unknown text.
void FormatChannels(char* buffer, size_t size, int32_t channels) {
    if (channels == 1)
        CopyString(buffer, size, IDS_INFO_MONO);
    else if (channels == 2)
        CopyString(buffer, size, IDS_INFO_STEREO);
    else
        FormatInfoNumber(buffer, size, channels);
}

// The test for -1 has to come first, because -1 would also pass the test for 1000 or less and show
// as "-1 Hz". A rate of 1000 shows as "1000 Hz", 44100 as "44.10 KHz".
void FormatSampleRate(char* buffer, size_t size, int32_t rate) {
    if (rate == -1)
        CopyString(buffer, size, IDS_INFO_UNKNOWN);
    else if (rate <= 1000)
        std::snprintf(buffer, size, "%d Hz", rate);
    else
        std::snprintf(buffer, size, "%.2f KHz", rate * 0.001);
}

// The rate is unsigned, so -1 arrives as 0xFFFFFFFF and must be caught before the range tests,
// where it would count as a very high rate. Adding half the unit before the division rounds to the
// nearest: 128500 gives 129000 / 1000, "129 kbps". At the border, 9999999 shows as "10000 kbps"
// and 10000000 as "10 mbps".
void FormatBitRate(char* buffer, size_t size, uint32_t rate) {
    // Rounded in 64 bits: the half added to a rate near 4 Gbit/s does not wrap.
    if (rate == 0xFFFFFFFFu)
        CopyString(buffer, size, IDS_INFO_UNKNOWN);
    else if (rate >= 10000000u)
        std::snprintf(buffer, size, "%d mbps",
                      static_cast<int>((uint64_t{rate} + 500000) / 1000000));
    else if (rate >= 1001u)
        std::snprintf(buffer, size, "%d kbps", static_cast<int>((uint64_t{rate} + 500) / 1000));
    else
        std::snprintf(buffer, size, "%d bps", static_cast<int>(rate));
}

BEGIN_MESSAGE_MAP(CAudioInfoDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CAudioInfoDlg::CAudioInfoDlg() : CDialog(IDD_AUDIO_INFO) {}

BOOL CAudioInfoDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_AUDIO_INFO, parent);
}

void CAudioInfoDlg::ShowInfo(const AudioInfo* info) {
    // The controls exist only once Create has made the window, so a call before that is dropped,
    // not remembered; the caller has to call again afterwards.
    if (m_hWnd == nullptr || info == nullptr)
        return;
    // One buffer serves all the numbers in turn, since SetDlgItemText hands the text to the
    // control before the next value overwrites it.
    char text[64];
    FormatDuration(text, sizeof text, info->duration);
    SetDlgItemText(IDC_AUDIO_DURATION, text);
    FormatChannels(text, sizeof text, info->channels);
    SetDlgItemText(IDC_AUDIO_CHANNELS, text);
    FormatSampleRate(text, sizeof text, info->sampleRate);
    SetDlgItemText(IDC_AUDIO_SAMPLE_RATE, text);
    FormatInfoNumber(text, sizeof text, info->bitsPerSample);
    SetDlgItemText(IDC_AUDIO_BITS, text);
    const struct {
        int id;
        const char* text;
    } texts[] = {{IDC_AUDIO_TITLE, info->title},
                 {IDC_AUDIO_ARTIST, info->artist},
                 {IDC_AUDIO_ALBUM, info->album},
                 {IDC_AUDIO_YEAR, info->year},
                 {IDC_AUDIO_COMMENT, info->comment}};
    // A null text clears its control, so nothing of a previously shown file stays behind.
    for (const auto& field : texts)
        SetDlgItemText(field.id, field.text != nullptr ? field.text : "");
}

void CAudioInfoDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // The margin goes in by address, so the page's own m_margin is what the layout works with from
    // one size change to the next.
    LayoutInfoPage(m_hWnd, cx, kAudioLayout, static_cast<int>(std::size(kAudioLayout)), &m_margin);
}

BEGIN_MESSAGE_MAP(CVideoInfoDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CVideoInfoDlg::CVideoInfoDlg() : CDialog(IDD_VIDEO_INFO) {}

BOOL CVideoInfoDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_VIDEO_INFO, parent);
}

void CVideoInfoDlg::ShowInfo(const VideoInfo* info) {
    if (m_hWnd == nullptr || info == nullptr)
        return;
    char text[64];
    FormatDuration(text, sizeof text, info->duration);
    SetDlgItemText(IDC_VIDEO_DURATION, text);
    FormatInfoNumber(text, sizeof text, info->value);
    SetDlgItemText(IDC_VIDEO_FRAME_RATE, text);
    FormatBitRate(text, sizeof text, info->bitRate);
    SetDlgItemText(IDC_VIDEO_BIT_RATE, text);
    // One unknown side makes the whole size unknown: 1920 and 1080 show as "1920 x 1080", while
    // 1920 and -1 show the unknown text.
    if (info->width == -1 || info->height == -1)
        CopyString(text, sizeof text, IDS_INFO_UNKNOWN);
    else
        std::snprintf(text, sizeof text, "%d x %d", info->width, info->height);
    SetDlgItemText(IDC_VIDEO_FRAME_SIZE, text);
    FormatChannels(text, sizeof text, info->channels);
    SetDlgItemText(IDC_VIDEO_CHANNELS, text);
}

void CVideoInfoDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    LayoutInfoPage(m_hWnd, cx, kVideoLayout, static_cast<int>(std::size(kVideoLayout)), &m_margin);
}
