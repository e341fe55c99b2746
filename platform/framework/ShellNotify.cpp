/*
 * Keeps a map of tray icons keyed by owner window and id, and turns Qt's activation signals into
 * mouse messages posted to the owner. Shell_NotifyIcon adds, changes and removes the entries, and
 * Apply copies the flagged fields of the record for both adding and changing. An entry ends with
 * NIM_DELETE or with the destruction of its owner's widget. The map has no lock, so calls must
 * stay on the user-interface thread.
 */
#include "platform/framework/ShellNotify.h"

#include "platform/framework/GdiPrivate.h"
#include "platform/framework/WindowSystem.h"
#include "platform/framework/WindowWidgets.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

struct NotifyIcon {
    std::unique_ptr<QSystemTrayIcon> icon;
    UINT callbackMessage = 0;
};

typedef std::pair<HWND, UINT> IconKey;

// The icons of the user-interface thread, by owner window and id.
std::map<IconKey, NotifyIcon>& TrayIcons() {
    static std::map<IconKey, NotifyIcon> icons;
    return icons;
}

// Zero stands for an activation without a mouse message; the caller then posts nothing.
UINT MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
        return WM_MBUTTONDOWN;
    default:
        return 0;
    }
}

// A field without its flag keeps its value, so NIM_MODIFY with NIF_TIP alone leaves the picture
// and the callback message as they were.
void Apply(const NOTIFYICONDATA& data, QSystemTrayIcon* icon, NotifyIcon* entry) {
    if ((data.uFlags & NIF_MESSAGE) != 0)
        entry->callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_ICON) != 0)
        icon->setIcon(data.hIcon != nullptr ? QIcon(QPixmap::fromImage(data.hIcon->image))
                                            : QIcon());
    if ((data.uFlags & NIF_TIP) != 0) {
        // The scan stops at 63 bytes even without a NUL: a tip that fills all 64 bytes gives a
        // length of 63.
        size_t length = 0;
        while (length < sizeof data.szTip - 1 && data.szTip[length] != '\0')
            ++length;
        icon->setToolTip(QString::fromUtf8(data.szTip, static_cast<qsizetype>(length)));
    }
}

} // namespace

BOOL IsNotifyAreaAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable() ? TRUE : FALSE;
}

BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data) {
    if (data == nullptr || data->cbSize < NOTIFYICONDATAA_V1_SIZE)
        return FALSE;
    QWidget* owner = WidgetFromWindow(data->hWnd);
    if (owner == nullptr)
        return FALSE;
    const IconKey key{data->hWnd, data->uID};
    auto found = TrayIcons().find(key);
    switch (message) {
    case NIM_ADD: {
        if (found != TrayIcons().end() || !QSystemTrayIcon::isSystemTrayAvailable())
            return FALSE;
        NotifyIcon& entry = TrayIcons()[key];
        entry.icon = std::make_unique<QSystemTrayIcon>();
        QSystemTrayIcon* icon = entry.icon.get();
        Apply(*data, icon, &entry);
        const HWND window = data->hWnd;
        const UINT id = data->uID;
        // The handler captures the key and looks the entry up at each activation, so a callback
        // message changed by NIM_MODIFY applies from the next click.
        QObject::connect(
            icon, &QSystemTrayIcon::activated, [key](QSystemTrayIcon::ActivationReason reason) {
                auto it = TrayIcons().find(key);
                const UINT mouse = MouseMessageOf(reason);
                // Posted: the owner may run a menu, and the icon must not be
                // deleted inside its own signal.
                if (it != TrayIcons().end() && mouse != 0 && it->second.callbackMessage != 0)
                    PostMessage(key.first, it->second.callbackMessage, key.second,
                                static_cast<LPARAM>(mouse));
            });
        // The icon goes with its window, as the system drops the icons of a window that is gone.
        QObject::connect(owner, &QObject::destroyed, icon, [window, id] {
            // The connection has the icon as its context, so it ends when NIM_DELETE destroys the
            // icon, and a later icon with the same key gets its own.
            TrayIcons().erase(IconKey{window, id});
        });
        icon->show();
        return TRUE;
    }
    case NIM_MODIFY:
        if (found == TrayIcons().end())
            return FALSE;
        Apply(*data, found->second.icon.get(), &found->second);
        return TRUE;
    case NIM_DELETE:
        if (found == TrayIcons().end())
            return FALSE;
        found->second.icon->hide();
        // Erasing the entry also deletes the QSystemTrayIcon, which the entry owns.
        TrayIcons().erase(found);
        return TRUE;
    default:
        return FALSE;
    }
}
