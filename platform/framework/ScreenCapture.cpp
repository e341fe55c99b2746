/*
 * Reads the X display through Qt's own connection: pixels, the window tree, window outlines, the
 * active window and the cursor, and it draws a frame on the screen from four thin windows. The X
 * queries start from Connection(), and without a usable X11 connection they return an empty, null
 * or zero result. Points and rectangles are in root window coordinates. Other programs' windows
 * can vanish between two requests, so a missing reply is treated as an ordinary outcome.
 */
#include "platform/framework/ScreenCapture.h"

#include "platform/framework/GdiPrivate.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/framework/XConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace {

// XCB allocates replies with malloc and leaves them to the caller, so they must go back through
// free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Qt's own connection: the program reads what Qt's windows show, on the thread Qt runs on.
xcb_connection_t* Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return nullptr;
    // A connection that has failed stays failed, so it is treated like having none.
    xcb_connection_t* connection = x11->connection();
    return connection != nullptr && xcb_connection_has_error(connection) == 0 ? connection
                                                                              : nullptr;
}

xcb_window_t Root(xcb_connection_t* connection) {
    return QtXRoot(connection);
}

bool HasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom) {
    // Asks for zero bytes: the reply's type alone tells whether the property is there, whatever it
    // holds.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_ANY, 0, 0), nullptr));
    return reply != nullptr && reply->type != XCB_ATOM_NONE;
}

xcb_window_t WindowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // One 32-bit unit is requested. A property of another type, or an empty one, gives no window
    // rather than a read past the reply.
    if (reply == nullptr || reply->type != XCB_ATOM_WINDOW ||
        xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A window's children, bottom to top; empty when it is gone.
std::vector<xcb_window_t> Children(xcb_connection_t* connection, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (tree == nullptr)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children,
                                     children + xcb_query_tree_children_length(tree.get()));
}

// The root has no parent, so XCB_WINDOW_NONE means either the root or a window that is gone.
xcb_window_t ParentOf(xcb_connection_t* connection, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree != nullptr ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
}

// The screen's pixels are grabbed from the root through the primary screen.
QScreen* PrimaryScreen() {
    // Gives null on other platforms even though Qt has a screen there; IsScreenReadable reports
    // just this.
    return Connection() != nullptr ? QGuiApplication::primaryScreen() : nullptr;
}

} // namespace

// An empty size means the root could not be read; GrabScreenPixels then falls back to the primary
// screen's size.
QSize ScreenRootSize() {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return QSize();
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, Root(connection)), nullptr));
    return geometry != nullptr ? QSize(geometry->width, geometry->height) : QSize();
}

// The result is either null or exactly as large as the requested area, so callers can map its
// pixels straight back to the screen.
QImage GrabScreenPixels(const QRect& area) {
    QScreen* screen = PrimaryScreen();
    if (screen == nullptr || area.isEmpty())
        return QImage();
    // The screen is the whole root, all monitors, which the toolkit may not all know of: a
    // Xinerama layout shows it one monitor only.
    const QSize root = ScreenRootSize();
    // Only the part on the screen can be grabbed: an area at (-10, 0) of 100 by 50 leaves (0, 0)
    // of 90 by 50.
    const QRect part = area & QRect(QPoint(0, 0), root.isEmpty() ? screen->size() : root);
    if (part.isEmpty())
        return QImage();
    // Qt's grab of the root counts from the primary screen's origin.
    const QPoint origin = screen->geometry().topLeft();
    // With the primary screen at x = 1920, a part starting at 2000 is asked for at 80.
    QImage image = screen
                       ->grabWindow(0, part.x() - origin.x(), part.y() - origin.y(), part.width(),
                                    part.height())
                       .toImage();
    if (image.isNull())
        return image;
    if (image.size() != part.size()) // a scaled screen: back to device pixels
        image = image.scaled(part.size());
    if (part == area)
        return image.convertToFormat(QImage::Format_RGB32);
    // Where the area leaves the screen there is nothing to read: black.
    QImage whole(area.size(), QImage::Format_RGB32);
    whole.fill(Qt::black);
    QPainter painter(&whole);
    // The grabbed part goes back to its place within the area; for the area starting at -10 it is
    // drawn at x = 10.
    painter.drawImage(part.topLeft() - area.topLeft(), image);
    return whole;
}

BOOL IsScreenReadable() {
    return PrimaryScreen() != nullptr ? TRUE : FALSE;
}

// Returns the deepest window under the point, often a control inside a program's window;
// ScreenTopLevelWindow leads from there to the outer one.
XWINDOW ScreenWindowFromPoint(POINT point, const XWINDOW* ignore, int ignoreCount) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return 0;
    const xcb_window_t root = Root(connection);
    // The top-level window under the point, from the top of the stack down, skipping those to
    // ignore; then each step gives the mapped child holding the point, to the bottom of the tree.
    const std::vector<xcb_window_t> topLevels = Children(connection, root);
    xcb_window_t window = XCB_WINDOW_NONE;
    // Children come bottom to top, so the list is walked backwards and the first hit is the
    // uppermost window.
    for (auto it = topLevels.rbegin(); it != topLevels.rend() && window == XCB_WINDOW_NONE; ++it) {
        // A negative count is taken as an empty list.
        if (std::find(ignore, ignore + std::max(0, ignoreCount), *it) !=
            ignore + std::max(0, ignoreCount))
            continue;
        // Windows that are not viewable cannot be seen at the point, and input-only ones have no
        // pixels, so both would hide the window the user sees.
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, *it), nullptr));
        if (attributes == nullptr || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        RECT rect;
        // The right and bottom edges are outside: a window from 0 to 100 holds x = 99 but not 100.
        if (GetScreenWindowRect(*it, &rect) && point.x >= rect.left && point.x < rect.right &&
            point.y >= rect.top && point.y < rect.bottom)
            window = *it;
    }
    // The tree can change between requests, so the descent is bounded rather than trusted to end.
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        // Only the reply's child is used. The source stays the root at every step, so the point
        // needs no conversion from level to level.
        Reply<xcb_translate_coordinates_reply_t> step(xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, root, window, static_cast<int16_t>(point.x),
                                      static_cast<int16_t>(point.y)),
            nullptr));
        if (step == nullptr || step->child == XCB_WINDOW_NONE)
            break;
        window = step->child;
    }
    return window;
}

// Gives windows just hidden or closed time to disappear from the screen and those below time to
// repaint. Pending Qt events are handled meanwhile, so other code of the program can run during
// this call.
void WaitForScreenToSettle(int milliseconds) {
    if (xcb_connection_t* connection = Connection()) {
        xcb_flush(connection);
        // The focus itself is of no interest: the server answers requests in order, so this reply
        // shows that all earlier ones on the connection have been processed.
        Reply<xcb_get_input_focus_reply_t> roundTrip(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    QElapsedTimer timer;
    timer.start();
    // The events are processed once even for a wait of zero. The short sleep keeps the loop from
    // using a whole processor while it waits.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (timer.elapsed() < milliseconds)
            QThread::msleep(5);
    } while (timer.elapsed() < milliseconds);
}

BOOL EndMenu() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return FALSE;
    BOOL closed = FALSE;
    // A submenu is a popup of its own above its parent's: close from the top down.
    for (int guard = 0; guard < 16; ++guard) {
        // The loop is bounded because a popup may ignore close() and would then be returned again
        // and again.
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr)
            break;
        popup->close();
        // Records that a popup was found and asked to close, not that it has gone.
        closed = TRUE;
    }
    return closed;
}

// Climbs to the direct child of the root. With root, frame, client and button nested in that
// order, the button, the client and the frame all give the frame. The root itself gives 0.
XWINDOW ScreenTopLevelWindow(XWINDOW window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == 0)
        return 0;
    const xcb_window_t root = Root(connection);
    for (int depth = 0; depth < 64 && window != root; ++depth) {
        const xcb_window_t parent = ParentOf(connection, window);
        // The window disappeared during the climb.
        if (parent == XCB_WINDOW_NONE)
            return 0;
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// Goes the other way from ScreenTopLevelWindow: from a window manager's frame down to the
// program's own window inside it.
XWINDOW ScreenClientWindow(XWINDOW topLevel) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || topLevel == 0)
        return 0;
    // Window managers put WM_STATE on the client windows they manage, not on their frames.
    const xcb_atom_t state = QtXAtom(connection, "WM_STATE");
    // Breadth first: the client is the window manager's frame's shallowest WM_STATE window.
    std::deque<std::pair<xcb_window_t, int>> queue = {{topLevel, 0}};
    while (!queue.empty()) {
        auto [window, depth] = queue.front();
        queue.pop_front();
        if (HasProperty(connection, window, state))
            return window;
        // The search ends four levels below the start, which keeps the number of round trips to
        // the server down.
        if (depth < 4)
            for (xcb_window_t child : Children(connection, window))
                queue.emplace_back(child, depth + 1);
    }
    // Windows that no manager handles, such as menus, carry no WM_STATE; they stand for
    // themselves.
    return topLevel;
}

XWINDOW ScreenForegroundWindow() {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return 0;
    const xcb_window_t root = Root(connection);
    xcb_window_t active =
        WindowProperty(connection, root, QtXAtom(connection, "_NET_ACTIVE_WINDOW"));
    // The property may still name a window that has since been destroyed, so it is checked before
    // use.
    if (active != XCB_WINDOW_NONE && IsScreenWindow(active))
        return active;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // These values mean no focus, or focus that follows the pointer, and do not name a program's
    // window.
    if (focus == nullptr || focus->focus == XCB_WINDOW_NONE || focus->focus == root ||
        focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    // The focus is often on a child deep inside. Going up to the top level and down to the client
    // gives the same kind of window as the property does.
    const XWINDOW topLevel = ScreenTopLevelWindow(focus->focus);
    return topLevel != 0 ? ScreenClientWindow(topLevel) : 0;
}

// Gives the outer rectangle, border included. On failure rect is left untouched.
BOOL GetScreenWindowRect(XWINDOW window, RECT* rect) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == 0 || rect == nullptr)
        return FALSE;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (geometry == nullptr)
        return FALSE;
    // A window's geometry is relative to its parent, which is often a frame. Translating its
    // origin to the root gives the place on the screen.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, Root(connection), 0, 0),
        nullptr));
    if (origin == nullptr)
        return FALSE;
    // The translated origin is inside the border; the outer rectangle holds the border too.
    const int border = geometry->border_width;
    // With the inner origin at (100, 50), a size of 300 by 200 and a border of 2, the result is
    // (98, 48) to (402, 252).
    rect->left = origin->dst_x - border;
    rect->top = origin->dst_y - border;
    rect->right = origin->dst_x + geometry->width + border;
    rect->bottom = origin->dst_y + geometry->height + border;
    return TRUE;
}

BOOL IsScreenWindow(XWINDOW window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == 0)
        return FALSE;
    // The attributes serve only as a probe: the server answers with an error, and so without a
    // reply, when the window does not exist.
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes != nullptr ? TRUE : FALSE;
}

// Null means a plain rectangular window as well as a failed query; callers then have the rectangle
// from GetScreenWindowRect. A region that is returned is a new object.
HRGN GetScreenWindowShape(XWINDOW window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == 0)
        return nullptr;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_shape_id);
    if (extension == nullptr || extension->present == 0)
        return nullptr;
    // The extents tell whether a shape was set at all. Without this test an ordinary window would
    // come back as a region of one rectangle.
    Reply<xcb_shape_query_extents_reply_t> extents(xcb_shape_query_extents_reply(
        connection, xcb_shape_query_extents(connection, window), nullptr));
    if (extents == nullptr || extents->bounding_shaped == 0)
        return nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (geometry == nullptr || shape == nullptr)
        return nullptr;
    // The bounding shape counts from the inside of the border; the region from its outside.
    const int border = geometry->border_width;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (region == nullptr)
        return nullptr;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
    QRegion area;
    // With a border of 2, a shape rectangle at (-2, -2) lands at (0, 0), the outer corner that
    // GetScreenWindowRect reports.
    for (int i = 0; i < count; ++i)
        area += QRect(rects[i].x + border, rects[i].y + border, rects[i].width, rects[i].height);
    region->region = area;
    return region;
}

// X knows the top-level window here, so a child control gives the same result as the window it
// sits in.
XWINDOW ScreenWindowOf(HWND window) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || Connection() == nullptr)
        return 0;
    QWidget* top = widget->window();
    // winId() would create a native window where there is none yet; testing windowHandle() first
    // keeps this a pure query.
    return top->windowHandle() != nullptr ? static_cast<XWINDOW>(top->winId()) : 0;
}

HWND WindowOfScreenWindow(XWINDOW window) {
    if (window == 0)
        return nullptr;
    // The same test as in ScreenWindowOf, so the search does not create native windows for hidden
    // widgets. A window of another program matches none and gives null.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() != nullptr && static_cast<XWINDOW>(widget->winId()) == window)
            return WindowFromWidget(widget);
    return nullptr;
}

void ActivateScreenWindow(XWINDOW window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == 0)
        return;
    // The window manager decides on activation; a client asks it through the root.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = QtXAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // a pager's request: honoured without a user-time check
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The event names the target window but is sent to the root with the substructure masks, which
    // is where a window manager listens for such requests.
    xcb_send_event(connection, 0, Root(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // Without a window manager nothing answers the request: the focus goes over directly.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    // XCB buffers requests; without the flush they could wait until something else is sent.
    xcb_flush(connection);
}

// Returns the cursor the display shows at the moment, whichever program set it. The handle is
// shared and belongs to the cache below, so a caller who needs one of its own takes a CopyIcon.
HCURSOR GetScreenCursor() {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return nullptr;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (extension == nullptr || extension->present == 0)
        return nullptr;
    // The extension answers only a client that said which version it speaks.
    static bool versionSent = false;
    // Once per process is enough, as the version is remembered for the connection, and Qt's is
    // used throughout.
    if (!versionSent) {
        Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        versionSent = true;
    }
    Reply<xcb_xfixes_get_cursor_image_reply_t> image(xcb_xfixes_get_cursor_image_reply(
        connection, xcb_xfixes_get_cursor_image(connection), nullptr));
    if (image == nullptr || image->width == 0 || image->height == 0)
        return nullptr;
    // Cursors are few and change rarely: one object per cursor the display has shown, kept for
    // the process, so a handle given out stays valid.
    static std::map<uint32_t, IconObject*> cursors;
    // The serial number identifies a cursor image, so one seen before is returned without
    // converting its pixels again.
    if (auto known = cursors.find(image->cursor_serial); known != cursors.end())
        return known->second;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    // XFixes delivers 32-bit ARGB pixels with the colours already multiplied by alpha. The image
    // must be declared that way first, or half-transparent edges would turn out too dark after the
    // conversion below.
    QImage picture(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
    // The source rows follow each other without gaps, hence y * width; the target row is asked of
    // the image.
    for (int y = 0; y < image->height; ++y)
        std::memcpy(picture.scanLine(y), pixels + y * image->width, size_t{image->width} * 4);
    auto* cursor = new IconObject;
    cursor->image = picture.convertToFormat(QImage::Format_ARGB32);
    cursor->hotSpot = QPoint(image->xhot, image->yhot);
    cursor->cursor = true;
    cursor->shared = true;
    cursors[image->cursor_serial] = cursor;
    return cursor;
}

// The shared mark is not carried over, so the copy of a cached screen cursor is an object of the
// caller's own.
HICON CopyIcon(HICON icon) {
    if (icon == nullptr)
        return nullptr;
    auto* copy = new IconObject;
    copy->image = icon->image;
    copy->hotSpot = icon->hotSpot;
    copy->cursor = icon->cursor;
    return copy;
}

void SetWindowCursor(HWND window, HCURSOR cursor) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr)
        return;
    // A null cursor does not hide the pointer: the widget goes back to using its parent's.
    if (cursor != nullptr)
        widget->setCursor(CursorFromIcon(cursor));
    else
        widget->unsetCursor();
}

CScreenFrame::CScreenFrame() = default;

// The bars are windows without a parent, so nothing else would delete them. A bar that was never
// made is null, which delete accepts.
CScreenFrame::~CScreenFrame() {
    for (void*& bar : m_bars) {
        delete static_cast<QWidget*>(bar);
        bar = nullptr;
    }
}

// Draws the frame inside rect, as four separate windows so that the middle stays open. May be
// called again to move or recolour it; an empty rectangle or no thickness hides it.
void CScreenFrame::Show(const RECT& rect, int thickness, COLORREF color) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || thickness <= 0)
        return Hide();
    // Limited to the size of the rectangle, so that a bar does not reach beyond it.
    const int t = std::min({thickness, w, h});
    // The side bars fit between the top and bottom ones without overlap. For 100 by 50 at (0, 0)
    // and thickness 3, top and bottom are 100 by 3 at y = 0 and 47, the sides 3 by 44 at x = 0 and
    // 97.
    const std::array<QRect, 4> bars = {
        QRect(rect.left, rect.top, w, t), QRect(rect.left, rect.bottom - t, w, t),
        QRect(rect.left, rect.top + t, t, std::max(0, h - 2 * t)),
        QRect(rect.right - t, rect.top + t, t, std::max(0, h - 2 * t))};
    for (size_t i = 0; i < bars.size(); ++i) {
        auto* bar = static_cast<QWidget*>(m_bars[i]);
        // Made at the first use and reused afterwards.
        if (bar == nullptr) {
            // A tool tip is override-redirect on X: no frame, no focus, above the others.
            bar = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
            bar->setAttribute(Qt::WA_ShowWithoutActivating);
            bar->setAutoFillBackground(true);
            m_bars[i] = bar;
        }
        QPalette palette = bar->palette();
        // The Window colour is what auto-fill paints the background with, so no paint code is
        // needed.
        palette.setColor(QPalette::Window, ToQColor(color));
        bar->setPalette(palette);
        // In a low rectangle the top and bottom bars leave nothing for the sides: height 4 and
        // thickness 3 give max(0, -2) = 0. The bar is hidden because it may still be showing from
        // an earlier call.
        if (bars[i].isEmpty()) {
            bar->hide();
            continue;
        }
        bar->setGeometry(bars[i]);
        bar->show();
        bar->raise();
    }
    m_shown = TRUE;
}

// The caller's array needs room for one entry per bar. Bars without a native window are left out,
// and the result is the number written, so the pair fits the ignore list of ScreenWindowFromPoint.
int CScreenFrame::GetWindows(XWINDOW* windows) const {
    int count = 0;
    for (void* bar : m_bars) {
        auto* widget = static_cast<QWidget*>(bar);
        if (widget != nullptr && widget->windowHandle() != nullptr)
            windows[count++] = static_cast<XWINDOW>(widget->winId());
    }
    return count;
}

// The bars are kept, so the next Show only has to place them again.
void CScreenFrame::Hide() {
    for (void* bar : m_bars)
        if (bar != nullptr)
            static_cast<QWidget*>(bar)->hide();
    m_shown = FALSE;
}
