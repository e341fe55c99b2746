// The memory device context of flicker-free painting: drawn into with the target's
// coordinates, copied back to the target in one blit when it goes.
#pragma once

#include "platform/framework/Dc.h"

class COffscreenDC : public CDC {
public:
    // clip: the part of the target that is drawn and copied back; the target's clip box when
    // null or empty. width and height must cover it (normally the client size).
    COffscreenDC(CDC* target, int width, int height, const RECT* clip);
    ~COffscreenDC() override;
    // Whether the memory DC is ready; an inactive one draws nothing and copies nothing back.
    bool IsActive() const { return m_active != 0; }

    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    int m_active = 0;
    CDC* m_target = nullptr;
    RECT m_clip = {};
};
