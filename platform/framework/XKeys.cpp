/*
 * Translates between X keysyms and virtual-key codes in both directions, by range arithmetic for
 * letters, digits and function keys and through one shared pair table for the rest. The functions
 * keep no state, and 0 means the key has no counterpart.
 */
#include "platform/framework/XKeys.h"

#include "platform/win32/WinInput.h"

namespace {

struct KeyPair {
    uint32_t keysym;
    UINT key;
};

// Keys beyond letters, digits and F keys. Where two keysyms give one key (left and right
// Shift), the first is the one a key code is looked up for.
constexpr UINT kSnapshot = 0x2C, kPause = 0x13;
constexpr KeyPair kKeys[] = {
    {0x0020, VK_SPACE},  {0xFF08, VK_BACK},   {0xFF09, VK_TAB},     {0xFF0D, VK_RETURN},
    {0xFF1B, VK_ESCAPE}, {0xFF50, VK_HOME},   {0xFF51, VK_LEFT},    {0xFF52, VK_UP},
    {0xFF53, VK_RIGHT},  {0xFF54, VK_DOWN},   {0xFF55, VK_PRIOR},   {0xFF56, VK_NEXT},
    {0xFF57, VK_END},    {0xFF61, kSnapshot}, {0xFF63, VK_INSERT},  {0xFFFF, VK_DELETE},
    {0xFFE1, VK_SHIFT},  {0xFFE2, VK_SHIFT},  {0xFFE3, VK_CONTROL}, {0xFFE4, VK_CONTROL},
    {0xFFE9, VK_MENU},   {0xFFEA, VK_MENU},   {0xFF13, kPause},     {0xFF6B, VK_CANCEL},
};

constexpr uint32_t kKeysymF1 = 0xFFBE;
constexpr UINT kFunctionKeys = 24;

} // namespace

UINT VirtualKeyFromKeysym(uint32_t keysym) {
    // Both letter cases land on the upper-case code, 'a' (0x61) becoming 'A' (0x41), so the way
    // back through KeysymFromVirtualKey yields the lower-case keysym.
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 'a' + 'A';
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
        return keysym;
    // Keysym 0xFFC2 lies 4 past F1, so it gives VK_F1 + 4, which is F5.
    if (keysym >= kKeysymF1 && keysym < kKeysymF1 + kFunctionKeys)
        return VK_F1 + (keysym - kKeysymF1);
    for (const KeyPair& p : kKeys)
        if (p.keysym == keysym)
            return p.key;
    return 0;
}

uint32_t KeysymFromVirtualKey(UINT key) {
    if (key >= 'A' && key <= 'Z')
        return key - 'A' + 'a';
    if (key >= '0' && key <= '9')
        return key;
    if (key >= VK_F1 && key < VK_F1 + kFunctionKeys)
        return kKeysymF1 + (key - VK_F1);
    for (const KeyPair& p : kKeys)
        if (p.key == key)
            return p.keysym;
    return 0;
}
