// Every dialog of the resource library, made from its template at the fixed dialog base units:
// no text of a check box, radio button, group box, push button or label runs past its control,
// and the lists whose texts the program fills in show their longest text whole. No two controls
// of a dialog answer to one letter.
#include "app/ui/ImageDialogs.h"
#include "browser/ui/SearchCriteriaDlgs.h"
#include "editing/ui/ExportIcon.h"
#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace dialog_text_fit_test {

class DialogTextFitTest : public FrameworkTest {};

// A control's text as shown: its mnemonic marks taken out, a doubled one kept as one.
QString ShownText(const char* text) {
    std::string shown;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '&' && at[1] != '\0')
            ++at;
        shown += *at;
    }
    return QString::fromUtf8(shown.c_str());
}

// Why a control's text does not fit, or empty.
std::string Overflow(QWidget* widget, const ResDialogItem& item) {
    const QString text = ShownText(item.text);
    if (text.isEmpty() || !widget->isVisibleTo(widget->window()))
        return {};
    const QFontMetrics metrics(widget->font());
    const int width = widget->width();
    int needed = 0;
    if (qobject_cast<QCheckBox*>(widget) != nullptr ||
        qobject_cast<QRadioButton*>(widget) != nullptr)
        needed = widget->sizeHint().width();
    else if (qobject_cast<QGroupBox*>(widget) != nullptr)
        needed = metrics.horizontalAdvance(text) + 16;
    else if (qobject_cast<QPushButton*>(widget) != nullptr)
        needed = metrics.horizontalAdvance(text) + 6;
    if (needed > 0)
        return needed > width ? "needs " + std::to_string(needed) + " of " + std::to_string(width) +
                                    " pixels wide"
                              : std::string();
    if (std::string(item.className) != "Static")
        return {};
    // A label breaks its lines between words, as the statics draw it.
    if (metrics.horizontalAdvance(text) <= width)
        return {};
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text);
    if (wrapped.width() > width || wrapped.height() > widget->height())
        return "needs " + std::to_string(wrapped.width()) + " x " +
               std::to_string(wrapped.height()) + " of " + std::to_string(width) + " x " +
               std::to_string(widget->height()) + " pixels (" +
               std::to_string(metrics.horizontalAdvance(text)) + " on one line)";
    return {};
}

TEST_F(DialogTextFitTest, EveryTemplatesTextsFitTheirControls) {
    // The one class of the program's own that a template names, registered as the program does.
    RegisterImagePreviewClass();
    const ResourceTable* table = GetResourceTable(GetResourceModule());
    ASSERT_NE(table, nullptr);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr));
    int checked = 0;
    for (uint32_t d = 0; d < table->dialogCount; ++d) {
        const ResDialogTemplate& form = table->dialogs[d];
        CDialog dialog(form.id);
        if (!dialog.Create(form.id, &host)) {
            ADD_FAILURE() << "template " << form.id << " makes no dialog";
            continue;
        }
        // No two controls (group boxes aside, which hold others) share pixels.
        std::vector<std::pair<QRect, std::string>> placed;
        for (HWND w = ::GetWindow(dialog.m_hWnd, GW_CHILD); w != nullptr;
             w = ::GetWindow(w, GW_HWNDNEXT)) {
            QWidget* widget = WidgetFromWindow(w);
            if (widget == nullptr || qobject_cast<QGroupBox*>(widget) != nullptr ||
                !widget->isVisibleTo(widget->window()))
                continue;
            char text[128] = "";
            ::GetWindowText(w, text, sizeof text);
            const std::string name = std::to_string(::GetDlgCtrlID(w)) + " \"" + text + "\"";
            // A drop-down list's template height holds its open list: the closed box is what
            // shows.
            QRect shown = widget->geometry();
            if (qobject_cast<QComboBox*>(widget) != nullptr)
                shown.setHeight(std::min(shown.height(), widget->sizeHint().height()));
            for (const auto& [rect, other] : placed)
                EXPECT_FALSE(rect.intersects(shown))
                    << "template " << form.id << ": " << name << " overlaps " << other;
            placed.emplace_back(shown, name);
        }
        // The children come in the template's order.
        HWND child = ::GetWindow(dialog.m_hWnd, GW_CHILD);
        for (uint16_t i = 0; i < form.itemCount && child != nullptr;
             ++i, child = ::GetWindow(child, GW_HWNDNEXT)) {
            QWidget* widget = WidgetFromWindow(child);
            ASSERT_NE(widget, nullptr);
            const std::string why = Overflow(widget, form.items[i]);
            EXPECT_TRUE(why.empty()) << "template " << form.id << ", \"" << form.items[i].text
                                     << "\" (control " << form.items[i].id << "): " << why;
            ++checked;
        }
        dialog.DestroyWindow();
    }
    EXPECT_GT(checked, 500);
    host.DestroyWindow();
}

// The letter after a text's '&' in lower case ("&&" is a plain ampersand), or 0.
char MnemonicLetter(const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at != '&' || at[1] == '\0')
            continue;
        if (at[1] != '&')
            return static_cast<char>(std::tolower(static_cast<unsigned char>(at[1])));
        ++at;
    }
    return 0;
}

// A letter that two controls of a dialog share only moves the focus between them, so none does:
// a property page's letters are also kept from the sheet's own "&Apply".
TEST_F(DialogTextFitTest, NoTwoControlsOfATemplateShareALetter) {
    const ResourceTable* table = GetResourceTable(GetResourceModule());
    ASSERT_NE(table, nullptr);
    for (uint32_t d = 0; d < table->dialogCount; ++d) {
        const ResDialogTemplate& form = table->dialogs[d];
        std::map<char, std::string> taken;
        if ((form.style & WS_CHILD) != 0 && (form.style & WS_CAPTION) == WS_CAPTION)
            taken['a'] = "the sheet's &Apply";
        for (uint16_t i = 0; i < form.itemCount; ++i) {
            const char letter = MnemonicLetter(form.items[i].text);
            if (letter == 0)
                continue;
            const auto [at, added] = taken.emplace(letter, form.items[i].text);
            EXPECT_TRUE(added) << "template " << form.id << ": \"" << form.items[i].text
                               << "\" and \"" << at->second << "\" share a letter";
        }
    }
}

// A dialog's frame without a sizing border: the user cannot size it (else the window manager hangs
// a sizing handle along its foot), while the program still can.
TEST_F(DialogTextFitTest, EveryDialogKeepsItsTemplatesSizeAgainstTheUser) {
    RegisterImagePreviewClass();
    const ResourceTable* table = GetResourceTable(GetResourceModule());
    ASSERT_NE(table, nullptr);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr));
    for (uint32_t d = 0; d < table->dialogCount; ++d) {
        const ResDialogTemplate& form = table->dialogs[d];
        if ((form.style & WS_CHILD) != 0 || (form.style & WS_CAPTION) != WS_CAPTION ||
            (form.style & WS_THICKFRAME) != 0)
            continue;
        CDialog dialog(form.id);
        ASSERT_TRUE(dialog.Create(form.id, &host)) << "template " << form.id;
        QWidget* widget = WidgetFromWindow(dialog.m_hWnd);
        RECT units = {0, 0, form.cx, form.cy};
        ::MapDialogRect(dialog.m_hWnd, &units);
        const QSize size(units.right, units.bottom);
        EXPECT_EQ(widget->size(), size) << "template " << form.id;
        EXPECT_EQ(widget->minimumSize(), size) << "template " << form.id << " can be sized";
        EXPECT_EQ(widget->maximumSize(), size) << "template " << form.id << " can be sized";
        ::SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, size.width() + 10, size.height() + 20,
                       SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(widget->size(), size + QSize(10, 20)) << "template " << form.id;
        EXPECT_EQ(widget->maximumSize(), size + QSize(10, 20)) << "template " << form.id;
        dialog.DestroyWindow();
    }
    host.DestroyWindow();
}

// The dialogs whose drop-down lists the program fills: each list is wide enough for its longest
// text with the list's arrow beside it.
TEST_F(DialogTextFitTest, FilledListsShowTheirLongestText) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDialog>()> make;
        UINT templateId;
    };
    SizeCriterion size = {};
    DateEntry date = {};
    const Case cases[] = {
        {"image size",
         [] {
             auto dialog = std::make_unique<CImageSizeDlg>();
             dialog->m_width = dialog->m_height = 100;
             return std::unique_ptr<CDialog>(std::move(dialog));
         },
         IDD_IMAGE_SIZE},
        {"search size", [&] { return std::make_unique<CFileSizeDlg>(&size, nullptr); },
         IDD_FILE_SIZE},
        {"search date",
         [&] { return std::make_unique<CFileDateDlg>(&date, IDS_SEARCH_MODIFIED_LABEL, nullptr); },
         IDD_FILE_DATE},
        {"icon export", [] { return std::make_unique<CExportIconPage>(); }, IDD_EXPORT_ICON},
    };
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDialog> dialog = c.make();
        ASSERT_TRUE(dialog->Create(c.templateId, &host));
        int lists = 0;
        for (HWND child = ::GetWindow(dialog->m_hWnd, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(child));
            if (combo == nullptr || combo->count() == 0)
                continue;
            ++lists;
            const QFontMetrics metrics(combo->font());
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            for (int i = 0; i < combo->count(); ++i) {
                const QString text = combo->itemText(i);
                const int needed =
                    combo->style()
                        ->sizeFromContents(QStyle::CT_ComboBox, &option,
                                           QSize(metrics.horizontalAdvance(text), metrics.height()),
                                           combo)
                        .width();
                EXPECT_LE(needed, combo->width())
                    << "\"" << text.toStdString() << "\" in list " << ::GetDlgCtrlID(child);
            }
        }
        EXPECT_GT(lists, 0);
        dialog->DestroyWindow();
    }
    host.DestroyWindow();
}

} // namespace dialog_text_fit_test
} // namespace
