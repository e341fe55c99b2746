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
    [[nodiscard]] HRESULT SetCanvas(CViewWnd* canvas) override;
    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    [[nodiscard]] HRESULT SetBackgroundColor(COLORREF color) override;
    [[nodiscard]] HRESULT Pause() override;
    [[nodiscard]] HRESULT Stop() override;
    [[nodiscard]] HRESULT GetLength(int64_t* length, BOOL* inSeconds) override;
    [[nodiscard]] HRESULT ExchangeRepeat(BOOL* repeat) override;
    const char* GetFilePath() override;
    // Kills the frame timer and clears VIEWER_PLAYING. E_FAIL when not opened or the timer
    // cannot be killed.
    [[nodiscard]] virtual HRESULT StopAnimation();

    CViewWnd* GetCanvas() const { return m_canvas; }
    UINT GetFrameDelay() const { return m_delay; }
    bool IsFrameTimerRunning() const { return m_timerRunning; }

protected:
    CAnimationViewer(std::unique_ptr<CByteStream> stream, UINT delay);
    ~CAnimationViewer() override;
    // Makes an owned canvas in the host unless one was lent; the stream opened and rewound.
    [[nodiscard]] HRESULT PrepareAttach(CWnd* host);
    // After the last frame or step: repeat, end the slide show's item, or stop.
    // Returns the result of NextPage.
    [[nodiscard]] HRESULT AfterFrame(bool last);
    void EndOfFrames();
    // Play of more than one frame: playing from the next frame on.
    [[nodiscard]] HRESULT StartPlaying();
    // Called by the destructor of the most derived class: frees what Close frees.
    void Destroy();
    virtual int32_t LengthUnits() = 0;

    CViewWnd* m_canvas = nullptr;
    bool m_ownsCanvas = false;
    std::unique_ptr<CByteStream> m_stream;
    UINT m_delay;
    BOOL m_repeat = FALSE;
    bool m_timerRunning = false;
    UINT m_timerDelay = 0;
    BOOL m_transitionRunning = TRUE;
};

class CGifViewer : public CAnimationViewer {
public:
    explicit CGifViewer(std::unique_ptr<CByteStream> stream);
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT Close() override;
    [[nodiscard]] HRESULT Play() override;
    [[nodiscard]] HRESULT Redraw() override;
    [[nodiscard]] HRESULT NextPage() override;
    [[nodiscard]] HRESULT Seek(const int64_t* position) override;
    [[nodiscard]] HRESULT GetPosition(int64_t* position) override;
    BOOL IsMedia() override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    [[nodiscard]] HRESULT AddInfoPage(CPanelStackWnd* host) override;

    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetCurrentFrame() const { return m_currentFrame; }
    CDibImage* GetFrameBuffer() { return &m_frame; }

protected:
    ~CGifViewer() override;
    int32_t LengthUnits() override { return m_frameCount; }

private:
    [[nodiscard]] HRESULT DecodeFrame(BOOL* transition);
    void FillBackground();
    [[nodiscard]] bool SaveFrameRows(int32_t first, int32_t count);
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
    explicit CAniViewer(std::unique_ptr<CByteStream> stream);
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT Close() override;
    [[nodiscard]] HRESULT Play() override;
    [[nodiscard]] HRESULT Redraw() override;
    [[nodiscard]] HRESULT NextPage() override;
    [[nodiscard]] HRESULT Seek(const int64_t* position) override;
    [[nodiscard]] HRESULT GetPosition(int64_t* position) override;
    BOOL IsMedia() override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    [[nodiscard]] HRESULT AddInfoPage(CPanelStackWnd* host) override;

    int32_t GetStep() const { return m_step; }
    int32_t FrameCount() const { return m_frames != nullptr ? m_cursor.frameCount : 0; }

protected:
    ~CAniViewer() override;
    int32_t LengthUnits() override { return m_cursor.stepCount; }

private:
    CRasterImage* FrameOfIndex(int32_t index);
    void FreeFrames();
    AniCursor m_cursor = {};
    std::unique_ptr<CDibImage> m_frames;
    int32_t m_step = -1;
};

// The delay of a frame: a GIF's hundredths of a second (0 plays at 100 ms) and an animated
// cursor's jiffies (outside 1-500 ms plays at 80 ms).
UINT GifFrameDelay(uint16_t hundredths);
UINT AniStepDelay(uint32_t jiffies);
