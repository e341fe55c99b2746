// The file dialog as the user types into it: its name box and the Enter key.
#include "platform/framework/CommonDialogs.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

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

} // namespace file_dialog_test
} // namespace
