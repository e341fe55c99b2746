// Esc as the cancel key of an operation: only a press made while the operation runs cancels it.
#include "platform/framework/Dialog.h"
#include "platform/framework/WinApp.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const ResDialogItem kItems[] = {
    {"Edit", "", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
};
const ResDialogTemplate kTemplate = {9101, WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 40, "Keys", kItems,
                                     1};

void PressEscape(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

using OperationKeysTest = FrameworkTest;

TEST_F(OperationKeysTest, AnEscHeldFromBeforeTheOperationDoesNotCancelIt) {
    CDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kTemplate));
    QWidget* widget = WidgetFromWindow(dialog.m_hWnd);
    ASSERT_NE(widget, nullptr);

    // Pressed before the operation, its release never seen (the window it closed took it).
    PressEscape(widget);
    AfxBeginOperation();
    EXPECT_FALSE(AfxTakeCancelKey()) << "a press from before the operation cancelled it";
    // A press during the operation cancels it, once.
    PressEscape(widget);
    EXPECT_TRUE(AfxTakeCancelKey());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    EXPECT_FALSE(AfxTakeCancelKey());
    AfxEndOperation();
    dialog.DestroyWindow();
}

} // namespace
