#include "tests/app/road/RoadDesktop.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace road_desktop {

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

using Clock = std::chrono::steady_clock;

int Elapsed(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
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
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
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
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return shot;
    }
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
    xcb_disconnect(connection);
    return shot;
}

Desktop::~Desktop() {
    road_desktop::EndChild(m_windowManager);
}

bool Desktop::Start(std::string* reason) {
    const std::string display =
        m_server.Start((std::to_string(Width()) + "x" + std::to_string(Height()) + "x24").c_str());
    if (display.empty()) {
        *reason = "Xvfb did not start (is it installed?)";
        return false;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    if (RunProgram({"xdotool", "version"}).missing) {
        *reason = "xdotool is missing";
        return false;
    }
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
    std::vector<std::string> argv = {road_desktop::ExecutableFolder() + "/orvalix"};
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
    m_pid = road_desktop::Spawn(argv, environment, m_profile + "/orvalix.log");
    return m_pid > 0;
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

void Program::Kill() {
    road_desktop::EndChild(m_pid);
    m_pid = -1;
}

std::string Xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolRun run = RunProgram(argv);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return run.out;
}

namespace road_desktop {

std::vector<std::string> VisibleWindows(const std::string& title) {
    ToolRun run = RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

} // namespace road_desktop

ScreenRect WindowArea(const std::string& id) {
    ToolRun run = RunProgram({"xdotool", "getwindowgeometry", "--shell", id});
    std::map<std::string, int> values;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    return ScreenRect{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

std::optional<FoundWindow> WaitForWindow(const std::string& title, int milliseconds) {
    const auto start = road_desktop::Clock::now();
    while (road_desktop::Elapsed(start) < milliseconds) {
        const std::vector<std::string> ids = road_desktop::VisibleWindows(title);
        if (!ids.empty()) {
            const ScreenRect area = WindowArea(ids.back());
            if (area.width > 1 && area.height > 1)
                return FoundWindow{ids.back(), area};
        }
        road_desktop::Pause(100);
    }
    return std::nullopt;
}

bool WindowShows(const std::string& title) {
    return !road_desktop::VisibleWindows(title).empty();
}

int VisibleProgramWindows() {
    ToolRun run = RunProgram({"xdotool", "search", "--onlyvisible", "--class", "orvalix"});
    return static_cast<int>(std::count(run.out.begin(), run.out.end(), '\n'));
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
    while (road_desktop::Elapsed(start) < milliseconds) {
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
    } while (road_desktop::Elapsed(start) < milliseconds);
    return false;
}

void Click(int x, int y, int button) {
    Xdo({"mousemove", std::to_string(x), std::to_string(y)});
    road_desktop::Pause(80);
    Xdo({"click", std::to_string(button)});
    road_desktop::Pause(150);
}

void DoubleClick(int x, int y) {
    Xdo({"mousemove", std::to_string(x), std::to_string(y)});
    road_desktop::Pause(80);
    Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    road_desktop::Pause(150);
}

void Keys(const std::vector<std::string>& keys) {
    // One key at a time, with time for the program to act on each (a menu to open).
    for (const std::string& key : keys) {
        Xdo({"key", key});
        road_desktop::Pause(250);
    }
}

void TypeText(const std::string& text) {
    Xdo({"type", "--delay", "20", text});
    road_desktop::Pause(150);
}

void Drag(int fromX, int fromY, int toX, int toY) {
    Xdo({"mousemove", std::to_string(fromX), std::to_string(fromY)});
    road_desktop::Pause(100);
    Xdo({"mousedown", "1"});
    road_desktop::Pause(150);
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        Xdo({"mousemove", std::to_string(fromX + (toX - fromX) * step / kSteps),
             std::to_string(fromY + (toY - fromY) * step / kSteps)});
        road_desktop::Pause(100);
    }
    road_desktop::Pause(300);
    Xdo({"mouseup", "1"});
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
    // The right half of a row: beside its icon, mostly past its text.
    return road_desktop::MatchingRows(shot, area, area.x + area.width / 2, area.Right() - 4, 0.5,
                                      road_desktop::IsHighlight);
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
