// The system's metrics and parameters from the screen, the style and Qt's fonts, and the
// dialog units.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/win32/WinError.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstddef>
#include <cstring>

// Answers Win32-style queries for sizes, fonts and the work area from Qt's current state, with
// fixed numbers where Qt is not asked. SystemParametersInfo hands the non-client query to
// GetNonClientMetrics, which gathers the style's pixel metrics and the fonts of the matching
// widget classes, each turned into a LOGFONT by LogFontOf; the work area it answers itself.
// GetSystemMetrics gives single values by index, and the last two functions rest on the two dialog
// base units. Nothing is cached, so a change of style or screen shows in the next call.
LOGFONT LogFontOf(const QFont& font) {
    LOGFONT log = {};
    int pixels = font.pixelSize();
    // A font set in points reports a pixel size of -1, so the size is worked out from the screen:
    // 9 points at 96 dpi give 9 * 96 / 72 + 0.5 = 12.5, cut to 12.
    if (pixels <= 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
        pixels = static_cast<int>(font.pointSizeF() * dpi / 72.0 + 0.5);
    }
    // A negative lfHeight means the height of the characters, not of the cell. The minimum of 1
    // keeps it from 0, which Win32 reads as "default height".
    log.lfHeight = -std::max(pixels, 1);
    log.lfWeight = std::clamp(static_cast<int>(font.weight()), 100, 900);
    log.lfItalic = font.italic() ? 1 : 0;
    log.lfUnderline = font.underline() ? 1 : 0;
    log.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const QByteArray family = font.family().toUtf8();
    const size_t length = std::min<size_t>(family.size(), sizeof log.lfFaceName - 1);
    std::memcpy(log.lfFaceName, family.constData(), length);
    log.lfFaceName[length] = '\0';
    return log;
}

namespace {

// The metrics from the style and the fonts Qt gives the matching widgets.
BOOL GetNonClientMetrics(UINT size, NONCLIENTMETRICS* metrics) {
    // Two structure sizes are accepted, with and without the trailing iPaddedBorderWidth. A size
    // of 0 leaves the check to cbSize alone.
    constexpr UINT kWithoutPadding = offsetof(NONCLIENTMETRICS, iPaddedBorderWidth);
    if (metrics == nullptr || QApplication::instance() == nullptr ||
        (metrics->cbSize != sizeof(NONCLIENTMETRICS) && metrics->cbSize != kWithoutPadding) ||
        (size != 0 && size != metrics->cbSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NONCLIENTMETRICS answer = {};
    answer.cbSize = metrics->cbSize;
    QStyle* style = QApplication::style();
    const int scroll = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int caption = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight), 1);
    const int menu = QFontMetrics(QApplication::font("QMenu")).height() + 4;
    answer.iBorderWidth = 1;
    answer.iScrollWidth = scroll;
    answer.iScrollHeight = scroll;
    answer.iCaptionWidth = caption;
    answer.iCaptionHeight = caption;
    QFont captionFont = QApplication::font("QMdiSubWindowTitleBar");
    captionFont.setBold(true);
    answer.lfCaptionFont = LogFontOf(captionFont);
    answer.iSmCaptionWidth = caption;
    answer.iSmCaptionHeight = caption;
    answer.lfSmCaptionFont = LogFontOf(captionFont);
    answer.iMenuWidth = menu;
    answer.iMenuHeight = menu;
    answer.lfMenuFont = LogFontOf(QApplication::font("QMenu"));
    answer.lfStatusFont = LogFontOf(QApplication::font("QStatusBar"));
    answer.lfMessageFont = LogFontOf(QApplication::font("QMessageBox"));
    // Only the bytes the caller declared are written, so a caller with the shorter structure gets
    // nothing past its end. cbSize was set in the answer beforehand because this copy overwrites
    // it.
    std::memcpy(metrics, &answer, answer.cbSize);
    return TRUE;
}

} // namespace

BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT) {
    if (action == SPI_GETNONCLIENTMETRICS)
        return GetNonClientMetrics(uiParam, static_cast<NONCLIENTMETRICS*>(pvParam));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (action != SPI_GETWORKAREA || pvParam == nullptr || screen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // RECT's right and bottom lie one past the area, while QRect::right() is the last pixel
    // inside. Hence the sums: left 0 and width 1920 give 1920, not 1919.
    QRect area = screen->availableGeometry();
    *static_cast<RECT*>(pvParam) =
        RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return 0;
        return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        // The style can be asked only once the application object exists; until then 16 stands in.
        return QApplication::instance() != nullptr
                   ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                   : 16;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 75;
    case SM_MOUSEWHEELPRESENT:
        return 1;
    }
    // An index not listed above gives 0 and sets no error.
    return 0;
}

BOOL MapDialogRect(HWND, RECT* rect) {
    if (rect == nullptr)
        return FALSE;
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height, so a left of 4 becomes exactly DIALOG_BASE_UNIT_X. MulDiv rounds to the nearest
    // pixel.
    rect->left = MulDiv(rect->left, DIALOG_BASE_UNIT_X, 4);
    rect->right = MulDiv(rect->right, DIALOG_BASE_UNIT_X, 4);
    rect->top = MulDiv(rect->top, DIALOG_BASE_UNIT_Y, 8);
    rect->bottom = MulDiv(rect->bottom, DIALOG_BASE_UNIT_Y, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    return static_cast<LONG>(MAKELONG(DIALOG_BASE_UNIT_X, DIALOG_BASE_UNIT_Y));
}
