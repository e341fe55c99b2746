// The information pages of audio and video files, shown as sections of the properties pane's
// file stack and filled by the media viewer.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>

// -1 marks a value as unknown in both records; a null text is empty.
struct AudioInfo {
    int32_t duration; // seconds
    int32_t durationHigh;
    int32_t channels;
    int32_t sampleRate; // Hz
    int32_t bitsPerSample;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* comment;
};

struct VideoInfo {
    int32_t duration; // seconds
    int32_t durationHigh;
    int32_t value;    // shown as a plain number (the media viewer gives frames per second)
    uint32_t bitRate; // bits per second
    int32_t width;
    int32_t height;
    int32_t channels; // of the sound track
};

// The texts both pages use: the unknown text for -1, channel counts 1 and 2 by name.
void FormatInfoNumber(char* buffer, size_t size, int32_t value);
void FormatChannels(char* buffer, size_t size, int32_t channels);
// "%d Hz" up to 1000, "%.2f KHz" above.
void FormatSampleRate(char* buffer, size_t size, int32_t rate);
// "%d mbps" from 10,000,000 on, "%d kbps" from 1001, else "%d bps"; rounded.
void FormatBitRate(char* buffer, size_t size, uint32_t rate);

// Template 222.
class CAudioInfoDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CAudioInfoDlg();
    [[nodiscard]] BOOL Create(CWnd* parent);
    // Sets the value texts; nothing without a window or without info.
    void ShowInfo(const AudioInfo* info);

    void OnSize(UINT type, int cx, int cy);
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}

private:
    int m_margin = 8;
};

// Template 221.
class CVideoInfoDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CVideoInfoDlg();
    [[nodiscard]] BOOL Create(CWnd* parent);
    void ShowInfo(const VideoInfo* info);

    void OnSize(UINT type, int cx, int cy);
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}

private:
    int m_margin = 8;
};
