// What the document windows' tests share: a top-level host window, a fixed-pitch font, and
// pictures of a window as it paints.
#pragma once

#include "platform/framework/Wnd.h"
#include "tests/support/FrameworkTestSupport.h"

#include <QImage>

#include <string>

class DocumentViewTest : public FrameworkTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A view's picture, as its window paints it now.
    static QImage Grab(const CWnd& window);
    // The rectangle's pixels all have the colour.
    static bool AllOneColour(const QImage& image, const QRect& area, QRgb colour);
    // Keys and the wheel, as the user gives them.
    static void PressKey(CWnd& window, UINT key);
    static void TurnWheel(CWnd& window, short delta, UINT flags = 0);

    CWnd host;
    HFONT mono = nullptr;   // DejaVu Sans Mono of 13 pixels
    int characterWidth = 0; // one character rounded to whole pixels
    int lineHeight = 0;
};
