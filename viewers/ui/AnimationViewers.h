// The two viewers that play an animation frame by frame on their picture window's frame timer:
// GIF files through the GIF reader, composing each frame on the logical screen, and animated
// cursors, whose frames are decoded once and shown in the order of their steps.
#pragma once

#include "core/DibImage.h"
#include "formats/gif/GifCodec.h"
#include "formats/ico/AniCursor.h"
#include "viewers/ui/ContentViewer.h"

#include <cstdint>
#include <memory>

class CByteStream;
class CRasterImage;

// What both share: the canvas, the stream, the play state and the frame timer.
class CAnimationViewer : public CContentViewer {
public:
    HRESULT SetCanvas(CViewWnd* canvas) override;
    HRESULT SetRect(int x, int y, int width, int height) override;
    HRESULT SetBackgroundColor(COLORREF color) override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetLength(int64_t* length, BOOL* inSeconds) override;
    HRESULT ExchangeRepeat(BOOL* repeat) override;
    const char* GetFilePath() override;
    // Kills the frame timer and clears VIEWER_PLAYING. E_FAIL when not opened or the timer
    // cannot be killed.
    virtual HRESULT StopAnimation();

    CViewWnd* GetCanvas() const { return m_canvas; }
    UINT GetFrameDelay() const { return m_delay; }
    bool IsFrameTimerRunning() const { return m_timerRunning; }

protected:
    explicit CAnimationViewer(CByteStream* stream, UINT delay);
    ~CAnimationViewer() override;
    // Makes an owned canvas in the host unless one was lent; the stream opened and rewound.
    HRESULT PrepareAttach(CWnd* host);
    // After the last frame or step: repeat, end the slide show's item, or stop.
    // Returns the result of NextPage.
    HRESULT AfterFrame(bool last);
    void EndOfFrames();
    // Play of more than one frame: playing from the next frame on.
    HRESULT StartPlaying();
    // Called by the destructor of the most derived class: frees what Close frees.
    void Destroy();
    virtual int32_t LengthUnits() = 0;

    CViewWnd* m_canvas = nullptr;
    bool m_ownsCanvas = false;
    CByteStream* m_stream;
    UINT m_delay;
    BOOL m_repeat = FALSE;
    bool m_timerRunning = false;
    UINT m_timerDelay = 0;
    BOOL m_transitionRunning = TRUE;
};

class CGifViewer : public CAnimationViewer {
public:
    explicit CGifViewer(CByteStream* stream);
    HRESULT Attach(CWnd* host) override;
    HRESULT Close() override;
    HRESULT Play() override;
    HRESULT Redraw() override;
    HRESULT NextPage() override;
    HRESULT Seek(const int64_t* position) override;
    HRESULT GetPosition(int64_t* position) override;
    BOOL IsMedia() override;
    HRESULT GetInfoText(char* buffer, int size) override;
    HRESULT AddInfoPage(CPanelStackWnd* host) override;

    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetCurrentFrame() const { return m_currentFrame; }
    CDibImage* GetFrameBuffer() { return &m_frame; }

protected:
    ~CGifViewer() override;
    int32_t LengthUnits() override { return m_frameCount; }

private:
    HRESULT DecodeFrame(BOOL* transition);
    void FillBackground();
    bool SaveFrameRows(int32_t first, int32_t count);
    void RestoreFrameRows(int32_t first, int32_t count);
    CDibImage m_frame;
    std::unique_ptr<uint8_t[]> m_savedRows;
    GifCodec m_codec = {};
    bool m_codecReady = false;
    int32_t m_frameCount = -1;
    int32_t m_currentFrame = -1;
};

class CAniViewer : public CAnimationViewer {
public:
    explicit CAniViewer(CByteStream* stream);
    HRESULT Attach(CWnd* host) override;
    HRESULT Close() override;
    HRESULT Play() override;
    HRESULT Redraw() override;
    HRESULT NextPage() override;
    HRESULT Seek(const int64_t* position) override;
    HRESULT GetPosition(int64_t* position) override;
    BOOL IsMedia() override;
    HRESULT GetInfoText(char* buffer, int size) override;
    HRESULT AddInfoPage(CPanelStackWnd* host) override;

    int32_t GetStep() const { return m_step; }
    int32_t FrameCount() const { return m_frames != nullptr ? m_cursor.frameCount : 0; }

protected:
    ~CAniViewer() override;
    int32_t LengthUnits() override { return m_cursor.stepCount; }

private:
    CRasterImage* FrameOfIndex(int32_t index);
    void FreeFrames();
    AniCursor m_cursor = {};
    CDibImage* m_frames = nullptr;
    int32_t m_step = -1;
};

// The delay of a frame: a GIF's hundredths of a second (0 plays at 100 ms) and an animated
// cursor's jiffies (outside 1-500 ms plays at 80 ms).
UINT GifFrameDelay(uint16_t hundredths);
UINT AniStepDelay(uint32_t jiffies);
