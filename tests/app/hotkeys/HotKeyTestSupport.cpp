/*
 * Watches and works the program's hot keys from outside. A second X connection tries to grab a key
 * on the root window, and the server's answer tells whether another client holds it, while xdotool
 * supplies the key presses. StartXApplication comes first, since both need the display it starts.
 */
#include "tests/app/hotkeys/HotKeyTestSupport.h"

#include "platform/framework/ModalHook.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

OtherClient::OtherClient() : m_connection(ConnectToDisplay()) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

OtherClient::~OtherClient() {
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool OtherClient::Grab(uint16_t modifiers, uint32_t keysym) {
    xcb_keycode_t code = Code(keysym);
    // The checked form waits for the server's answer, so a refused grab comes back here as an
    // error that the caller must free.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, code,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}

void OtherClient::Ungrab(uint16_t modifiers, uint32_t keysym) {
    xcb_ungrab_key(m_connection, Code(keysym), m_root, modifiers);
    // Without the flush the request could stay in the connection's buffer and the key would remain
    // grabbed.
    xcb_flush(m_connection);
}

// Probes by grabbing, then lets go at once so the probe does not block the program. A key this
// client already holds counts as free and loses its grab.
bool OtherClient::HeldElsewhere(uint16_t modifiers, uint32_t keysym) {
    if (!Grab(modifiers, keysym))
        return true;
    Ungrab(modifiers, keysym);
    return false;
}

xcb_keycode_t OtherClient::Code(uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
    xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
    std::free(codes);
    return code;
}

void Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {tool::kXdotool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ToolRun run = RunProgram(command);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

void StartXApplication() {
    ASSERT_EQ(QCoreApplication::instance(), nullptr)
        << "the test needs a process of its own for its X application";
    ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
    // QApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "hotkey_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    Script().Clear();
    AfxSetModalHook(&Script());
}
