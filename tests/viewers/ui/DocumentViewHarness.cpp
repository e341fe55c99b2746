/*
 * Builds and tears down the fixture that the document windows' tests derive from, and drives their
 * windows by sending messages directly, so a key or wheel turn is handled before the call returns.
 * SetUp measures the font once, so tests can turn columns and rows into pixels. Grab and
 * AllOneColour work as a pair.
 */
#include "tests/viewers/ui/DocumentViewHarness.h"

#include "tests/support/WidgetAccess.h"

#include <QWidget>

#include <cstring>

void DocumentViewTest::SetUp() {
    FrameworkTest::SetUp();
    ASSERT_TRUE(
        host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr));
    LOGFONT font = {};
    // A negative height asks for the characters' own height, without internal leading.
    font.lfHeight = -13;
    font.lfWeight = FW_NORMAL;
    std::strcpy(font.lfFaceName, "DejaVu Sans Mono");
    mono = CreateFontIndirect(&font);
    ASSERT_NE(mono, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, mono);
    SIZE size = {0, 0};
    GetTextExtentPoint32(dc, "0", 1, &size);
    DeleteDC(dc);
    characterWidth = size.cx;
    lineHeight = size.cy;
}

void DocumentViewTest::TearDown() {
    host.DestroyWindow();
    DeleteObject(mono);
    FrameworkTest::TearDown();
}

QImage DocumentViewTest::Grab(const CWnd& window) {
    QWidget* widget = WidgetFromWindow(window.m_hWnd);
    return widget != nullptr ? widget->grab().toImage().convertToFormat(QImage::Format_RGB32)
                             : QImage();
}

bool DocumentViewTest::AllOneColour(const QImage& image, const QRect& area, QRgb colour) {
    // Both ends are inclusive, alpha is ignored, and an empty rectangle counts as one colour.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                return false;
    return true;
}

void DocumentViewTest::PressKey(CWnd& window, UINT key) {
    window.SendMessage(WM_KEYDOWN, key, 1);
}

void DocumentViewTest::TurnWheel(CWnd& window, short delta, UINT flags) {
    window.SendMessage(WM_MOUSEWHEEL,
                       MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(delta)), 0);
}
