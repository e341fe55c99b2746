// Menus, accelerators and the tool bar.
#include "resources/ResourceLibrary.h"

#include "platform/framework/WinUser.h"
#include "resources/ResourceIds.h"

namespace {

// A row with P opens a popup, and the rows after it belong to that popup until one with E closes
// it. No depth is stored, so the order of the rows is the whole structure. In the main menu,
// "&Rating" opens inside "&Browse"; ID_LIST_RATING_NONE carries E and closes it, and the separator
// that follows belongs to "&Browse" again.
constexpr uint16_t P = RES_MENU_POPUP;
// E belongs on the last row of a popup and has to move when an item is added after that row. A
// popup that is itself the last item of its parent needs P | E. "&Wallpaper" shows this: the E on
// ID_WALLPAPER_RESTORE ends the submenu, the E on "&Wallpaper" ends "&Image" with it, and
// "&Adjust" is on the top level again.
constexpr uint16_t E = RES_MENU_END;
// Separator rows carry id 0 and a null text, so code that walks a table has to look at this flag
// before it reads the text. The popups here end in a command or a nested popup, not in a
// separator, which leaves E free to sit on a real item.
constexpr uint16_t S = RES_MENU_SEPARATOR;

// The main menu. The keys beside its items come from the accelerator table below, which the
// frame translates; an item whose text names a key after a tab has a key of its own window (the
// file list's Del, the frame's Pause and Esc).
const ResMenuItem kMainMenu[] = {
    {P, 0, "&File"},
    {0, ID_FILE_NEW, "&New"},
    {0, ID_FILE_OPEN, "&Open..."},
    {0, ID_FILE_OPEN_AS, "Open &As..."},
    {0, ID_FILE_CLOSE, "&Close"},
    {0, ID_FILE_SAVE, "&Save"},
    {0, ID_FILE_SAVE_AS, "Sa&ve As..."},
    {S, 0, nullptr},
    {0, ID_FILE_PAGE_SETUP, "Page Set&up..."},
    {0, ID_FILE_PRINT, "&Print..."},
    {S, 0, nullptr},
    {0, ID_FILE_SELECT_SOURCE, "Select Sou&rce..."},
    {0, ID_FILE_ACQUIRE, "Ac&quire..."},
    {S, 0, nullptr},
    {0, ID_FILE_MRU_FILE1, "Recent File"},
    {0, ID_FILE_MRU_FILE2, "Recent File"},
    {0, ID_FILE_MRU_FILE3, "Recent File"},
    {0, ID_FILE_MRU_FILE4, "Recent File"},
    {S, 0, nullptr},
    {E, ID_APP_EXIT, "E&xit"},
    {P, 0, "&Edit"},
    {0, ID_EDIT_UNDO, "&Undo"},
    {0, ID_EDIT_REDO, "&Redo"},
    {S, 0, nullptr},
    {0, ID_EDIT_COPY, "&Copy"},
    {0, ID_EDIT_PASTE, "&Paste"},
    {0, ID_EDIT_PASTE_NEW, "Paste as &New Image"},
    {E, ID_EDIT_EMPTY_CLIPBOARD, "&Empty Clipboard..."},
    {P, 0, "&Browse"},
    {0, ID_LIST_BACK, "&Back"},
    {0, ID_LIST_FORWARD, "&Forward"},
    {0, ID_LIST_UP, "&Up One Level"},
    {S, 0, nullptr},
    {0, ID_LIST_CUT, "Cu&t"},
    {0, ID_LIST_COPY, "&Copy"},
    {0, ID_LIST_PASTE, "&Paste"},
    {0, ID_LIST_DELETE, "&Delete\tDel"},
    {0, ID_LIST_RENAME, "Rena&me"},
    {0, ID_LIST_COPY_TO, "Cop&y To Folder..."},
    {0, ID_LIST_MOVE_TO, "Mo&ve To Folder..."},
    {0, ID_LIST_NEW_FOLDER, "New F&older"},
    {S, 0, nullptr},
    {0, ID_LIST_SELECT_ALL, "Select &All"},
    {0, ID_LIST_SELECT_FILES, "Select F&iles"},
    {0, ID_LIST_SELECT_IMAGES, "Select Ima&ges"},
    {0, ID_LIST_SELECT_INVERT, "I&nvert Selection"},
    {0, ID_LIST_SELECT_NONE, "Select Non&e"},
    {S, 0, nullptr},
    {P, 0, "&Rating"},
    {0, ID_LIST_RATING_FIRST, "&1 Star"},
    {0, ID_LIST_RATING_FIRST + 1, "&2 Stars"},
    {0, ID_LIST_RATING_FIRST + 2, "&3 Stars"},
    {0, ID_LIST_RATING_FIRST + 3, "&4 Stars"},
    {0, ID_LIST_RATING_FIRST + 4, "&5 Stars"},
    {E, ID_LIST_RATING_NONE, "&Not Rated"},
    {S, 0, nullptr},
    {0, ID_TREE_REFRESH, "Refres&h Folders"},
    {0, ID_TREE_WATCH, "&Watch Folders"},
    {S, 0, nullptr},
    {E, ID_LIST_OPTIONS, "Option&s..."},
    {P, 0, "&Image"},
    {0, ID_IMAGE_SIZE, "&Size..."},
    {0, ID_IMAGE_CROP, "&Crop..."},
    {S, 0, nullptr},
    {0, ID_IMAGE_MIRROR, "&Mirror"},
    {0, ID_IMAGE_FLIP, "&Flip"},
    {0, ID_IMAGE_ROTATE_LEFT, "Rotate &Left"},
    {0, ID_IMAGE_ROTATE_RIGHT, "Rotate &Right"},
    {0, ID_IMAGE_ROTATE_180, "Rotate 18&0"},
    {0, ID_IMAGE_ROTATE, "Rotate by an &Angle..."},
    {S, 0, nullptr},
    {P, 0, "Colour &Depth"},
    {0, ID_DEPTH_BILEVEL, "&Black and White"},
    {0, ID_DEPTH_GREY, "&Grey"},
    {0, ID_DEPTH_PALETTE, "&Palette..."},
    {E, ID_DEPTH_RGB, "&True Colour"},
    {0, ID_EDIT_PALETTE, "Edit &Palette..."},
    {0, ID_IMAGE_HISTOGRAM, "&Histogram..."},
    {0, ID_IMAGE_COUNT_COLORS, "Count C&olours"},
    {S, 0, nullptr},
    {0, ID_IMAGE_PATTERN_FILL, "Pattern F&ill..."},
    {0, ID_IMAGE_BORDER, "&Border and Shadow..."},
    {0, ID_IMAGE_OVERLAYS, "Image O&verlays..."},
    {0, ID_IMAGE_TEXT_OVERLAYS, "&Text Overlays..."},
    {S, 0, nullptr},
    {0, ID_IMAGE_EXPORT_ICON, "E&xport as Icon..."},
    {P | E, 0, "&Wallpaper"},
    {0, ID_WALLPAPER_CENTER, "&Centred"},
    {0, ID_WALLPAPER_TILE, "&Tiled"},
    {0, ID_WALLPAPER_STRETCH, "&Stretched"},
    {E, ID_WALLPAPER_RESTORE, "&Restore Previous"},
    {P, 0, "&Adjust"},
    {0, ID_ADJUST_LEVELS, "&Levels..."},
    {0, ID_ADJUST_AUTO_LEVELS, "&Auto Levels"},
    {0, ID_ADJUST_BRIGHTNESS_CONTRAST, "&Brightness and Contrast..."},
    {0, ID_ADJUST_COLOR_BALANCE, "Colour Bala&nce..."},
    {0, ID_ADJUST_HUE_SATURATION, "&Hue and Saturation..."},
    {0, ID_ADJUST_DESATURATE, "&Desaturate"},
    {0, ID_ADJUST_COLORIZE, "Colo&rise..."},
    {0, ID_ADJUST_CHANNEL_MIXER, "Channel &Mixer..."},
    {S, 0, nullptr},
    {0, ID_ADJUST_INVERT, "&Invert"},
    {0, ID_ADJUST_THRESHOLD, "&Threshold..."},
    {0, ID_ADJUST_EQUALIZE, "&Equalise..."},
    {E, ID_ADJUST_POSTERIZE, "&Posterise..."},
    {P, 0, "Fi&lter"},
    {0, ID_FILTER_BLUR, "&Blur"},
    {0, ID_FILTER_GAUSSIAN_BLUR, "&Gaussian Blur..."},
    {0, ID_FILTER_SHARPEN, "&Sharpen"},
    {0, ID_FILTER_UNSHARP_MASK, "&Unsharp Mask..."},
    {0, ID_FILTER_MEDIAN, "&Median..."},
    {0, ID_FILTER_CONVOLUTION, "&Custom Filter..."},
    {S, 0, nullptr},
    {0, ID_FILTER_ADD_NOISE, "Add &Noise..."},
    {0, ID_FILTER_RANDOM_DISPLACEMENT, "&Random Displacement..."},
    {0, ID_FILTER_MAXIMUM, "Ma&ximum..."},
    {0, ID_FILTER_MINIMUM, "M&inimum..."},
    {0, ID_FILTER_MOSAIC, "M&osaic..."},
    {E, ID_FILTER_SOLARIZE, "So&larise..."},
    {P, 0, "&Capture"},
    {0, ID_CAPTURE_SCREEN, "&Screen"},
    {0, ID_CAPTURE_WINDOW, "Active &Window"},
    {0, ID_CAPTURE_CLIENT, "&Client Area of Active Window"},
    {0, ID_CAPTURE_MAIN_WINDOW, "&Main Window"},
    {0, ID_CAPTURE_PICK_WINDOW, "&Pick a Window"},
    {S, 0, nullptr},
    {0, ID_CAPTURE_RECTANGLE, "&Rectangle"},
    {0, ID_CAPTURE_ELLIPSE, "&Ellipse"},
    {0, ID_CAPTURE_FREEHAND, "&Freehand Area"},
    {0, ID_CAPTURE_LAST_AREA, "&Last Area Again"},
    {S, 0, nullptr},
    {0, ID_CAPTURE_COLOR, "C&olour of a Pixel"},
    {0, ID_CAPTURE_CURSOR, "C&ursor"},
    {0, ID_CAPTURE_ICON_LIST, "System &Icons..."},
    {S, 0, nullptr},
    {0, ID_CAPTURE_HOT_KEYS, "&Hot Keys..."},
    {E, ID_CAPTURE_OPTIONS, "Op&tions..."},
    {P, 0, "&Tools"},
    {0, ID_TOOLS_BATCH, "&Batch Conversion..."},
    {0, ID_TOOLS_CONTACT_SHEET, "&Contact Sheet..."},
    {0, ID_TOOLS_ICON_WIZARD, "&Icon Wizard..."},
    {0, ID_TOOLS_BATCH_RENAME, "Batch &Rename..."},
    {0, ID_TOOLS_BATCH_FILE_TIME, "Set File &Times..."},
    {0, ID_TOOLS_CHECKSUM, "C&hecksums..."},
    {0, ID_TOOLS_CATEGORIES, "Clean &Up Catalogue..."},
    {S, 0, nullptr},
    {E, ID_TOOLS_PREFERENCES, "&Preferences..."},
    {P, 0, "&View"},
    {0, ID_VIEW_TOOLBAR, "&Tool Bar"},
    {0, ID_VIEW_STATUS_BAR, "&Status Bar"},
    {S, 0, nullptr},
    {0, ID_VIEW_FILELIST, "&File List"},
    {0, ID_VIEW_FOLDERTREE, "Fol&ders"},
    {0, ID_VIEW_SEARCH, "S&earch"},
    {0, ID_VIEW_ORGANIZER, "&Organizer"},
    {0, ID_VIEW_PROPERTIES, "&Properties"},
    {S, 0, nullptr},
    {0, ID_VIEW_BROWSE_MODE, "&Browse Mode"},
    {0, ID_VIEW_FULL_WINDOW, "F&ull Window"},
    {0, ID_VIEW_TO_TRAY, "To Tra&y"},
    {P, 0, "Slide Sho&w"},
    {0, ID_VIEW_FULL_SCREEN, "&Play"},
    {0, ID_VIEW_SLIDESHOW_PAUSE, "P&ause\tPause"},
    {0, ID_VIEW_PREVIOUS_ITEM, "Pre&vious Picture"},
    {0, ID_VIEW_NEXT_ITEM, "&Next Picture"},
    {S, 0, nullptr},
    {E, ID_VIEW_CLOSE_VIEWER, "&Close\tEsc"},
    {P, 0, "Pi&cture"},
    {0, ID_VIEW_FIT_WHOLE, "&Whole Picture"},
    {0, ID_VIEW_FIT_WIDTH, "Fit W&idth"},
    {0, ID_VIEW_FIT_HEIGHT, "Fit &Height"},
    {0, ID_VIEW_ENLARGE_SMALL, "&Enlarge Small Pictures"},
    {E, ID_VIEW_ROTATE_NONE, "N&o Rotation"},
    {P, 0, "Folder Pre&view"},
    {0, ID_PREVIEW_AS_BOOK, "As a &Book"},
    {E, ID_PREVIEW_AS_THUMBNAILS, "As &Thumbnails"},
    {S, 0, nullptr},
    {0, ID_VIEW_ZOOM_IN, "Zoom &In"},
    {0, ID_VIEW_ZOOM_OUT, "Zoo&m Out"},
    {0, ID_VIEW_ACTUAL_SIZE, "&Actual Size"},
    {0, ID_VIEW_PRINT_SIZE, "P&rint Size"},
    {0, ID_VIEW_FIT, "Fit i&n Window"},
    {0, ID_VIEW_ZOOM, "&Zoom..."},
    {S, 0, nullptr},
    {P | E, 0, "&Look"},
    {0, ID_VIEW_LOOK_BLUE, "&Blue"},
    {0, ID_VIEW_LOOK_BLACK, "B&lack"},
    {0, ID_VIEW_LOOK_AQUA, "&Aqua"},
    {E, ID_VIEW_LOOK_SILVER, "&Silver"},
    {P | E, 0, "&Help"},
    {0, ID_HELP, "&Help Topics\tF1"},
    {S, 0, nullptr},
    {E, ID_APP_ABOUT, "&About Orvalix..."},
};

// The tray icon's menu.
const ResMenuItem kTrayMenu[] = {
    {P | E, 0, "Tray"},
    {0, ID_TRAY_RESTORE, "&Restore"},
    {S, 0, nullptr},
    {E, ID_APP_EXIT, "E&xit"},
};

// The commands sit inside one outer popup, the form in which a context menu is usually kept in
// Windows resources, because a menu's top level is a bar. P | E makes that popup the only item of
// the top level, and the E on ID_METADATA_IMPORT closes the popup itself. New commands therefore
// go between these two rows.
const ResMenuItem kMetadataMenu[] = {
    {P | E, 0, "Metadata"},
    {0, ID_METADATA_WRITE_PART, "&Write These Fields to the File"},
    {0, ID_METADATA_WRITE_ALL, "Write &All Fields to the File"},
    {S, 0, nullptr},
    {0, ID_METADATA_REMOVE_PART, "&Remove These Fields from the File"},
    {0, ID_METADATA_REMOVE_ALL, "Remove All &Metadata from the File"},
    {S, 0, nullptr},
    {E, ID_METADATA_IMPORT, "&Import from Another File..."},
};

// Expands to two initialisers, the array's address and its element count, so it fits only inside a
// braced row whose neighbouring fields take these two in this order. It needs the array itself:
// with a pointer, sizeof would measure the pointer. For kTrayMenu it yields the address and 4. The
// cast would cut off a count above 65535.
#define ITEMS(array) array, static_cast<uint16_t>(sizeof array / sizeof array[0])

// The archive list's context menu.
const ResMenuItem kArchiveMenu[] = {
    {P | E, 0, "Archive"},
    {0, ID_ARCHIVE_SELECT_ALL, "Select &All"},
    {E, ID_ARCHIVE_EXTRACT, "&Extract..."},
};

// The picture window's menu: the show, the fit, the rotation and enlarging small pictures.
const ResMenuItem kViewOptionsMenu[] = {
    {P | E, 0, "View Options"},
    {0, ID_VIEW_SLIDESHOW_PLAY, "&Play"},
    {0, ID_VIEW_SLIDESHOW_PAUSE, "P&ause"},
    {0, ID_VIEW_PREVIOUS_ITEM, "Pre&vious"},
    {0, ID_VIEW_NEXT_ITEM, "&Next"},
    {S, 0, nullptr},
    {0, ID_VIEW_FIT_WHOLE, "&Whole Picture"},
    {0, ID_VIEW_FIT_WIDTH, "Fit W&idth"},
    {0, ID_VIEW_FIT_HEIGHT, "Fit &Height"},
    {0, ID_VIEW_ENLARGE_SMALL, "&Enlarge Small Pictures"},
    {S, 0, nullptr},
    {0, ID_VIEW_ROTATE_NONE, "N&o Rotation"},
    {0, ID_VIEW_ROTATE_LEFT, "Rotate &Left"},
    {0, ID_VIEW_ROTATE_180, "Rotate &180"},
    {E, ID_VIEW_ROTATE_RIGHT, "Rotate &Right"},
};

// The menu of the file list's menu button: selections, folders and the list's options.
const ResMenuItem kFileListMenu[] = {
    {P, 0, "File List"},
    {0, ID_LIST_SELECT_ALL, "Select &All"},
    {0, ID_LIST_SELECT_FILES, "Select &Files"},
    {0, ID_LIST_SELECT_IMAGES, "Select &Images"},
    {0, ID_LIST_SELECT_INVERT, "In&vert Selection"},
    {0, ID_LIST_SELECT_NONE, "Select &None"},
    {S, 0, nullptr},
    {0, ID_LIST_NEW_FOLDER, "New F&older"},
    {0, ID_LIST_RENAME, "&Rename"},
    {0, ID_LIST_COPY_TO, "&Copy To Folder..."},
    {0, ID_LIST_MOVE_TO, "&Move To Folder..."},
    {S, 0, nullptr},
    {E, ID_LIST_OPTIONS, "Option&s..."},
};

// The organizer tree's context menus: a category's and a rating's.
const ResMenuItem kCategoryMenu[] = {
    {P, 0, "Category"},
    {0, ID_ORGANIZER_LINK, "&Add Selected Files"},
    {0, ID_ORGANIZER_UNLINK, "&Remove Selected Files"},
    {S, 0, nullptr},
    {0, ID_ORGANIZER_NEW, "&New Category..."},
    {0, ID_ORGANIZER_CUT, "Cu&t"},
    {0, ID_ORGANIZER_COPY, "&Copy"},
    {0, ID_ORGANIZER_PASTE, "&Paste"},
    {0, ID_ORGANIZER_DELETE, "&Delete"},
    {S, 0, nullptr},
    {E, ID_ORGANIZER_PROPERTIES, "Propert&ies..."},
};

// The title row counts as an item like the others, so ITEMS gives 3 for this table although it
// offers two commands. The letter after each & is the item's mnemonic and should differ from the
// others in the same popup; here they are R and C.
const ResMenuItem kRatingMenu[] = {
    {P, 0, "Rating"},
    {0, ID_ORGANIZER_SET_RATING, "&Rate Selected Files"},
    {E, ID_ORGANIZER_CLEAR_RATING, "&Clear Rating of Selected Files"},
};

// The item arrays have internal linkage, so a menu can be reached from outside only through its
// row here; a new array needs a new row. The count beside each array covers its flat rows with
// titles, separators and nested items included: kCategoryMenu gives 11. An id needs to be unique
// within one kind of resource only, for IDR_MAINFRAME names the main menu, its accelerators, its
// tool bar, a bitmap and an icon.
const ResMenu kMenus[] = {
    {IDR_MAINFRAME, ITEMS(kMainMenu)},
    {IDR_METADATA_MENU, ITEMS(kMetadataMenu)},
    {IDR_ARCHIVE_MENU, ITEMS(kArchiveMenu)},
    {IDR_FILELIST_MENU, ITEMS(kFileListMenu)},
    {IDR_VIEW_CONTEXT, ITEMS(kViewOptionsMenu)},
    {IDR_TRAY_MENU, ITEMS(kTrayMenu)},
    // The organizer tree's context menus.
    {IDR_CATEGORY_MENU, ITEMS(kCategoryMenu)},
    {IDR_RATING_MENU, ITEMS(kRatingMenu)},
};

// With this flag the key field is a virtual key code and not a character. Letters and digits have
// virtual key codes equal to their upper-case ASCII codes, which is why 'N' and '0' can be written
// as literals. A lower-case letter would name another key: 'p' is 0x70, the code of F1.
constexpr uint8_t kKey = RES_ACCEL_VIRTKEY;
// Each of the modifier constants already includes the virtual-key flag, so a row cannot lose it by
// naming a modifier alone. A key with two modifiers can be written as kCtrl | kShift, since the
// shared bit simply stays set.
constexpr uint8_t kCtrl = RES_ACCEL_VIRTKEY | RES_ACCEL_CONTROL;
// Serves Shift+Insert, the older key for pasting, which sits beside Ctrl+Insert for copying. Both
// rows name the picture's edit commands only, so unlike Ctrl+C and Ctrl+V they have no second row
// that falls to the file list.
constexpr uint8_t kShift = RES_ACCEL_VIRTKEY | RES_ACCEL_SHIFT;
// Windows sends keys pressed with Alt as system key messages, so the loop that translates this
// table must pass those on as well as the ordinary key messages. Otherwise Alt+Left, Alt+Right and
// Alt+Up would not reach the browse commands.
constexpr uint8_t kAlt = RES_ACCEL_VIRTKEY | RES_ACCEL_ALT;
// The function keys have consecutive virtual key codes from 0x70, so F11 is 0x70 + 10 = 0x7A.
// These values need the virtual-key flag beside them; read as characters they would be 'p', 'q'
// and 'z'.
constexpr uint16_t kF1 = 0x70, kF2 = 0x71, kF11 = 0x7A;

// A key listed twice stands for the first of its commands that is enabled now: Ctrl+C copies the
// picture in edit mode and the selected files in browse mode.
const ResAccelerator kMainAccelerators[] = {
    {kCtrl, 'N', ID_FILE_NEW},
    {kCtrl, 'O', ID_FILE_OPEN},
    {kCtrl, 'S', ID_FILE_SAVE},
    {kCtrl, 'P', ID_FILE_PRINT},
    {kCtrl, 'Z', ID_EDIT_UNDO},
    {kCtrl, 'Y', ID_EDIT_REDO},
    {kCtrl, 'C', ID_EDIT_COPY},
    {kCtrl, 'V', ID_EDIT_PASTE},
    {kCtrl, VK_INSERT, ID_EDIT_COPY},
    {kShift, VK_INSERT, ID_EDIT_PASTE},
    {kAlt, VK_LEFT, ID_LIST_BACK},
    {kAlt, VK_RIGHT, ID_LIST_FORWARD},
    {kAlt, VK_UP, ID_LIST_UP},
    {kCtrl, 'X', ID_LIST_CUT},
    {kCtrl, 'C', ID_LIST_COPY},
    {kCtrl, 'V', ID_LIST_PASTE},
    {kKey, kF2, ID_LIST_RENAME},
    {kCtrl, 'A', ID_LIST_SELECT_ALL},
    // Ctrl+1 to Ctrl+8, F5 and F6 are the capture hot keys' defaults: the ratings are set and
    // the slide show started from the menus.
    {kCtrl, '0', ID_LIST_RATING_NONE},
    {kCtrl, 'R', ID_TREE_REFRESH},
    {kCtrl, 'B', ID_VIEW_BROWSE_MODE},
    {kKey, kF11, ID_VIEW_FULL_WINDOW},
    {kKey, kF1, ID_HELP},
};

// The order of rows in kMainAccelerators carries meaning for repeated keys. Ctrl+V stands first
// for ID_EDIT_PASTE and eight rows later for ID_LIST_PASTE, so the picture's command wins whenever
// both are enabled. Sorting the table by key or command could swap that. ITEMS counts each row,
// repeated keys included, and gives 23.
const ResAcceleratorTable kAccelerators[] = {
    {IDR_MAINFRAME, ITEMS(kMainAccelerators)},
};

} // namespace

// The buttons of the main tool bar, in order; 0 is a separator.
extern const uint16_t kMainToolBarButtons[] = {
    ID_FILE_OPEN,
    ID_FILE_SAVE,
    0,
    ID_EDIT_UNDO,
    ID_EDIT_REDO,
    0,
    ID_EDIT_COPY,
    ID_EDIT_PASTE,
    0,
    ID_IMAGE_ROTATE_LEFT,
    ID_IMAGE_ROTATE_RIGHT,
    0,
    ID_VIEW_ZOOM,
    0,
    ID_APP_ABOUT,
};
// The count has to be computed here, where the array's bound is known. Pictures.cpp declares the
// array with empty brackets and cannot apply sizeof to it, so it reads this constant. It includes
// the separators: 15 entries, of which 10 are buttons and 5 are zeros. Without extern a const at
// namespace scope would have internal linkage and the other file would not link.
extern const uint16_t kMainToolBarButtonCount =
    sizeof kMainToolBarButtons / sizeof kMainToolBarButtons[0];

namespace {

// The file list pane's tool bar; its last button drops the file list's menu down.
const uint16_t kFileListToolBarButtons[] = {
    ID_LIST_BACK, ID_LIST_FORWARD, ID_LIST_UP,     0, ID_LIST_CUT,
    ID_LIST_COPY, ID_LIST_PASTE,   ID_LIST_DELETE, 0, ID_LIST_MENU,
};

// The two 16s are the width and height of one button image and match the 16-pixel cells that
// DrawGlyph in Pictures.cpp fills for the main bar. That bitmap has a cell per button and none per
// separator, so an image's index is not the entry's index: ID_EDIT_UNDO is entry 3 but image 2.
// ToolBarBitmap reads the same array, so reordering the buttons reorders their pictures too.
const ResToolBar kToolBars[] = {
    {IDR_MAINFRAME, 16, 16, kMainToolBarButtons, kMainToolBarButtonCount},
    {IDR_FILELIST_TOOLBAR, 16, 16, ITEMS(kFileListToolBarButtons)},
};

} // namespace

// Writes the number of menus, now 8, and not the number of their rows, which each entry carries
// for itself. The count pointer is written without a test and must not be null.
const ResMenu* ResourceMenus(uint32_t* count) {
    *count = sizeof kMenus / sizeof kMenus[0];
    // The table is constant data with static storage: the caller must not free it and may keep
    // pointers into it for as long as the program runs.
    return kMenus;
}

// One table is listed, so the count is 1, while the 23 keys are counted inside that table's entry.
// A loop over the keys therefore needs both counts. As with the menus, count must point to a real
// variable.
const ResAcceleratorTable* ResourceAccelerators(uint32_t* count) {
    *count = sizeof kAccelerators / sizeof kAccelerators[0];
    return kAccelerators;
}

// Counts the bars and not their buttons. Each entry leads to an array of command ids in which 0
// stands for a separator, so a caller has to test for 0 before it treats an id as a command.
const ResToolBar* ResourceToolBars(uint32_t* count) {
    *count = sizeof kToolBars / sizeof kToolBars[0];
    return kToolBars;
}

#undef ITEMS
