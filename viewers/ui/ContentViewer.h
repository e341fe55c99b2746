// The interface through which the preview and the slide show drive whatever shows a file: a
// table of 28 operations in a fixed order, kept by every viewer, so that a host never needs to
// know which kind of viewer it holds. A viewer is reference-counted; the factory hands it out
// holding its first reference.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/win32/WinCom.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CPanelStackWnd;
class CViewWnd;
class CWnd;

// GetStateFlags.
constexpr uint32_t VIEWER_OPENED = 0x1;
constexpr uint32_t VIEWER_PLAYING = 0x2; // the frame timer runs
constexpr uint32_t VIEWER_PAUSED = 0x4;
constexpr uint32_t VIEWER_STOPPED = 0x8;
constexpr uint32_t VIEWER_CLOSED = 0x10; // decoded frames freed

// Control id of a viewer's own child window in its host.
constexpr int VIEWER_WINDOW_ID = 1001;

class CContentViewer : private CComRefCounted {
public:
    [[nodiscard]] virtual HRESULT QueryInterface(const void* interfaceId, void** out);
    virtual ULONG AddRef();
    virtual ULONG Release();
    [[nodiscard]] virtual HRESULT SetCanvas(CViewWnd* canvas);
    [[nodiscard]] virtual HRESULT SetRect(int x, int y, int width, int height) = 0;
    [[nodiscard]] virtual HRESULT SetBackgroundColor(COLORREF color);
    [[nodiscard]] virtual HRESULT Attach(CWnd* host) = 0;
    [[nodiscard]] virtual HRESULT Close();
    [[nodiscard]] virtual HRESULT Play();
    [[nodiscard]] virtual HRESULT Redraw();
    [[nodiscard]] virtual HRESULT Pause();
    [[nodiscard]] virtual HRESULT Stop();
    [[nodiscard]] virtual HRESULT NextPage();
    [[nodiscard]] virtual HRESULT PreviousPage();
    [[nodiscard]] virtual HRESULT GetLength(int64_t* length, BOOL* inSeconds);
    [[nodiscard]] virtual HRESULT Reserved1(void* first, void* second);
    [[nodiscard]] virtual HRESULT Reserved2(void* first, void* second);
    [[nodiscard]] virtual HRESULT Seek(const int64_t* position);
    [[nodiscard]] virtual HRESULT GetPosition(int64_t* position);
    [[nodiscard]] virtual HRESULT ExchangeRepeat(BOOL* repeat);
    [[nodiscard]] virtual HRESULT HasAudio(BOOL* hasAudio);
    [[nodiscard]] virtual HRESULT SetVolume(long volume);
    [[nodiscard]] virtual HRESULT GetVolume(long* volume);
    virtual BOOL IsMedia();
    virtual uint32_t GetStateFlags();
    [[nodiscard]] virtual HRESULT GetInfoText(char* buffer, int size);
    [[nodiscard]] virtual HRESULT AddInfoPage(CPanelStackWnd* host);
    virtual const char* GetFilePath();

protected:
    // No reference yet: the factory adds the first.
    CContentViewer() : CComRefCounted(0) {}
    // Only Release deletes a viewer.
    ~CContentViewer() override = default;

    // Clears the buffer first: E_INVALIDARG for a null buffer or a size below 1, else S_OK.
    [[nodiscard]] static HRESULT ClearInfoBuffer(char* buffer, int size);

    uint32_t m_stateFlags = 0;
};
