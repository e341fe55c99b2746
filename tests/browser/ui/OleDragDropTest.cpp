// Drag and drop over Qt's: a window's drop target takes its widget's drag events, with the keys
// and effects of Qt's events mapped to the drop target's, and another program's file list read
// strictly on the way.
#include "platform/framework/OleDragDrop.h"
#include "browser/ui/FolderDropTarget.h"
#include "platform/framework/OleDragDropQt.h"
#include "platform/win32/WinOleMime.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <memory>
#include <string>

namespace {
namespace ole_drag_drop_test {

TEST(DragMappingTest, QtKeysAndActionsBecomeKeyStatesAndEffects) {
    struct KeyCase {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        DWORD keyState;
    };
    const KeyCase keys[] = {
        {Qt::LeftButton, Qt::NoModifier, MK_LBUTTON},
        {Qt::RightButton, Qt::ShiftModifier, MK_RBUTTON | MK_SHIFT},
        {Qt::MiddleButton, Qt::ControlModifier, 0x10 | MK_CONTROL},
        {Qt::NoButton, Qt::AltModifier | Qt::ControlModifier, MK_ALT | MK_CONTROL},
        {Qt::LeftButton | Qt::RightButton, Qt::KeypadModifier, MK_LBUTTON | MK_RBUTTON},
    };
    for (const KeyCase& key : keys)
        EXPECT_EQ(KeyStateFromQt(key.buttons, key.modifiers), key.keyState) << key.keyState;

    struct EffectCase {
        DWORD effect;
        Qt::DropActions actions;
        Qt::DropAction chosen;
    };
    const EffectCase effects[] = {
        {DROPEFFECT_NONE, Qt::IgnoreAction, Qt::IgnoreAction},
        {DROPEFFECT_COPY, Qt::CopyAction, Qt::CopyAction},
        {DROPEFFECT_COPY | DROPEFFECT_MOVE, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction},
        {DROPEFFECT_COPY | DROPEFFECT_LINK, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction},
        {DROPEFFECT_LINK, Qt::LinkAction, Qt::LinkAction},
    };
    for (const EffectCase& c : effects) {
        EXPECT_EQ(QtActionsFromEffects(c.effect), c.actions) << c.effect;
        EXPECT_EQ(EffectsFromQt(c.actions), c.effect);
        EXPECT_EQ(QtActionFromEffect(c.effect | DROPEFFECT_SCROLL), c.chosen) << c.effect;
    }
}

class DropEventTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        EnsureFrameworkTestApp();
        m_harness = std::make_unique<ListHarness>();
        m_widget = WidgetFromWindow(m_harness->list);
        ASSERT_NE(m_widget, nullptr);
    }
    void TearDown() override {
        RevokeDragDrop(m_harness->list);
        m_harness.reset();
        FrameworkTest::TearDown();
    }
    // Another program's drag of a URI list over the widget: enter, a move and (with drop) the
    // drop, with the modifiers held; the drop action of the last event, IgnoreAction when it
    // was refused.
    Qt::DropAction Drag(const std::string& uriList, Qt::KeyboardModifiers modifiers, bool drop) {
        QMimeData mime;
        mime.setData(MIME_URI_LIST, QByteArray::fromStdString(uriList));
        QPointF point(20, 10);
        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(point.toPoint(), offered, &mime, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(m_widget, &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(point.toPoint(), offered, &mime, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(m_widget, &move);
        if (!drop) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(m_widget, &leave);
            return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        }
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(m_widget, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent dropEvent(point, offered, &mime, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(m_widget, &dropEvent);
        return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
    }

    std::unique_ptr<ListHarness> m_harness;
    QWidget* m_widget = nullptr;
};

TEST_F(DropEventTest, AWindowsDropTargetTakesItsDragEvents) {
    std::string source = MakeTestFolder();
    std::string target = MakeTestFolder();
    MakeFile(source + "/copied.jpg", "copied");
    MakeFile(source + "/moved.jpg", "moved");
    CFolderDropTarget* folder =
        CFolderDropTarget::Create(target.c_str(), nullptr, nullptr, nullptr, FALSE);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(RegisterDragDrop(m_harness->list, folder), S_OK);
    EXPECT_EQ(RegisterDragDrop(m_harness->list, folder), DRAGDROP_E_ALREADYREGISTERED);
    folder->Release(); // the registration holds it
    EXPECT_TRUE(m_widget->acceptDrops());

    std::string copied = FileUriFromPath((source + "/copied.jpg").c_str()) + "\r\n";
    std::string moved = FileUriFromPath((source + "/moved.jpg").c_str()) + "\r\n";
    // Ctrl copies, no key moves: the keys reach the target as its key state.
    EXPECT_EQ(Drag(copied, Qt::ControlModifier, false), Qt::CopyAction);
    EXPECT_EQ(Drag(moved, Qt::NoModifier, false), Qt::MoveAction);
    EXPECT_EQ(Drag(copied, Qt::ControlModifier | Qt::AltModifier, false), Qt::IgnoreAction);
    EXPECT_EQ(StatListing(target), "") << "a drag that left dropped nothing";

    // Two drops one after the other on the one registered target: a drop ends its drag.
    EXPECT_EQ(Drag(copied, Qt::ControlModifier, true), Qt::CopyAction);
    EXPECT_EQ(Drag(moved, Qt::NoModifier, true), Qt::MoveAction);
    EXPECT_EQ(FileText(target + "/copied.jpg"), "copied");
    EXPECT_EQ(FileText(source + "/copied.jpg"), "copied");
    EXPECT_EQ(FileText(target + "/moved.jpg"), "moved");
    EXPECT_FALSE(Exists(source + "/moved.jpg"));

    // Entries of another host or with ".." are dropped from the list before the target sees it.
    MakeFile(source + "/kept.jpg", "kept");
    std::string hostile = "file://elsewhere" + source + "/kept.jpg\r\nfile://" + target + "/../" +
                          source.substr(1) + "/kept.jpg\r\n";
    EXPECT_EQ(Drag(hostile, Qt::ControlModifier, true), Qt::IgnoreAction);
    EXPECT_FALSE(Exists(target + "/kept.jpg"));

    EXPECT_EQ(RevokeDragDrop(m_harness->list), S_OK);
    EXPECT_EQ(RevokeDragDrop(m_harness->list), DRAGDROP_E_NOTREGISTERED);
    EXPECT_FALSE(m_widget->acceptDrops());
}

} // namespace ole_drag_drop_test
} // namespace
