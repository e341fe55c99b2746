#include "platform/framework/FontDialog.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WindowSystemPrivate.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_DYNAMIC(CFontDialog, CWnd)

namespace {

double ScreenDotsPerInch() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

// A logical font as Qt's: a negative height is the character height in pixels, a positive one
// the cell height, taken as the character height too (near enough for a starting choice).
QFont QtFontOf(const LOGFONT& log) {
    char face[sizeof log.lfFaceName + 1] = {};
    std::memcpy(face, log.lfFaceName, sizeof log.lfFaceName);
    QFont font(ToQString(face));
    // Qt's dialog lists sizes in points, so the height goes over as points of the screen.
    const LONG height = log.lfHeight < 0 ? -log.lfHeight : log.lfHeight;
    if (height > 0)
        font.setPointSizeF(std::min<LONG>(height, 4096) * 72.0 / ScreenDotsPerInch());
    font.setWeight(static_cast<QFont::Weight>(
        std::clamp<int>(log.lfWeight == 0 ? 400 : static_cast<int>(log.lfWeight), 100, 900)));
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    // Qt's dialog picks its style row by name, and without one may take any of the family's
    // (an oblique for a plain face): the family's style of this weight and slant is named.
    const QString family = font.family();
    for (const QString& style : QFontDatabase::styles(family)) {
        // (QFontDatabase::italic counts an oblique as upright; the style's font does not.)
        const QFont styled = QFontDatabase::font(family, style, 12);
        if (styled.italic() == font.italic() && styled.weight() == font.weight()) {
            font.setStyleName(style);
            break;
        }
    }
    return font;
}

} // namespace

CFontDialog::CFontDialog(const LOGFONT* initial, DWORD flags, HDC printer, CWnd* parent) {
    m_cf.lStructSize = sizeof m_cf;
    m_cf.hwndOwner = parent != nullptr ? parent->m_hWnd : nullptr;
    m_cf.hDC = printer;
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = flags;
    if (initial != nullptr) {
        m_lf = *initial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

INT_PTR CFontDialog::DoModal() {
    QFontDialog widget(WidgetFromWindow(m_cf.hwndOwner));
    widget.setOption(QFontDialog::DontUseNativeDialog, true);
    if ((m_cf.Flags & CF_INITTOLOGFONTSTRUCT) != 0)
        widget.setCurrentFont(QtFontOf(m_lf));
    m_widget = &widget;
    ModalRun run;
    run.kind = MODAL_FONT_DIALOG;
    run.window = this;
    const int result = RunQtDialogModal(&widget, run);
    if (result == IDOK) {
        QFont chosen = widget.currentFont();
        // Qt's dialog always offers underline and strike-out; without effects they are dropped.
        if ((m_cf.Flags & CF_EFFECTS) == 0) {
            chosen.setUnderline(false);
            chosen.setStrikeOut(false);
        }
        m_lf = LogFontOf(chosen);
        const double points = chosen.pointSizeF() > 0 ? chosen.pointSizeF()
                                                      : -m_lf.lfHeight * 72.0 / ScreenDotsPerInch();
        m_cf.iPointSize = static_cast<INT>(std::lround(points * 10));
        if (m_cf.lpLogFont != nullptr && m_cf.lpLogFont != &m_lf)
            *m_cf.lpLogFont = m_lf;
    }
    m_widget = nullptr;
    return result;
}

void CFontDialog::GetCurrentFont(LOGFONT* font) const {
    if (font != nullptr)
        *font = m_lf;
}

std::string CFontDialog::GetFaceName() const {
    return std::string(m_lf.lfFaceName, strnlen(m_lf.lfFaceName, sizeof m_lf.lfFaceName));
}

void CFontDialog::SetCurrentFont(const LOGFONT& font) {
    if (m_widget != nullptr)
        m_widget->setCurrentFont(QtFontOf(font));
}

void CFontDialog::PressOK() {
    if (m_widget != nullptr)
        m_widget->accept();
}

void CFontDialog::PressCancel() {
    if (m_widget != nullptr)
        m_widget->reject();
}
