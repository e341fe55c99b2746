/*
 * Sets up a memory DC and bitmap in the constructor and, in the destructor, copies the clip
 * rectangle to the target before taking that setup down. m_active is set only once both GDI
 * objects exist, so a failed setup leaves nothing to copy back.
 */
#include "platform/framework/OffscreenDc.h"

COffscreenDC::COffscreenDC(CDC* target, int width, int height, const RECT* clip)
    : m_target(target) {
    if (clip != nullptr && !IsRectEmpty(clip))
        m_clip = *clip;
    else if (target != nullptr)
        target->GetClipBox(&m_clip);
    if (target == nullptr)
        return;
    HDC memory = ::CreateCompatibleDC(target->m_hDC);
    m_bitmap = ::CreateCompatibleBitmap(target->m_hDC, width, height);
    if (memory == nullptr || m_bitmap == nullptr) {
        if (memory != nullptr)
            ::DeleteDC(memory);
        return;
    }
    Attach(memory);
    m_oldBitmap = ::SelectObject(m_hDC, m_bitmap);
    IntersectClipRect(m_hDC, m_clip.left, m_clip.top, m_clip.right, m_clip.bottom);
    m_active = 1;
}

COffscreenDC::~COffscreenDC() {
    if (m_active && m_target != nullptr)
        ::BitBlt(m_target->m_hDC, m_clip.left, m_clip.top, m_clip.right - m_clip.left,
                 m_clip.bottom - m_clip.top, m_hDC, m_clip.left, m_clip.top, SRCCOPY);
    if (m_hDC != nullptr) {
        if (m_oldBitmap != nullptr)
            ::SelectObject(m_hDC, m_oldBitmap);
        ::DeleteDC(Detach());
    }
    // Freed last, since GDI does not delete a bitmap still selected into a DC.
    if (m_bitmap != nullptr)
        ::DeleteObject(m_bitmap);
}
