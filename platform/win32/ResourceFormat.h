// The layout of the resource library's tables. The library (orvxres.so) and the program's loader
// both include this header; the library hands the whole set out through one C entry point.
#pragma once

#include <cstdint>

// One string of the string table, UTF-8.
struct ResString {
    uint16_t id;
    const char* text;
};

// One control of a dialog template. Positions and sizes are in dialog units.
struct ResDialogItem {
    const char* className; // "Button", "Edit", "Static", "ComboBox", "ListBox",
                           // "SysListView32", "msctls_updown32", "msctls_progress32", or a
                           // class the program registers ("ORVALIXProgressCtrl")
    const char* text;
    uint16_t id;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
};

struct ResDialogTemplate {
    uint16_t id;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    const char* caption;
    const ResDialogItem* items;
    uint16_t itemCount;
};

// Menu items in the order of a Windows menu template: a popup's items follow it, its last item
// carries RES_MENU_END.
constexpr uint16_t RES_MENU_GRAYED = 0x0001;
constexpr uint16_t RES_MENU_CHECKED = 0x0008;
constexpr uint16_t RES_MENU_POPUP = 0x0010;
constexpr uint16_t RES_MENU_END = 0x0080;
constexpr uint16_t RES_MENU_SEPARATOR = 0x0800;

struct ResMenuItem {
    uint16_t flags;
    uint16_t id; // command id; 0 for popups and separators
    const char* text;
};

struct ResMenu {
    uint16_t id;
    const ResMenuItem* items;
    uint16_t itemCount;
};

// Accelerator flags as in a Windows accelerator table.
constexpr uint8_t RES_ACCEL_VIRTKEY = 0x01;
constexpr uint8_t RES_ACCEL_SHIFT = 0x04;
constexpr uint8_t RES_ACCEL_CONTROL = 0x08;
constexpr uint8_t RES_ACCEL_ALT = 0x10;

struct ResAccelerator {
    uint8_t flags;
    uint16_t key; // virtual-key code with RES_ACCEL_VIRTKEY, else a character
    uint16_t command;
};

struct ResAcceleratorTable {
    uint16_t id;
    const ResAccelerator* entries;
    uint16_t count;
};

// A tool bar: button commands in order, 0 for a separator; the bitmap of the same id holds one
// image per button (separators have none), side by side.
struct ResToolBar {
    uint16_t id;
    uint16_t buttonWidth;
    uint16_t buttonHeight;
    const uint16_t* commands;
    uint16_t count;
};

// Binary resources: bitmaps as packed DIBs, icons and cursors as .ico and .cur file images,
// sounds as RIFF WAVE files, palettes as LOGPALETTE records (version, count, then red, green,
// blue and flags per entry).
struct ResBlob {
    uint16_t id;
    const uint8_t* data;
    uint32_t size;
};

struct ResourceTable {
    uint32_t version;
    const ResString* strings;
    uint32_t stringCount;
    const ResDialogTemplate* dialogs;
    uint32_t dialogCount;
    const ResMenu* menus;
    uint32_t menuCount;
    const ResAcceleratorTable* accelerators;
    uint32_t acceleratorCount;
    const ResToolBar* toolBars;
    uint32_t toolBarCount;
    const ResBlob* bitmaps;
    uint32_t bitmapCount;
    const ResBlob* icons;
    uint32_t iconCount;
    const ResBlob* cursors;
    uint32_t cursorCount;
    const ResBlob* sounds;
    uint32_t soundCount;
    const ResBlob* palettes;
    uint32_t paletteCount;
};

constexpr uint32_t RESOURCE_TABLE_VERSION = 1;

// The library's one exported function; null when the asked version is not the library's.
#define ORVX_RESOURCE_ENTRY_POINT "OrvxGetResourceTable"
extern "C" typedef const ResourceTable* (*OrvxGetResourceTableFn)(uint32_t version);
