// The user's road: the real program on a desktop of its own (Xvfb with the openbox window
// manager), started on a new profile and driven by the mouse and keys alone, which the X server's
// XTEST extension presses as the user's devices would. What the user
// would look at is read from the screen's pixels; the program's own windows are found by their
// titles, and places inside its main window by what shows there (the borders between its panes,
// the selection's highlight, the organizer's header bars).
#pragma once

#include "tests/support/XServerSupport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    bool operator==(const ScreenRect& other) const = default;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& other) const = default;
    int Grey() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

// A piece of the screen as it was when taken.
class ScreenShot {
public:
    ScreenRect area;
    std::vector<uint8_t> rgb;
    bool Empty() const { return rgb.empty(); }
    // A pixel by its screen position (black outside the piece).
    Rgb At(int x, int y) const;
    // Pixels of the part (in screen positions) that the test says match.
    int Count(const ScreenRect& part, const std::function<bool(Rgb)>& match) const;
};

// The screen's pixels of an area; empty when they could not be taken.
ScreenShot TakeShot(const ScreenRect& area);

// A desktop of the test's own: an X server with a window manager, set as the DISPLAY of this
// process (and so of the programs it starts).
class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop();
    // False, with the reason, when the server or the window manager does not start.
    bool Start(std::string* reason);
    int Width() const { return 1280; }
    int Height() const { return 1024; }
    // Holds the window manager still (SIGSTOP) or lets it go on: a window manager that answers
    // late, as on a loaded machine. What the programs ask of it meanwhile waits in its queue.
    void PauseWindowManager();
    void ResumeWindowManager();

private:
    XServer m_server;
    pid_t m_windowManager = -1;
};

// The program as the user starts it: the build's own binary, with a home and settings of the
// test's own.
class Program {
public:
    explicit Program(std::string profile);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();
    // Starts it (on a file when given); false when it could not be started.
    bool Start(const std::string& file = {});
    bool Running();
    // Waits up to the time for the program to end of itself.
    bool WaitForEnd(int milliseconds);
    // Ends it, if it still runs.
    void Kill();
    // Asks it to end, as the session's end does (SIGTERM), and waits for the end: its exit
    // status, 128 and the signal's number when a signal ended it, -1 when it still runs after
    // the time.
    int Terminate(int milliseconds);
    // The processor time it has used so far, in seconds (0 when it does not run).
    double ProcessorSeconds() const;
    const std::string& Home() const { return m_home; }
    const std::string& DataFolder() const { return m_data; }
    // What the program wrote to its standard output and error (a sanitizer's report of a crash
    // among it).
    std::string Log() const;
    // The processor time its interface thread (its first) has used so far, in seconds.
    double InterfaceThreadSeconds() const;
    // How many times its interface thread has been given a processor so far: each wake from a
    // wait, and each return after another thread took its processor.
    long long InterfaceThreadWakes() const;

private:
    std::string m_profile, m_home, m_config, m_data, m_runtime, m_temp;
    pid_t m_pid = -1;
};

// A visible window of the program by its whole title, and its client area on the screen; none
// when no such window shows up within the time.
struct FoundWindow {
    std::string id;
    ScreenRect area;
};
std::optional<FoundWindow> WaitForWindow(const std::string& title, int milliseconds = 15000);
// The same for a window that waits for the user's answer (a message, a modal dialog): a progress
// window of the same title, shown while the work before the question runs, is not it.
std::optional<FoundWindow> WaitForQuestion(const std::string& title, int milliseconds = 15000);
// A window of that title over the given window, not that window itself, once it holds the
// keyboard: a message over a window of its own title, shown where a menu, a progress window or
// a dialog just was, takes the keys only a moment after it shows. None when none does within
// the time.
std::optional<FoundWindow> WaitForMessageOver(const std::string& id, const std::string& title,
                                              int milliseconds = 15000);
// Whether a window of that title shows now; how many windows of the program show.
bool WindowShows(const std::string& title);
int VisibleProgramWindows();
// Waits until the keyboard's focus has left the window: a message just shown over it takes the
// keyboard a moment later, and keys sent before then reach the window under it. False when the
// focus stays.
bool WaitForFocusToLeave(const std::string& id, int milliseconds = 2000);
// The title of the window that holds the keyboard's focus, quoted, or "no window".
std::string FocusedWindowTitle();
// Whether the keyboard's focus is on the window or inside it.
bool HoldsFocus(const std::string& id);
// Puts the keyboard's focus on a window as a window manager does when it focuses a client, at
// the server's time now: later than anything the window's program has heard of yet.
void FocusAsTheWindowManager(const std::string& id);
// The client area of a window now.
ScreenRect WindowArea(const std::string& id);
// The window that holds the clipboard now (0 when none does).
uint32_t ClipboardOwner();
// Asks for the window to be moved to a place on the screen, as a drag of its title bar would.
void MoveWindow(const std::string& id, int x, int y);

// Waits until the area has not changed for a while (painting and loading done), a text caret's
// blink aside; false when it keeps changing for the whole time.
bool WaitForStill(const ScreenRect& area, int milliseconds = 8000);
// Waits until a condition of the area's pixels holds.
bool WaitForShot(const ScreenRect& area, const std::function<bool(const ScreenShot&)>& holds,
                 int milliseconds = 8000);

// Mouse and keys, as the user's: a key is a keysym's name or a character, with the modifiers it
// takes before it ("alt+v", "ctrl+a", "Return", "F5").
void MovePointer(int x, int y);
void Click(int x, int y, int button = 1);
// A click at a place inside a window's client area.
void ClickInWindow(const std::string& id, int x, int y);
void DoubleClick(int x, int y);
void Keys(const std::vector<std::string>& keys);
// One key, without the time Keys leaves the program to act on it: for a step that must come
// while the program is still at work on the key.
void KeyNow(const std::string& key);
void TypeText(const std::string& text);
// Presses the left button at one point, moves in steps to another and lets go there.
void Drag(int fromX, int fromY, int toX, int toY);

// Where the panes of the main window lie, as found in its pixels: the borders beside the side
// columns and between the two groups of the left column, and the areas they bound.
struct FrameLayout {
    ScreenRect window;
    int leftBorder = -1;  // x of the border between the left column and the centre
    int rightBorder = -1; // x of the border between the centre and the right column
    int columnTop = -1, columnBottom = -1;
    int groupBorder = -1; // y of the border between the file list and the folder tree
    Rgb borderColour;

    bool Found() const { return leftBorder > 0 && rightBorder > 0 && groupBorder > 0; }
    // The file list's rows, the folder tree's items, the centre and the organizer.
    ScreenRect ListRows() const;
    ScreenRect TreeItems() const;
    ScreenRect Centre() const;
    ScreenRect Organizer() const;
};
FrameLayout FindLayout(const ScreenRect& window);

// The rows the selection highlights in an area, from the top (each top and height).
struct Band {
    int top = 0, height = 0;
    int Centre() const { return top + height / 2; }
};
std::vector<Band> HighlightedRows(const ScreenShot& shot, const ScreenRect& area);
// Waits until the area shows one highlighted row, the same in two shots one after the other:
// a shot taken while a key moves the selection can show the old row and the new one together,
// one band of two rows where they touch. Empty when it never does.
std::vector<Band> OneHighlightedRow(const ScreenRect& area, int milliseconds = 8000);
// Rows of an area that are mostly dark across its width (the organizer's header bars).
std::vector<Band> DarkBars(const ScreenShot& shot, const ScreenRect& area);

// A pixel's colour as one of the pure colours of the test pictures, or 0.
char PureColour(Rgb pixel);
