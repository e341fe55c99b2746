#include "tests/app/road/RoadDesktop.h"

#include "platform/win32/ProcessStat.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace road_desktop {

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

using Clock = std::chrono::steady_clock;

int Elapsed(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The test's own connection to the desktop's server, kept for the process (which has the one
// desktop): opened at its first use, and again should the server have dropped it.
xcb_connection_t* Connection() {
    static xcb_connection_t* connection = nullptr;
    if (connection != nullptr && xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    if (connection == nullptr)
        connection = ConnectToDisplay();
    return connection;
}

xcb_window_t Root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Waits until the server has carried out everything sent before.
void Sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The folder of the running test program, where the build puts the program beside it.
std::string ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& log) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: its own output goes to the log, the test's terminal stays clean.
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out != nullptr)
        ::dup2(::fileno(stdout), 2);
    std::vector<char*> args, env;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    if (environment.empty())
        ::execvp(args[0], args.data());
    else
        ::execve(args[0], args.data(), env.data());
    ::_exit(127);
}

bool WaitForChild(pid_t pid, int milliseconds) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        if (Elapsed(start) > milliseconds)
            return false;
        Pause(50);
    }
}

void EndChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!WaitForChild(pid, 5000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Whether a window manager has set the root window's _NET_SUPPORTING_WM_CHECK.
bool WindowManagerReady() {
    xcb_connection_t* connection = ConnectToDisplay();
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    bool ready = false;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        ready = property != nullptr && xcb_get_property_value_length(property) >= 4;
        std::free(property);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return ready;
}

bool IsHighlight(Rgb pixel) {
    // The toolkit's selection colour.
    return std::abs(pixel.r - 48) <= 12 && std::abs(pixel.g - 140) <= 12 &&
           std::abs(pixel.b - 198) <= 12;
}

bool IsWhite(Rgb pixel) {
    return pixel.r >= 250 && pixel.g >= 250 && pixel.b >= 250;
}

} // namespace road_desktop

Rgb ScreenShot::At(int x, int y) const {
    if (x < area.x || y < area.y || x >= area.Right() || y >= area.Bottom() || rgb.empty())
        return Rgb{};
    const size_t at = (static_cast<size_t>(y - area.y) * static_cast<size_t>(area.width) +
                       static_cast<size_t>(x - area.x)) *
                      3;
    return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

int ScreenShot::Count(const ScreenRect& part, const std::function<bool(Rgb)>& match) const {
    int count = 0;
    for (int y = part.y; y < part.Bottom(); ++y)
        for (int x = part.x; x < part.Right(); ++x)
            if (match(At(x, y)))
                ++count;
    return count;
}

namespace road_desktop {

// The shift that brings a visual's colour mask down to its lowest bit, and the mask's bits.
struct Channel {
    int shift = 0;
    uint32_t mask = 0;
    uint8_t Of(uint32_t pixel) const {
        const uint32_t value = (pixel & mask) >> shift;
        const uint32_t top = mask >> shift;
        return static_cast<uint8_t>(top == 255 ? value : value * 255 / std::max(top, 1u));
    }
};

Channel ChannelOf(uint32_t mask) {
    Channel channel;
    channel.mask = mask;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++channel.shift;
    }
    return channel;
}

} // namespace road_desktop

ScreenShot TakeShot(const ScreenRect& area) {
    ScreenShot shot;
    if (area.width <= 0 || area.height <= 0)
        return shot;
    // The root window's pixels straight from the server, as a screen grab reads them: a tool
    // started for every look at the screen cost the road most of its time.
    xcb_connection_t* connection = road_desktop::Connection();
    if (xcb_connection_has_error(connection) != 0)
        return shot;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_visualtype_t* visual = nullptr;
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen);
         depth.rem != 0 && visual == nullptr; xcb_depth_next(&depth))
        for (xcb_visualtype_iterator_t type = xcb_depth_visuals_iterator(depth.data); type.rem != 0;
             xcb_visualtype_next(&type))
            if (type.data->visual_id == screen->root_visual) {
                visual = type.data;
                break;
            }
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                      static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                      static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height), ~0u),
        nullptr);
    // The test's server is Xvfb at 24 bits: pixels of 32 bits in the setup's byte order.
    int bitsPerPixel = 0;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem != 0;
         xcb_format_next(&format))
        if (image != nullptr && format.data->depth == image->depth)
            bitsPerPixel = format.data->bits_per_pixel;
    const size_t pixels = static_cast<size_t>(area.width) * static_cast<size_t>(area.height);
    if (image != nullptr && visual != nullptr && bitsPerPixel == 32 &&
        static_cast<size_t>(xcb_get_image_data_length(image)) >= pixels * 4) {
        const uint8_t* data = xcb_get_image_data(image);
        const bool bigEndian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const road_desktop::Channel red = road_desktop::ChannelOf(visual->red_mask),
                                    green = road_desktop::ChannelOf(visual->green_mask),
                                    blue = road_desktop::ChannelOf(visual->blue_mask);
        shot.area = area;
        shot.rgb.resize(pixels * 3);
        const bool plain = !bigEndian && visual->red_mask == 0xff0000 &&
                           visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        for (size_t i = 0; plain && i < pixels; ++i) {
            shot.rgb[i * 3] = data[i * 4 + 2];
            shot.rgb[i * 3 + 1] = data[i * 4 + 1];
            shot.rgb[i * 3 + 2] = data[i * 4];
        }
        for (size_t i = 0; !plain && i < pixels; ++i) {
            const uint8_t* p = data + i * 4;
            const uint32_t pixel =
                bigEndian
                    ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            shot.rgb[i * 3] = red.Of(pixel);
            shot.rgb[i * 3 + 1] = green.Of(pixel);
            shot.rgb[i * 3 + 2] = blue.Of(pixel);
        }
    }
    std::free(image);
    return shot;
}

Desktop::~Desktop() {
    // A window manager held still would not hear the end.
    ResumeWindowManager();
    road_desktop::EndChild(m_windowManager);
}

void Desktop::PauseWindowManager() {
    if (m_windowManager > 0)
        ::kill(m_windowManager, SIGSTOP);
}

void Desktop::ResumeWindowManager() {
    if (m_windowManager > 0)
        ::kill(m_windowManager, SIGCONT);
}

bool Desktop::Start(std::string* reason) {
    const std::string display =
        m_server.Start((std::to_string(Width()) + "x" + std::to_string(Height()) + "x24").c_str());
    if (display.empty()) {
        *reason = "Xvfb did not start (is it installed?)";
        return false;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    // The window manager is ready when it names its own window on the screen's root. A server
    // that has only just said its number may not take the first connection yet: a window
    // manager that could not open it is started again, until the time is up: on a loaded machine
    // a few quick failures in a row happen.
    const auto start = road_desktop::Clock::now();
    int attempts = 0;
    while (road_desktop::Elapsed(start) < 15000) {
        ++attempts;
        m_windowManager =
            road_desktop::Spawn({"openbox", "--sm-disable"}, {}, UniqueTestPath("-openbox.log"));
        while (road_desktop::Elapsed(start) < 15000) {
            if (road_desktop::WindowManagerReady())
                return true;
            int status = 0;
            if (::waitpid(m_windowManager, &status, WNOHANG) == m_windowManager) {
                m_windowManager = -1;
                break;
            }
            road_desktop::Pause(100);
        }
        if (m_windowManager > 0) {
            *reason = "openbox did not come up";
            return false;
        }
        road_desktop::Pause(300);
    }
    *reason =
        "openbox did not start after " + std::to_string(attempts) + " tries (is it installed?)";
    return false;
}

Program::Program(std::string profile) : m_profile(std::move(profile)) {
    m_home = m_profile + "/home";
    m_config = m_profile + "/config";
    m_data = m_profile + "/data";
    m_runtime = m_profile + "/runtime";
    m_temp = m_profile + "/tmp";
    for (const std::string& folder : {m_home, m_config, m_data, m_runtime, m_temp})
        std::filesystem::create_directories(folder);
    ::chmod(m_runtime.c_str(), 0700);
}

Program::~Program() {
    Kill();
}

bool Program::Start(const std::string& file) {
    std::vector<std::string> argv;
    // A user's program cannot read what the permissions keep from its user; a test run as root
    // starts it without the capabilities that pass them by (setpriv keeps the process, so the
    // program's id is the one started).
    if (::geteuid() == 0)
        argv = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                "--bounding-set=-dac_override,-dac_read_search", "--"};
    argv.push_back(road_desktop::ExecutableFolder() + "/orvalix");
    if (!file.empty())
        argv.push_back(file);
    // A user's session: nothing of the test's own settings, a home and settings of its own.
    std::vector<std::string> environment = {
        std::string("DISPLAY=") + std::getenv("DISPLAY"),
        "PATH=/usr/bin:/bin",
        "HOME=" + m_home,
        "XDG_CONFIG_HOME=" + m_config,
        "XDG_DATA_HOME=" + m_data,
        "XDG_RUNTIME_DIR=" + m_runtime,
        "TMPDIR=" + m_temp,
        "LC_ALL=C.UTF-8",
        "TZ=UTC",
        "QT_QPA_PLATFORM=xcb",
    };
    // The print server the test started is the session's.
    if (const char* server = std::getenv("CUPS_SERVER"))
        environment.push_back(std::string("CUPS_SERVER=") + server);
    // The scanner a test set up (SANE's test backend).
    if (const char* sane = std::getenv("SANE_CONFIG_DIR"))
        environment.push_back(std::string("SANE_CONFIG_DIR=") + sane);
    // The sanitizers' settings belong to the build under test, not to the user: a program of a
    // sanitizer build keeps its suppressions and stops at its first report, as the tests do.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    m_pid = road_desktop::Spawn(argv, environment, m_profile + "/orvalix.log");
    return m_pid > 0;
}

std::string Program::Log() const {
    std::string log;
    return ReadWholeFile(m_profile + "/orvalix.log", log) ? log : "(no log)";
}

bool Program::Running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool Program::WaitForEnd(int milliseconds) {
    if (m_pid <= 0)
        return true;
    if (!road_desktop::WaitForChild(m_pid, milliseconds))
        return false;
    m_pid = -1;
    return true;
}

double Program::InterfaceThreadSeconds() const {
    // The interface thread is the process's first: its task id is the process id.
    const std::string pid = std::to_string(m_pid);
    return m_pid > 0 ? ProcessStatSeconds("/proc/" + pid + "/task/" + pid + "/stat") : 0;
}

long long Program::InterfaceThreadWakes() const {
    const std::string pid = std::to_string(m_pid);
    std::string status;
    if (m_pid <= 0 || !ReadWholeFile("/proc/" + pid + "/task/" + pid + "/status", status))
        return 0;
    long long wakes = 0;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            wakes += std::stoll(line.substr(line.find(':') + 1));
    return wakes;
}

double Program::ProcessorSeconds() const {
    return m_pid > 0 ? ProcessStatSeconds("/proc/" + std::to_string(m_pid) + "/stat") : 0;
}

void Program::Kill() {
    road_desktop::EndChild(m_pid);
    m_pid = -1;
}

int Program::Terminate(int milliseconds) {
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    const auto start = road_desktop::Clock::now();
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (road_desktop::Elapsed(start) > milliseconds)
            return -1;
        road_desktop::Pause(50);
    }
}

namespace road_desktop {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a window says of itself: whether it shows, its title and its class's two names.
struct WindowFacts {
    xcb_window_t window = 0;
    bool viewable = false;
    std::string title, className;
};

std::string PropertyText(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->type == XCB_ATOM_NONE)
        return {};
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(value, static_cast<size_t>(xcb_get_property_value_length(reply)));
}

// The windows under the parent, each before its children, brothers in their stacking order from
// the bottom, as a search of the whole tree finds them.
void AddWindowsUnder(xcb_connection_t* connection, xcb_atom_t netName, xcb_window_t parent,
                     std::vector<WindowFacts>& found) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (tree == nullptr)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // The questions about every child go out together, then the answers are read.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> netNames, names, classes;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection, children[i]));
        netNames.push_back(xcb_get_property(connection, 0, children[i], netName,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
        names.push_back(xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME,
                                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
        classes.push_back(xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS,
                                           XCB_ATOM_STRING, 0, 1024));
    }
    std::vector<xcb_window_t> windows(children, children + count);
    std::free(tree);
    for (int i = 0; i < count; ++i) {
        WindowFacts facts;
        facts.window = windows[static_cast<size_t>(i)];
        xcb_get_window_attributes_reply_t* attribute =
            xcb_get_window_attributes_reply(connection, attributes[i], nullptr);
        facts.viewable = attribute != nullptr && attribute->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attribute);
        xcb_get_property_reply_t* net = xcb_get_property_reply(connection, netNames[i], nullptr);
        xcb_get_property_reply_t* plain = xcb_get_property_reply(connection, names[i], nullptr);
        facts.title = PropertyText(net);
        if (facts.title.empty())
            facts.title = PropertyText(plain);
        std::free(net);
        std::free(plain);
        xcb_get_property_reply_t* kind = xcb_get_property_reply(connection, classes[i], nullptr);
        facts.className = PropertyText(kind);
        std::free(kind);
        found.push_back(facts);
        AddWindowsUnder(connection, netName, facts.window, found);
    }
}

std::vector<WindowFacts> AllWindows() {
    std::vector<WindowFacts> found;
    xcb_connection_t* connection = Connection();
    if (xcb_connection_has_error(connection) == 0)
        AddWindowsUnder(connection, Atom(connection, "_NET_WM_NAME"), Root(connection), found);
    return found;
}

// The visible windows whose whole title is the text, in its case: the tray's icon bears the
// program's name in small letters, its main window with a capital.
std::vector<std::string> VisibleWindows(const std::string& title) {
    std::vector<std::string> ids;
    for (const WindowFacts& facts : AllWindows())
        if (facts.viewable && facts.title == title)
            ids.push_back(std::to_string(facts.window));
    return ids;
}

xcb_window_t WindowId(const std::string& id) {
    return static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10));
}

// Whether the window waits for its answer before its owner takes input again: the toolkit marks
// a modal window so for the window manager (_NET_WM_STATE_MODAL).
bool IsModal(xcb_window_t window) {
    xcb_connection_t* connection = Connection();
    const xcb_atom_t modal = Atom(connection, "_NET_WM_STATE_MODAL");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0,
                         64),
        nullptr);
    bool found = false;
    if (reply != nullptr && reply->format == 32) {
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(states, states + count, modal) != states + count;
    }
    std::free(reply);
    return found;
}

} // namespace road_desktop

ScreenRect WindowArea(const std::string& id) {
    xcb_connection_t* connection = road_desktop::Connection();
    const xcb_window_t window = road_desktop::WindowId(id);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, window, road_desktop::Root(connection), 0, 0),
        nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    ScreenRect area;
    if (origin != nullptr && geometry != nullptr)
        area = ScreenRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    std::free(origin);
    std::free(geometry);
    return area;
}

namespace road_desktop {

// Whether the keyboard's focus is on the window or inside it.
// The window that holds the keyboard's focus and those it lies in, up to the root's child; none
// when no window holds it.
std::vector<xcb_window_t> FocusAndItsParents() {
    xcb_connection_t* connection = Connection();
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    xcb_window_t at = focus != nullptr ? focus->focus : xcb_window_t{XCB_NONE};
    std::free(focus);
    const xcb_window_t root = Root(connection);
    std::vector<xcb_window_t> windows;
    while (at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && at != root) {
        windows.push_back(at);
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
        at = tree != nullptr ? tree->parent : xcb_window_t{XCB_NONE};
        std::free(tree);
    }
    return windows;
}

bool HoldsFocus(xcb_window_t window) {
    const std::vector<xcb_window_t> windows = FocusAndItsParents();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace road_desktop

bool HoldsFocus(const std::string& id) {
    return road_desktop::HoldsFocus(road_desktop::WindowId(id));
}

void FocusAsTheWindowManager(const std::string& id) {
    xcb_connection_t* connection = road_desktop::Connection();
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, road_desktop::WindowId(id),
                        XCB_CURRENT_TIME);
    road_desktop::Sync(connection);
}

bool WaitForFocusToLeave(const std::string& id, int milliseconds) {
    const xcb_window_t window = road_desktop::WindowId(id);
    const auto start = road_desktop::Clock::now();
    while (road_desktop::HoldsFocus(window)) {
        if (road_desktop::Elapsed(start) >= ScaledTestTime(milliseconds))
            return false;
        road_desktop::Pause(20);
    }
    return true;
}

namespace road_desktop {

std::optional<FoundWindow> WaitForWindowOf(const std::string& title, int milliseconds, bool modal) {
    const auto start = Clock::now();
    while (Elapsed(start) < ScaledTestTime(milliseconds)) {
        std::vector<std::string> ids = VisibleWindows(title);
        if (modal)
            std::erase_if(ids, [](const std::string& id) { return !IsModal(WindowId(id)); });
        if (!ids.empty()) {
            const ScreenRect area = WindowArea(ids.back());
            if (area.width > 1 && area.height > 1) {
                // A window just shown takes the keyboard a moment later: the keys that follow
                // must not reach the window before it. (One that never takes it is given a
                // second.)
                const xcb_window_t window = WindowId(ids.back());
                const auto shown = Clock::now();
                while (!HoldsFocus(window) && Elapsed(shown) < 1000)
                    Pause(20);
                return FoundWindow{ids.back(), area};
            }
        }
        Pause(100);
    }
    return std::nullopt;
}

} // namespace road_desktop

std::optional<FoundWindow> WaitForWindow(const std::string& title, int milliseconds) {
    return road_desktop::WaitForWindowOf(title, milliseconds, false);
}

std::optional<FoundWindow> WaitForQuestion(const std::string& title, int milliseconds) {
    return road_desktop::WaitForWindowOf(title, milliseconds, true);
}

std::optional<FoundWindow> WaitForMessageOver(const std::string& id, const std::string& title,
                                              int milliseconds) {
    const xcb_window_t under = road_desktop::WindowId(id);
    const auto start = road_desktop::Clock::now();
    while (road_desktop::Elapsed(start) < ScaledTestTime(milliseconds)) {
        for (const std::string& shown : road_desktop::VisibleWindows(title)) {
            const xcb_window_t window = road_desktop::WindowId(shown);
            if (window == under || !road_desktop::HoldsFocus(window))
                continue;
            const ScreenRect area = WindowArea(shown);
            if (area.width > 1 && area.height > 1)
                return FoundWindow{shown, area};
        }
        road_desktop::Pause(20);
    }
    return std::nullopt;
}

bool WindowShows(const std::string& title) {
    return !road_desktop::VisibleWindows(title).empty();
}

int VisibleProgramWindows() {
    // A window of the program names it in either half of its class.
    int count = 0;
    for (const road_desktop::WindowFacts& facts : road_desktop::AllWindows())
        if (facts.viewable &&
            road_desktop::Lowered(facts.className).find("orvalix") != std::string::npos)
            ++count;
    return count;
}

std::string FocusedWindowTitle() {
    // The focus may lie on a window inside the titled one (a frame's client, a control).
    const std::vector<road_desktop::WindowFacts> windows = road_desktop::AllWindows();
    for (const xcb_window_t at : road_desktop::FocusAndItsParents())
        for (const road_desktop::WindowFacts& facts : windows)
            if (facts.window == at && !facts.title.empty())
                return "\"" + facts.title + "\"";
    return "no window";
}

uint32_t ClipboardOwner() {
    xcb_connection_t* connection = road_desktop::Connection();
    const xcb_atom_t clipboard = road_desktop::Atom(connection, "CLIPBOARD");
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t{XCB_NONE};
    std::free(reply);
    return owner;
}

void MoveWindow(const std::string& id, int x, int y) {
    xcb_connection_t* connection = road_desktop::Connection();
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(connection, road_desktop::WindowId(id),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    road_desktop::Sync(connection);
}

namespace road_desktop {

// Whether two shots of an area show the same, but for a text caret's blink: a change no wider
// than a caret and no taller than a line of text. A focused text box blinks its caret for as
// long as it has the focus, and a window holding one would otherwise never be still.
bool SameButTheCaret(const ScreenShot& before, const ScreenShot& now) {
    if (before.Empty() || now.Empty() || !(before.area == now.area))
        return false;
    const ScreenRect& area = now.area;
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = 0; y < area.height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(area.width) * 3;
        if (std::equal(before.rgb.begin() + row, before.rgb.begin() + row + area.width * 3,
                       now.rgb.begin() + row))
            continue;
        for (int x = 0; x < area.width; ++x)
            if (!std::equal(before.rgb.begin() + row + x * 3, before.rgb.begin() + row + x * 3 + 3,
                            now.rgb.begin() + row + x * 3)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return right < 0 || (right - left < 2 && bottom - top < 24);
}

} // namespace road_desktop

bool WaitForStill(const ScreenRect& area, int milliseconds) {
    const auto start = road_desktop::Clock::now();
    ScreenShot last = TakeShot(area);
    int stillFor = 0;
    while (road_desktop::Elapsed(start) < ScaledTestTime(milliseconds)) {
        road_desktop::Pause(150);
        ScreenShot now = TakeShot(area);
        stillFor = road_desktop::SameButTheCaret(last, now) ? stillFor + 150 : 0;
        if (stillFor >= 450)
            return true;
        last = std::move(now);
    }
    return false;
}

bool WaitForShot(const ScreenRect& area, const std::function<bool(const ScreenShot&)>& holds,
                 int milliseconds) {
    const auto start = road_desktop::Clock::now();
    do {
        ScreenShot shot = TakeShot(area);
        if (!shot.Empty() && holds(shot))
            return true;
        road_desktop::Pause(150);
    } while (road_desktop::Elapsed(start) < ScaledTestTime(milliseconds));
    return false;
}

namespace road_desktop {

// The user's hands are the server's XTEST extension: each press, release and move arrives as
// the devices' own would, and is carried out before the call returns.
void Fake(uint8_t type, uint8_t detail, int x = 0, int y = 0) {
    xcb_connection_t* connection = Connection();
    xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? Root(connection) : XCB_NONE,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    Sync(connection);
}

// The keysyms of the keys the road names, beside the characters (whose keysyms are their codes).
constexpr std::pair<const char*, xcb_keysym_t> kNamedKeys[] = {
    {"Return", 0xff0d}, {"Escape", 0xff1b}, {"Tab", 0xff09},   {"BackSpace", 0xff08},
    {"Delete", 0xffff}, {"Home", 0xff50},   {"Left", 0xff51},  {"Up", 0xff52},
    {"Right", 0xff53},  {"Down", 0xff54},   {"Prior", 0xff55}, {"Next", 0xff56},
    {"End", 0xff57},    {"space", 0x20},    {"alt", 0xffe9},   {"ctrl", 0xffe3},
    {"shift", 0xffe1},  {"super", 0xffeb},
};
constexpr xcb_keysym_t kShift = 0xffe1;

xcb_keysym_t KeysymOf(const std::string& name) {
    for (const auto& [known, keysym] : kNamedKeys)
        if (name == known)
            return keysym;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && std::isdigit(name[1]) != 0) {
        const int number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12)
            return 0xffbe + static_cast<xcb_keysym_t>(number - 1);
    }
    if (name.size() == 1 && name[0] >= ' ' && name[0] < 0x7f)
        return static_cast<unsigned char>(name[0]);
    return XCB_NO_SYMBOL;
}

// The key that gives the keysym, and whether Shift must be held for it.
struct KeyStroke {
    xcb_keycode_t code = 0;
    bool shifted = false;
};

KeyStroke StrokeOf(xcb_keysym_t keysym) {
    static xcb_key_symbols_t* symbols = nullptr;
    static xcb_connection_t* symbolsOf = nullptr;
    if (symbolsOf != Connection()) {
        if (symbols != nullptr)
            xcb_key_symbols_free(symbols);
        symbolsOf = Connection();
        symbols = xcb_key_symbols_alloc(symbolsOf);
    }
    KeyStroke stroke;
    xcb_keycode_t* codes =
        keysym != XCB_NO_SYMBOL ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    for (xcb_keycode_t* code = codes; code != nullptr && *code != XCB_NO_SYMBOL; ++code) {
        if (xcb_key_symbols_get_keysym(symbols, *code, 0) == keysym) {
            stroke = KeyStroke{*code, false};
            break;
        }
        if (stroke.code == 0 && xcb_key_symbols_get_keysym(symbols, *code, 1) == keysym)
            stroke = KeyStroke{*code, true};
    }
    std::free(codes);
    return stroke;
}

// Presses the keys of a combination ("alt+v", "Return", "#") in order and lets them go in the
// other; false when the keyboard has no key for one of them.
bool Stroke(const std::string& combination, int holdMilliseconds) {
    std::vector<KeyStroke> keys;
    bool shiftNamed = false;
    for (size_t from = 0;;) {
        const size_t plus = combination.find('+', from + 1);
        const std::string name =
            combination.substr(from, plus == std::string::npos ? plus : plus - from);
        const xcb_keysym_t keysym = KeysymOf(name);
        const KeyStroke stroke = StrokeOf(keysym);
        if (stroke.code == 0)
            return false;
        shiftNamed = shiftNamed || keysym == kShift;
        keys.push_back(stroke);
        if (plus == std::string::npos)
            break;
        from = plus + 1;
    }
    if (keys.back().shifted && !shiftNamed)
        keys.insert(keys.end() - 1, StrokeOf(kShift));
    for (const KeyStroke& key : keys)
        Fake(XCB_KEY_PRESS, key.code);
    Pause(holdMilliseconds);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        Fake(XCB_KEY_RELEASE, key->code);
    return true;
}

void ClickNow(int button) {
    Fake(XCB_BUTTON_PRESS, static_cast<uint8_t>(button));
    Fake(XCB_BUTTON_RELEASE, static_cast<uint8_t>(button));
}

} // namespace road_desktop

void MovePointer(int x, int y) {
    road_desktop::Fake(XCB_MOTION_NOTIFY, 0, x, y);
}

void Click(int x, int y, int button) {
    MovePointer(x, y);
    road_desktop::Pause(80);
    road_desktop::ClickNow(button);
    road_desktop::Pause(150);
}

void ClickInWindow(const std::string& id, int x, int y) {
    const ScreenRect area = WindowArea(id);
    Click(area.x + x, area.y + y);
}

void DoubleClick(int x, int y) {
    MovePointer(x, y);
    road_desktop::Pause(80);
    road_desktop::ClickNow(1);
    road_desktop::Pause(80);
    road_desktop::ClickNow(1);
    road_desktop::Pause(150);
}

void Keys(const std::vector<std::string>& keys) {
    // One key at a time, with time for the program to act on each (a menu to open).
    for (const std::string& key : keys) {
        EXPECT_TRUE(road_desktop::Stroke(key, 10)) << "no key gives " << key;
        road_desktop::Pause(250);
    }
}

void KeyNow(const std::string& key) {
    EXPECT_TRUE(road_desktop::Stroke(key, 10)) << "no key gives " << key;
}

void TypeText(const std::string& text) {
    for (const char c : text) {
        EXPECT_TRUE(road_desktop::Stroke(std::string(1, c), 10))
            << "no key gives the character " << c;
        road_desktop::Pause(10);
    }
    road_desktop::Pause(150);
}

void Drag(int fromX, int fromY, int toX, int toY) {
    MovePointer(fromX, fromY);
    road_desktop::Pause(100);
    road_desktop::Fake(XCB_BUTTON_PRESS, 1);
    road_desktop::Pause(150);
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        MovePointer(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
        road_desktop::Pause(100);
    }
    road_desktop::Pause(300);
    road_desktop::Fake(XCB_BUTTON_RELEASE, 1);
    road_desktop::Pause(300);
}

FrameLayout FindLayout(const ScreenRect& window) {
    FrameLayout layout;
    layout.window = window;
    const ScreenShot shot = TakeShot(window);
    if (shot.Empty())
        return layout;
    // A border is a strip of 4 to 6 pixels of one colour that is neither the panes' white nor the
    // selection's, the same at two heights of the tree and the centre.
    const int rowA = window.y + window.height * 6 / 10;
    const int rowB = window.y + window.height * 8 / 10;
    std::vector<std::pair<int, Rgb>> strips;
    for (int x = window.x + 2; x < window.Right() - 6;) {
        const Rgb colour = shot.At(x, rowA);
        int run = 1;
        while (x + run < window.Right() && shot.At(x + run, rowA) == colour)
            ++run;
        if (run >= 4 && run <= 6 && !road_desktop::IsWhite(colour) &&
            !road_desktop::IsHighlight(colour) && shot.At(x, rowB) == colour &&
            shot.At(x + run - 1, rowB) == colour)
            strips.emplace_back(x, colour);
        x += run;
    }
    if (strips.size() < 2)
        return layout;
    layout.leftBorder = strips.front().first;
    layout.rightBorder = strips.back().first;
    layout.borderColour = strips.front().second;
    // The columns run as far up and down as the border does.
    const int x = layout.leftBorder + 1;
    layout.columnTop = rowA;
    while (layout.columnTop > window.y && shot.At(x, layout.columnTop - 1) == layout.borderColour)
        --layout.columnTop;
    layout.columnBottom = rowA;
    while (layout.columnBottom < window.Bottom() &&
           shot.At(x, layout.columnBottom) == layout.borderColour)
        ++layout.columnBottom;
    // The border between the two groups of the left column: rows of the border's colour across.
    const int across = (window.x + layout.leftBorder) / 2;
    for (int y = layout.columnTop + 40; y < layout.columnBottom - 40; ++y) {
        int run = 0;
        while (shot.At(across, y + run) == layout.borderColour &&
               shot.At(across - 20, y + run) == layout.borderColour)
            ++run;
        if (run >= 4 && run <= 6) {
            layout.groupBorder = y;
            break;
        }
    }
    return layout;
}

ScreenRect FrameLayout::ListRows() const {
    // Below the pane's caption, its tool bar and the list's header; above its scroll bar.
    const int top = columnTop + 70;
    return ScreenRect{window.x + 4, top, leftBorder - window.x - 24, groupBorder - 18 - top};
}

ScreenRect FrameLayout::TreeItems() const {
    const int top = groupBorder + 5 + 22;
    return ScreenRect{window.x + 4, top, leftBorder - window.x - 8, columnBottom - top - 2};
}

ScreenRect FrameLayout::Centre() const {
    return ScreenRect{leftBorder + 5, columnTop, rightBorder - leftBorder - 5,
                      columnBottom - columnTop};
}

ScreenRect FrameLayout::Organizer() const {
    const int top = columnTop + 22;
    return ScreenRect{rightBorder + 6, top, window.Right() - rightBorder - 8,
                      columnBottom - top - 2};
}

namespace road_desktop {

// The runs of rows of an area whose pixels between two columns match, for at least a share of
// them; runs thinner than a row (a focus frame's line) are left out.
std::vector<Band> MatchingRows(const ScreenShot& shot, const ScreenRect& area, int left, int right,
                               double share, const std::function<bool(Rgb)>& match) {
    std::vector<Band> bands;
    for (int y = area.y; y < area.Bottom(); ++y) {
        int matching = 0;
        for (int x = left; x < right; ++x)
            matching += match(shot.At(x, y)) ? 1 : 0;
        const bool row = matching >= share * (right - left);
        if (row && !bands.empty() && bands.back().top + bands.back().height == y)
            ++bands.back().height;
        else if (row)
            bands.push_back(Band{y, 1});
    }
    std::erase_if(bands, [](const Band& band) { return band.height < 8; });
    return bands;
}

} // namespace road_desktop

std::vector<Band> HighlightedRows(const ScreenShot& shot, const ScreenRect& area) {
    // The right half of a row: beside its icon, mostly past its text. Where columns fill it (a
    // size, a type, a date and time), the lines through the text keep under half their pixels in
    // the highlight's colour, by as little as the time's digits make; a quarter still tells a
    // highlighted row from one that is not, which has none.
    return road_desktop::MatchingRows(shot, area, area.x + area.width / 2, area.Right() - 4, 0.25,
                                      road_desktop::IsHighlight);
}

std::vector<Band> OneHighlightedRow(const ScreenRect& area, int milliseconds) {
    std::vector<Band> seen;
    std::vector<Band> found;
    WaitForShot(
        area,
        [&](const ScreenShot& shot) {
            std::vector<Band> now = HighlightedRows(shot, area);
            const bool same = now.size() == 1 && seen.size() == 1 && now[0].top == seen[0].top &&
                              now[0].height == seen[0].height;
            seen = std::move(now);
            if (same)
                found = seen;
            return same;
        },
        milliseconds);
    return found;
}

std::vector<Band> DarkBars(const ScreenShot& shot, const ScreenRect& area) {
    return road_desktop::MatchingRows(shot, area, area.x, area.Right(), 0.7,
                                      [](Rgb pixel) { return pixel.Grey() < 140; });
}

char PureColour(Rgb pixel) {
    auto high = [](int value) { return value >= 200; };
    auto low = [](int value) { return value <= 60; };
    if (high(pixel.r) && low(pixel.g) && low(pixel.b))
        return 'R';
    if (low(pixel.r) && pixel.g >= 100 && low(pixel.b))
        return 'G';
    if (low(pixel.r) && low(pixel.g) && high(pixel.b))
        return 'B';
    if (high(pixel.r) && low(pixel.g) && high(pixel.b))
        return 'M';
    return 0;
}
