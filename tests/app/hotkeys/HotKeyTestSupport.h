// What the hot-key tests share: their application on an X server of their own, another X
// client that grabs keys (the server refuses it while the program holds them, which shows the
// program's grabs from outside), and keys pressed with xdotool as a user presses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

constexpr uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
constexpr uint32_t kKeysymF1 = 0xFFBE;

class OtherClient {
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // Grabs the key with the modifiers (no lock); true when the server granted it.
    bool Grab(uint16_t modifiers, uint32_t keysym);
    void Ungrab(uint16_t modifiers, uint32_t keysym);
    // Whether someone else holds the key: this client's grab is refused.
    bool HeldElsewhere(uint16_t modifiers, uint32_t keysym);

private:
    xcb_keycode_t Code(uint32_t keysym);
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

void Xdotool(const std::vector<std::string>& arguments);
// Starts the process's X server and its Qt application on it, with the modal script installed.
void StartXApplication();
