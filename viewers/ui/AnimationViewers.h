// The two viewers that play an animation frame by frame on their picture window's frame timer:
// GIF files through the GIF reader, composing each frame on the logical screen off the
// interface thread, and animated cursors, whose frames are decoded once and shown in the order
// of their steps.
#pragma once

#include "core/DibImage.h"
#include "core/ImagePtr.h"
#include "formats/gif/GifCodec.h"
#include "formats/ico/AniCursor.h"
#include "platform/framework/TaskService.h"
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

// A GIF's frames are made off the interface thread, one at a time: composed on the logical
// screen and fitted to the canvas's box by a task, each while the one before is on show, so
// that a large screen never holds the window. The canvas's UM_PICTURE_DECODED brings each.
class CGifViewer : public CAnimationViewer {
public:
    explicit CGifViewer(std::unique_ptr<CByteStream> stream);
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT Close() override;
    [[nodiscard]] HRESULT Play() override;
    [[nodiscard]] HRESULT Redraw() override;
    // Shows the next frame: at once when it is made already, else as soon as it is.
    [[nodiscard]] HRESULT NextPage() override;
    // Shows the frame asked for once it is made, the screen as the frames before it left it.
    [[nodiscard]] HRESULT Seek(const int64_t* position) override;
    [[nodiscard]] HRESULT GetPosition(int64_t* position) override;
    BOOL IsMedia() override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    [[nodiscard]] HRESULT AddInfoPage(CPanelStackWnd* host) override;
    // The canvas's UM_PICTURE_DECODED: the frame of number `made` is made (code 0) or could not
    // be; a number not the viewer's own is ignored.
    void OnFrameMade(uint32_t code, LPARAM made);

    int32_t GetFrameCount() const { return m_frameCount; }
    // The frame on show, -1 before the first.
    int32_t GetCurrentFrame() const { return m_currentFrame; }
    // Whether a frame is being made.
    bool IsMakingFrame() const { return m_making >= 0; }
    // The size the frame on show is held at (0 x 0 before the first): fitted to the canvas.
    SIZE GetFrameHeldSize() const;
    // The logical screen as the frame on show left it; only while no frame is being made.
    CDibImage* GetFrameBuffer();

protected:
    ~CGifViewer() override;
    int32_t LengthUnits() override { return m_frameCount; }

private:
    struct FrameJob;
    // Starts the task on frame `index`, the reader moved to that frame first when `rewind`.
    void StartFrame(int32_t index, bool rewind);
    // The next frame in the play's order, and whether the reader must go back for it.
    void NextInOrder(int32_t* index, bool* rewind) const;
    // Shows the frame made ahead and goes on as the play asks: the frame timer, the next frame
    // made ahead, the end of the frames.
    void ShowMadeFrame();
    // Outside a show, and outside a play whose next frames come larger anyway: the frame on show
    // made again when the canvas now shows it larger than it was made, the smaller one shown
    // meanwhile.
    void MakeAgainIfShownLarger();

    std::shared_ptr<FrameJob> m_job;
    std::unique_ptr<CTask> m_task;
    ImagePtr m_shown;         // the frame on show, fitted to the canvas's box
    ImagePtr m_made;          // a frame made ahead of its showing
    int32_t m_madeFrame = -1; // its index
    UINT m_madeDelay = 0;     // and its delay
    int32_t m_making = -1;    // the frame the task makes, -1 when it makes none
    LPARAM m_makeNumber = 0;  // the number of its UM_PICTURE_DECODED
    bool m_showWhenMade = false;
    bool m_playOnShow = false; // the frame shown goes on with the play (not a seek)
    bool m_madeAgain = false;  // the frame on show, made again at a larger size
    BOOL m_arrivalTransition = FALSE;
    int32_t m_seekTo = -1; // a seek waiting for the frame under way to stop
    bool m_rewind = false; // the reader stands inside a frame it was stopped in
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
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
