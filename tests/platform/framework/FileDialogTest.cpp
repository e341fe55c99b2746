// The file dialog as the user types into it: its name box and the Enter key.
#include "platform/framework/CommonDialogs.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace file_dialog_test {

namespace fs = std::filesystem;

class FileDialogTest : public FrameworkTest {};

void TypeIntoNameBox(const std::string& text) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no file dialog runs";
    auto* box = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(box, nullptr);
    box->setFocus();
    for (const char c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar::fromLatin1(c)));
        QApplication::sendEvent(box, &press);
    }
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    }
}

// A folder's path typed and Enter goes into that folder, for opening and for saving (where the
// default extension must not make the folder's name a file's); the file's name then ends the run.
TEST_F(FileDialogTest, AFolderTypedWithEnterGoesIntoIt) {
    const fs::path folder = UniqueTestPath("-typed folder");
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "a.png") << "x";
    for (const BOOL open : {TRUE, FALSE}) {
        CFileDialog dialog(open, "png", nullptr, open ? OFN_FILEMUSTEXIST : OFN_PATHMUSTEXIST,
                           "Pictures|*.png|");
        Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
            auto* files = static_cast<CFileDialog*>(run.window);
            TypeIntoNameBox((folder / "inner").string());
            EXPECT_EQ(files->GetFolder(), (folder / "inner").string()) << "open " << open;
            EXPECT_EQ(files->GetFileNameBoxText(), "") << "open " << open;
            TypeIntoNameBox("a.png");
        });
        EXPECT_EQ(dialog.DoModal(), IDOK) << "open " << open;
        EXPECT_EQ(dialog.GetPathName(), (folder / "inner" / "a.png").string()) << "open " << open;
    }
}

// The detail columns show a folder's sizes, type names and dates whole on the dialog's first
// show ("84.0 KiB", not "84....KiB"), and the name takes the room they leave.
TEST_F(FileDialogTest, TheColumnsShowWhatTheFolderListsWhole) {
    const fs::path folder = UniqueTestPath("-columns");
    fs::create_directories(folder);
    ASSERT_TRUE(WriteWholeFile((folder / "photo.jpg").string(), std::string(86000, 'x')));
    ASSERT_TRUE(WriteWholeFile((folder / "drawing.png").string(), "x"));
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "All files|*.*|");
    const std::string start = folder.string();
    dialog.m_ofn.lpstrInitialDir = start.c_str();
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* widget = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(widget, nullptr);
        auto* view = widget->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        for (int i = 0; i < 500 && view->model()->rowCount(view->rootIndex()) < 2; ++i)
            PumpFor(10);
        ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 2);
        PumpFor(50);
        const QAbstractItemView* items = view;
        const QHeaderView* header = view->header();
        int width = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (column > 0) {
                EXPECT_GE(header->sectionSize(column), items->sizeHintForColumn(column))
                    << "column " << column << " cuts its texts";
            }
            width += header->sectionSize(column);
        }
        EXPECT_GE(width, view->viewport()->width()) << "the name leaves room unused";
        static_cast<CFileDialog*>(run.window)->PressCancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(Script().Done());
}

// A type whose line is far wider than the dialog drops a list as wide as the type box, not one
// that spans the screen; the box's width after the dialog is made wider still rules.
TEST_F(FileDialogTest, TheTypeListDropsAsWideAsItsBox) {
    std::string all = "All image files|";
    for (int i = 0; i < 120; ++i)
        all += "*.ext" + std::to_string(i) + ";";
    all += "|Pictures|*.png|";
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, all.c_str());
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* widget = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(widget, nullptr);
        auto* types = widget->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        for (const int grow : {0, 150}) {
            widget->resize(widget->width() + grow, widget->height());
            PumpFor(50);
            types->showPopup();
            PumpFor(50);
            const QWidget* list = types->view()->window();
            ASSERT_TRUE(list->isVisible());
            EXPECT_LE(std::abs(list->width() - types->width()), 4)
                << "list " << list->width() << ", box " << types->width() << ", grown " << grow;
            types->hidePopup();
            PumpFor(20);
        }
        static_cast<CFileDialog*>(run.window)->PressCancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(Script().Done());
}

} // namespace file_dialog_test
} // namespace
