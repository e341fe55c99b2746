// The answers of a viewer that does not implement an operation.
#include "viewers/ui/ContentViewer.h"

#include <cstring>

// Supplies the fallback for every operation but SetRect and Attach, which a concrete viewer must
// define itself. Most fallbacks just return E_NOTIMPL, and those with output parameters such as
// GetLength leave them untouched, so check the result before reading them. Play and GetStateFlags
// both read m_stateFlags, which starts at 0 and is left to derived viewers to change.
HRESULT CContentViewer::QueryInterface(const void*, void** out) {
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}

// The counted base is inherited privately, so hosts reach the count through this pair.
ULONG CContentViewer::AddRef() {
    return CComRefCounted::AddRef();
}

ULONG CContentViewer::Release() {
    return CComRefCounted::Release();
}

HRESULT CContentViewer::SetCanvas(CViewWnd*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::SetBackgroundColor(COLORREF) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Close() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Play() {
    // Starts nothing: with flags 0x1 it gives S_OK, with 0 it gives E_FAIL.
    return (m_stateFlags & VIEWER_OPENED) ? S_OK : E_FAIL;
}
HRESULT CContentViewer::Redraw() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Pause() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Stop() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::NextPage() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::PreviousPage() {
    return E_NOTIMPL;
}
HRESULT CContentViewer::GetLength(int64_t*, BOOL*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Reserved1(void*, void*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Reserved2(void*, void*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::Seek(const int64_t*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::GetPosition(int64_t*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::ExchangeRepeat(BOOL*) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::HasAudio(BOOL* hasAudio) {
    if (hasAudio != nullptr)
        *hasAudio = FALSE;
    return S_OK;
}
HRESULT CContentViewer::SetVolume(long) {
    return E_NOTIMPL;
}
HRESULT CContentViewer::GetVolume(long*) {
    return E_NOTIMPL;
}
BOOL CContentViewer::IsMedia() {
    return FALSE;
}
uint32_t CContentViewer::GetStateFlags() {
    return m_stateFlags;
}
HRESULT CContentViewer::GetInfoText(char* buffer, int size) {
    // Cleared even though no text follows, so a caller that ignores E_NOTIMPL reads an empty
    // string.
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    return FAILED(cleared) ? cleared : E_NOTIMPL;
}
HRESULT CContentViewer::AddInfoPage(CPanelStackWnd*) {
    return E_NOTIMPL;
}
const char* CContentViewer::GetFilePath() {
    return nullptr;
}

HRESULT CContentViewer::ClearInfoBuffer(char* buffer, int size) {
    // Must precede the cast below, which would turn a size of -1 into a huge size_t.
    if (buffer == nullptr || size < 1)
        return E_INVALIDARG;
    std::memset(buffer, 0, static_cast<size_t>(size));
    return S_OK;
}
