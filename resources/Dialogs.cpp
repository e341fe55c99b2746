// Dialog templates, in dialog units.
#include "resources/ResourceLibrary.h"

#include "platform/framework/DateTimePicker.h"
#include "platform/framework/WinUser.h"
#include "resources/ResourceIds.h"

namespace {

// Style of the framed dialogs in the table at the end. DS_CENTER places the window, so the zero
// positions given there have no effect. WS_VISIBLE is absent: under Win32 rules a modal dialog is
// shown anyway, but one created modeless stays hidden until it is shown by a call. WS_SYSMENU
// gives the close box, which sends IDCANCEL just as Escape does; dialogs that must not offer the
// box spell out their style instead of using this one.
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
// Base of the control styles below. WS_VISIBLE makes a control appear together with its dialog, so
// an item that has to start hidden must not build on this. The text about a missing scanner in
// kScanPicker does so by naming WS_CHILD alone, and it stays hidden until code shows it.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// BS_DEFPUSHBUTTON makes this the button that Enter presses, so a dialog may hold one at most. The
// style says nothing about the id: kPrintAbort and kIconList put it on IDCANCEL, and kChecksum on
// its Compute button, which makes Enter compute instead of closing the dialog.
constexpr DWORD kOk = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// A plain push button with a tab stop. It is also the style of Browse, Load, Save and similar
// buttons, so its use does not mean that a button cancels; that is decided by the id IDCANCEL.
// Changing these bits therefore changes far more than the Cancel buttons.
constexpr DWORD kCancel = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// BS_AUTOCHECKBOX flips its own mark on a click, so code only has to read the state. The few boxes
// that use BS_CHECKBOX instead, such as Keep proportions in kImageSize, change only when the
// dialog's code sets them.
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// Opens a set of radio buttons. WS_GROUP marks where the set starts, and it runs on through the
// list to the next item with WS_GROUP; choosing one button clears the others of that set only.
// Only this first button has a tab stop, and the arrow keys move within the set. Two sets in one
// dialog, as in kPng, each need a button of this style or they would clear each other.
constexpr DWORD kFirstRadio = kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON;
// A further button of the set opened by the nearest kFirstRadio before it in the item list.
// Position on the screen plays no part: moving such an item in the list past another kFirstRadio
// puts it into a different set.
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
// Draws a frame with a caption and nothing more. The controls inside are not its children, so
// their positions count from the dialog's corner, and moving a box means moving each of its
// controls too. It does not separate radio buttons either; WS_GROUP does that.
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
// SS_LEFT wraps its text at the right edge, so the height decides how many lines can be seen: 9
// units hold one line, 18 hold two. An ampersand marks the access key, which moves the focus to
// the next tab stop in the list; a label must therefore stand before its field, and a literal
// ampersand has to be doubled.
constexpr DWORD kLabel = kChild | SS_LEFT;

// Expands to two initialisers, the array's address and its element count, which fill the last two
// fields of a table entry. The count comes from sizeof, so the argument must be the array itself;
// a pointer would compile and yield a wrong number. Adding or removing an item needs no change to
// the table, though the dialog's size there may. The count is kept in 16 bits.
#define ITEMS(array) array, static_cast<uint16_t>(sizeof array / sizeof array[0])

// The picture and the link button have no text here, so what they show has to be supplied at run
// time through their ids. The picture spans 7 to 87 units across and the text column begins at 96.
// OK is the sole closing button, but Escape and the close box still send IDCANCEL, so the dialog's
// code has to accept that id as well.
const ResDialogItem kAbout[] = {
    {"Static", "", IDC_ABOUT_PICTURE, kLabel, 0, 7, 7, 80, 100},
    {"Static", "Orvalix", IDC_STATIC, kLabel, 0, 96, 10, 130, 10},
    {"Static", "Version 4.10", IDC_STATIC, kLabel, 0, 96, 24, 130, 10},
    {"Static", "Browse, view, organise, edit and convert your pictures.", IDC_STATIC, kLabel, 0, 96,
     40, 130, 28},
    {"Static", "Copyright (C) Tessaro. All rights reserved.", IDC_STATIC, kLabel, 0, 96, 72, 130,
     18},
    {"Button", "", IDC_ABOUT_LINK, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 96, 92, 130, 12},
    {"Button", "OK", IDOK, kOk, 0, 176, 114, 50, 14},
};

// The quality is given twice, by a slider and by an edit, and neither updates the other by itself.
// The slider is a static control: SS_NOTIFY makes it report clicks and WS_TABSTOP lets it take the
// focus, while drawing and dragging need code behind it. As it comes first after the label, the
// access key Q leads to the slider, not to the edit. IDC_SAVE_METADATA is shared with the TIFF
// options.
const ResDialogItem kJpeg[] = {
    {"Static", "&Quality:", IDC_STATIC, kLabel, 0, 7, 10, 36, 9},
    {"Static", "", IDC_JPEG_QUALITY_SLIDER, kChild | SS_NOTIFY | WS_TABSTOP, 0, 44, 7, 120, 14},
    {"Edit", "", IDC_JPEG_QUALITY_EDIT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT,
     0, 170, 7, 33, 14},
    {"Button", "&Progressive", IDC_JPEG_PROGRESSIVE, kCheck, 0, 7, 30, 196, 10},
    {"Button", "Save the picture's &metadata (Exif, XMP, IPTC)", IDC_SAVE_METADATA, kCheck, 0, 7,
     44, 200, 10},
    {"Button", "OK", IDOK, kOk, 0, 103, 66, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 157, 66, 50, 14},
};

// The measures show the layout rule used for most of these dialogs: a margin of 7 units and a gap
// of 4 between buttons. OK runs from 53 to 103, Cancel from 107 to 157, and 157 + 7 gives the
// width of 164 in the table; likewise 58 + 14 + 7 gives the height of 79.
const ResDialogItem kBmp[] = {
    {"Button", "File format", IDC_STATIC, kGroupBox, 0, 7, 7, 150, 44},
    {"Button", "&Windows", IDC_BMP_WINDOWS, kFirstRadio, 0, 15, 19, 130, 10},
    {"Button", "&OS/2", IDC_BMP_OS2, kRadio, 0, 15, 33, 130, 10},
    {"Button", "OK", IDOK, kOk, 0, 53, 58, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 107, 58, 50, 14},
};

// One self-toggling box, with the buttons at the same horizontal places as in the BMP and TIFF
// options, so the three dialogs share the width of 164. The height follows from the button row: 28
// + 14 + 7 = 49.
const ResDialogItem kTga[] = {
    {"Button", "&Run-length compression", IDC_TGA_RLE, kCheck, 0, 7, 9, 150, 10},
    {"Button", "OK", IDOK, kOk, 0, 53, 28, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 107, 28, 50, 14},
};

// Holds two independent radio sets, six row filters and two interlacing choices; the second
// kFirstRadio ends the first set. Both sets contain a choice called None, so the access keys
// differ: N for the filter, O for the interlacing. The access keys of a dialog have to stay
// distinct, because a repeated one merely moves between its owners instead of choosing.
const ResDialogItem kPng[] = {
    {"Button", "Row filter", IDC_STATIC, kGroupBox, 0, 7, 7, 100, 100},
    {"Button", "&None", IDC_PNG_FILTER_NONE, kFirstRadio, 0, 15, 19, 85, 10},
    {"Button", "&Sub", IDC_PNG_FILTER_SUB, kRadio, 0, 15, 33, 85, 10},
    {"Button", "&Up", IDC_PNG_FILTER_UP, kRadio, 0, 15, 47, 85, 10},
    {"Button", "&Average", IDC_PNG_FILTER_AVERAGE, kRadio, 0, 15, 61, 85, 10},
    {"Button", "&Paeth", IDC_PNG_FILTER_PAETH, kRadio, 0, 15, 75, 85, 10},
    {"Button", "&Best per row", IDC_PNG_FILTER_ALL, kRadio, 0, 15, 89, 85, 10},
    {"Button", "Interlacing", IDC_STATIC, kGroupBox, 0, 113, 7, 100, 44},
    {"Button", "N&one", IDC_PNG_INTERLACE_NONE, kFirstRadio, 0, 121, 19, 85, 10},
    {"Button", "A&dam7", IDC_PNG_INTERLACE_ADAM7, kRadio, 0, 121, 33, 85, 10},
    {"Button", "OK", IDOK, kOk, 0, 109, 114, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 163, 114, 50, 14},
};

// The palette field is a static control that relies on SS_NOTIFY: without it a static lets mouse
// clicks fall through to the dialog, and no colour could be picked through the control. The field
// is larger than the colours may need, and the instruction above it gives clicks beside them a
// meaning of their own, so code has to tell a hit from a miss.
const ResDialogItem kGif[] = {
    {"Static", "Click a colour to make it transparent; click beside the colours for none.",
     IDC_STATIC, kLabel, 0, 7, 7, 180, 18},
    {"Static", "", IDC_GIF_PALETTE, kChild | SS_NOTIFY | WS_TABSTOP, 0, 7, 28, 180, 100},
    {"Button", "&Interlaced", IDC_GIF_INTERLACED, kCheck, 0, 7, 134, 180, 10},
    {"Button", "OK", IDOK, kOk, 0, 83, 152, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 137, 152, 50, 14},
};

// Six compressions form one radio set, 14 units apart from 19 to 89, so the last button ends at 99
// inside a frame that reaches to 107. A seventh would need a taller frame and everything below
// moved down, with the height of 153 in the table raised by the same amount.
const ResDialogItem kTiff[] = {
    {"Button", "Compression", IDC_STATIC, kGroupBox, 0, 7, 7, 150, 100},
    {"Button", "&None", IDC_TIFF_NONE, kFirstRadio, 0, 15, 19, 130, 10},
    {"Button", "CCITT Group &3", IDC_TIFF_GROUP3, kRadio, 0, 15, 33, 130, 10},
    {"Button", "CCITT Group &4", IDC_TIFF_GROUP4, kRadio, 0, 15, 47, 130, 10},
    {"Button", "&LZW", IDC_TIFF_LZW, kRadio, 0, 15, 61, 130, 10},
    {"Button", "&PackBits", IDC_TIFF_PACKBITS, kRadio, 0, 15, 75, 130, 10},
    {"Button", "&Deflate", IDC_TIFF_DEFLATE, kRadio, 0, 15, 89, 130, 10},
    {"Button", "Save the picture's &metadata", IDC_SAVE_METADATA, kCheck, 0, 7, 114, 150, 10},
    {"Button", "OK", IDOK, kOk, 0, 53, 132, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 107, 132, 50, 14},
};

// A report list without column headers still needs one column inserted by code, or its rows show
// nothing. WS_EX_CLIENTEDGE stands in the extended style field, which is 0 for most items. The
// table adds WS_THICKFRAME to this dialog, so the user can resize it, and the list and the button
// keep their places unless code moves them. Close carries IDOK; Escape arrives as IDCANCEL.
const ResDialogItem kBatchLog[] = {
    {"Static", "These files could not be converted:", IDC_STATIC, kLabel, 0, 7, 7, 300, 9},
    {"SysListView32", "", IDC_BATCH_LOG_LIST,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL |
         LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE, 7, 19, 300, 150},
    {"Button", "Close", IDOK, kOk, 0, 257, 176, 50, 14},
};

// The browser's delayed progress dialog: a text and a Cancel button, shown without being
// activated.
const ResDialogItem kDelayedProgress[] = {
    {"Static", "", IDC_PROGRESS_TEXT, kLabel, 0, 7, 7, 186, 20},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 143, 32, 50, 14},
};

// The batch tools' run: the file under way over the bar of listed items done.
const ResDialogItem kBatchProgress[] = {
    {"Static", "", IDC_FILE_PROGRESS_NAME, kLabel, 0, 7, 7, 246, 9},
    {"msctls_progress32", "", IDC_FILE_PROGRESS_BAR, kChild, 0, 7, 22, 246, 10},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 203, 40, 50, 14},
};

// The edit has no ES_NUMBER, so it accepts any character and the text has to be parsed and its
// range checked when it is read. The size in the table follows from the buttons: 61 + 50 + 7 = 118
// across and 28 + 14 + 7 = 49 down.
const ResDialogItem kZoom[] = {
    {"Static", "&Zoom (%):", IDC_STATIC, kLabel, 0, 7, 9, 44, 9},
    {"Edit", "", IDC_ZOOM_PERCENT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     54, 7, 50, 14},
    {"Button", "OK", IDOK, kOk, 0, 7, 28, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 61, 28, 50, 14},
};

// The file operations' clash question: which entry exists, the two entries side by side, the
// choice and whether it holds for the rest of the operation.
const ResDialogItem kReplaceConfirm[] = {
    {"Static", "", IDC_REPLACE_QUESTION, kLabel, 0, 7, 7, 286, 20},
    {"SysListView32", "", IDC_REPLACE_FILES,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER,
     WS_EX_CLIENTEDGE, 7, 30, 286, 46},
    {"Static", "&What to do:", IDC_STATIC, kLabel, 0, 7, 86, 60, 9},
    {"ComboBox", "", IDC_REPLACE_CHOICE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 70,
     84, 223, 56},
    {"Button", "Do this for &all further clashes", IDC_REPLACE_APPLY_TO_ALL, kCheck, 0, 7, 104, 286,
     10},
    {"Button", "OK", IDOK, kOk, 0, 189, 122, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 243, 122, 50, 14},
};

// The progress of copies, moves and deletes: what is done, the entry, where from and to.
const ResDialogItem kFileProgress[] = {
    {"Static", "", IDC_FILE_PROGRESS_ACTION, kLabel, 0, 7, 7, 246, 9},
    {"Static", "", IDC_FILE_PROGRESS_NAME, kLabel, 0, 7, 20, 246, 9},
    {"Static", "", IDC_FILE_PROGRESS_FROM, kLabel, 0, 7, 32, 246, 9},
    {"Static", "", IDC_FILE_PROGRESS_TO, kLabel, 0, 7, 44, 246, 9},
    {"msctls_progress32", "", IDC_FILE_PROGRESS_BAR, kChild, 0, 7, 58, 246, 10},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 203, 74, 50, 14},
};

// Right-aligned, single-line edit for numbers. ES_NUMBER is left out, which lets a minus sign and
// a decimal separator through, as a gamma or a negative offset needs; it also lets letters
// through, so the reader of the field must validate the text. kByteField, kNumberEdit and
// kCriterionNumber further down have the same bits and set no limits either.
constexpr DWORD kNumber = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT;
// CBS_DROPDOWNLIST allows a choice from the list but no typing, so the selected index is enough to
// read it. The height given for such an item covers the dropped list as well: 60 units are mostly
// list, while the closed field takes its height from the font. A value as small as the field alone
// could leave no room to drop.
constexpr DWORD kUnitList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

const ResDialogItem kImageSize[] = {
    {"Button", "Pixel size", IDC_STATIC, kGroupBox, 0, 7, 7, 186, 48},
    {"Static", "&Width:", IDC_STATIC, kLabel, 0, 14, 21, 46, 9},
    {"Edit", "", IDC_SIZE_WIDTH, kNumber, 0, 62, 19, 50, 14},
    {"ComboBox", "", IDC_SIZE_WIDTH_UNIT, kUnitList, 0, 116, 19, 64, 60},
    {"Static", "&Height:", IDC_STATIC, kLabel, 0, 14, 38, 46, 9},
    {"Edit", "", IDC_SIZE_HEIGHT, kNumber, 0, 62, 36, 50, 14},
    {"ComboBox", "", IDC_SIZE_HEIGHT_UNIT, kUnitList, 0, 116, 36, 64, 60},
    {"Button", "Print size", IDC_STATIC, kGroupBox, 0, 7, 59, 186, 65},
    {"Static", "W&idth:", IDC_STATIC, kLabel, 0, 14, 73, 46, 9},
    {"Edit", "", IDC_SIZE_PRINT_WIDTH, kNumber, 0, 62, 71, 50, 14},
    {"ComboBox", "", IDC_SIZE_PRINT_WIDTH_UNIT, kUnitList, 0, 116, 71, 64, 60},
    {"Static", "H&eight:", IDC_STATIC, kLabel, 0, 14, 90, 46, 9},
    {"Edit", "", IDC_SIZE_PRINT_HEIGHT, kNumber, 0, 62, 88, 50, 14},
    {"ComboBox", "", IDC_SIZE_PRINT_HEIGHT_UNIT, kUnitList, 0, 116, 88, 64, 60},
    {"Static", "&Resolution:", IDC_STATIC, kLabel, 0, 14, 107, 46, 9},
    {"Edit", "", IDC_SIZE_RESOLUTION, kNumber, 0, 62, 105, 50, 14},
    {"ComboBox", "", IDC_SIZE_RESOLUTION_UNIT, kUnitList, 0, 116, 105, 64, 60},
    {"Button", "&Keep proportions", IDC_SIZE_KEEP_ASPECT, kChild | WS_TABSTOP | BS_CHECKBOX, 0, 7,
     130, 186, 10},
    {"Static", "Re&sampling:", IDC_STATIC, kLabel, 0, 7, 148, 52, 9},
    {"ComboBox", "", IDC_SIZE_FILTER, kUnitList, 0, 62, 146, 104, 22},
    {"Static", "", IDC_SIZE_ESTIMATE, kLabel, 0, 7, 163, 186, 9},
    {"Button", "OK", IDOK, kOk, 0, 200, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 200, 25, 50, 14},
};

// The second label is empty and takes the number once it is known; it has an id of its own because
// IDC_STATIC is shared by the fixed labels and cannot single one out. At 70 units it holds about
// 17 average characters, since four horizontal units equal one average character width.
const ResDialogItem kColorCount[] = {
    {"Static", "Distinct colours:", IDC_STATIC, kLabel, 0, 7, 9, 70, 9},
    {"Static", "", IDC_COLOR_COUNT, kLabel, 0, 80, 9, 70, 9},
    {"Button", "OK", IDOK, kOk, 0, 100, 26, 50, 14},
};

// The up-down control has neither UDS_AUTOBUDDY nor UDS_SETBUDDYINT, so it does not attach itself
// to the edit or write numbers into it; code must link the two and carry the value over. It stands
// flush with the edit, 76 + 40 = 116. The ids of the angle and of the two directions appear again
// in kBatchProcess, so code that reads them by id can work with either window.
const ResDialogItem kRotate[] = {
    {"Static", "&Angle (degrees):", IDC_STATIC, kLabel, 0, 7, 9, 68, 9},
    {"Edit", "", IDC_ROTATE_ANGLE, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     76, 7, 40, 14},
    {"msctls_updown32", "", IDC_ROTATE_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 116, 7, 10, 14},
    {"Button", "&Counter-clockwise", IDC_ROTATE_FIRST_DIRECTION, kFirstRadio, 0, 7, 28, 110, 10},
    {"Button", "Cl&ockwise", IDC_ROTATE_SECOND_DIRECTION, kRadio, 0, 7, 41, 110, 10},
    {"Button", "OK", IDOK, kOk, 0, 7, 60, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 61, 60, 50, 14},
};

// Four width fields, each with its own up-down control flush to its right: 46 + 30 = 76 in the
// left column, 130 + 30 = 160 in the right one. The list order, left, top, right, bottom, is also
// the Tab order and reads across the rows. The controls are not linked by the template: copying
// one width to the other sides, or tying the offset to the shadow box, is the work of code. The
// colour field is a clickable static control.
const ResDialogItem kBorder[] = {
    {"Static", "&Colour:", IDC_STATIC, kLabel, 0, 7, 9, 40, 9},
    {"Static", "", IDC_BORDER_COLOR, kChild | SS_NOTIFY | WS_TABSTOP | WS_BORDER, 0, 50, 7, 30, 14},
    {"Button", "Widths (pixels)", IDC_STATIC, kGroupBox, 0, 7, 26, 180, 62},
    {"Static", "&Left:", IDC_STATIC, kLabel, 0, 14, 41, 30, 9},
    {"Edit", "", IDC_BORDER_LEFT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     46, 39, 30, 14},
    {"msctls_updown32", "", IDC_BORDER_LEFT_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 76, 39, 10, 14},
    {"Static", "&Top:", IDC_STATIC, kLabel, 0, 96, 41, 30, 9},
    {"Edit", "", IDC_BORDER_TOP, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     130, 39, 30, 14},
    {"msctls_updown32", "", IDC_BORDER_TOP_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 160, 39, 10, 14},
    {"Static", "&Right:", IDC_STATIC, kLabel, 0, 14, 59, 30, 9},
    {"Edit", "", IDC_BORDER_RIGHT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     46, 57, 30, 14},
    {"msctls_updown32", "", IDC_BORDER_RIGHT_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 76, 57, 10, 14},
    {"Static", "&Bottom:", IDC_STATIC, kLabel, 0, 96, 59, 33, 9},
    {"Edit", "", IDC_BORDER_BOTTOM, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     130, 57, 30, 14},
    {"msctls_updown32", "", IDC_BORDER_BOTTOM_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 160, 57, 10, 14},
    {"Button", "&Same width on all sides", IDC_BORDER_SAME_WIDTH, kCheck, 0, 14, 74, 160, 10},
    {"Button", "&Drop shadow", IDC_BORDER_SHADOW, kCheck, 0, 7, 97, 70, 10},
    {"Static", "&Offset:", IDC_STATIC, kLabel, 0, 96, 97, 30, 9},
    {"Edit", "", IDC_BORDER_SHADOW_OFFSET,
     kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 130, 95, 30, 14},
    {"msctls_updown32", "", IDC_BORDER_SHADOW_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 160, 95, 10, 14},
    {"Button", "OK", IDOK, kOk, 0, 83, 116, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 137, 116, 50, 14},
};

// With CBS_OWNERDRAWFIXED the dialog draws each entry on WM_DRAWITEM and gives their common height
// on WM_MEASUREITEM. The latter arrives while the control is being created, before WM_INITDIALOG,
// so nothing set up there can be used for it. CBS_HASSTRINGS is missing too: an entry holds a
// plain value, not a copy of a text.
constexpr DWORD kDrawnList =
    kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED;

// The canvas reports clicks through SS_NOTIFY but has no tab stop, so the keyboard passes it by;
// the colour field next to the lists has both. Tool and ink are lists that the dialog's code must
// draw. Load and Save use the kCancel style merely as plain buttons and have their own ids, so
// they do not close the dialog by themselves.
const ResDialogItem kPatternEdit[] = {
    {"Static", "", IDC_PATTERN_CANVAS, kChild | SS_NOTIFY, 0, 7, 7, 150, 120},
    {"Static", "&Tool:", IDC_STATIC, kLabel, 0, 165, 7, 80, 9},
    {"ComboBox", "", IDC_PATTERN_TOOL, kDrawnList, 0, 165, 17, 80, 90},
    {"Static", "&Ink:", IDC_STATIC, kLabel, 0, 165, 36, 80, 9},
    {"ComboBox", "", IDC_PATTERN_INK, kDrawnList, 0, 165, 46, 80, 60},
    {"Static", "Fill &colour:", IDC_STATIC, kLabel, 0, 165, 65, 80, 9},
    {"Static", "", IDC_PATTERN_COLOR, kChild | SS_NOTIFY | WS_TABSTOP | WS_BORDER, 0, 165, 75, 30,
     14},
    {"Static", "&Opacity (%):", IDC_STATIC, kLabel, 0, 165, 95, 80, 9},
    {"Edit", "", IDC_PATTERN_OPACITY, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT,
     0, 165, 105, 40, 14},
    {"Button", "&Load...", IDC_PATTERN_LOAD, kCancel, 0, 7, 134, 50, 14},
    {"Button", "&Save...", IDC_PATTERN_SAVE, kCancel, 0, 61, 134, 50, 14},
    {"Button", "OK", IDOK, kOk, 0, 141, 134, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 195, 134, 50, 14},
};

// The preview uses a window class that is not a system one. It must be registered before the
// dialog is created; kDialog has no DS_NOFAILCREATE, so under Win32 rules an unknown class makes
// the whole dialog fail. The four fields are edges, not a position with a size: a width is right
// minus left, and a change to one edge leaves the others as they are.
const ResDialogItem kCrop[] = {
    {"OrvalixImagePreview", "", IDC_CROP_PREVIEW, kChild | WS_BORDER, 0, 7, 7, 160, 120},
    {"Static", "&Left:", IDC_STATIC, kLabel, 0, 175, 9, 32, 9},
    {"Edit", "", IDC_CROP_LEFT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 208,
     7, 40, 14},
    {"Static", "&Top:", IDC_STATIC, kLabel, 0, 175, 27, 32, 9},
    {"Edit", "", IDC_CROP_TOP, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 208,
     25, 40, 14},
    {"Static", "&Right:", IDC_STATIC, kLabel, 0, 175, 45, 32, 9},
    {"Edit", "", IDC_CROP_RIGHT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     208, 43, 40, 14},
    {"Static", "&Bottom:", IDC_STATIC, kLabel, 0, 175, 63, 32, 9},
    {"Edit", "", IDC_CROP_BOTTOM, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     208, 61, 40, 14},
    {"Button", "OK", IDOK, kOk, 0, 198, 95, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 198, 113, 50, 14},
};

// Extracting from an archive: the destination folder and what to do with files already there.
const ResDialogItem kExtractTo[] = {
    {"Static", "Extract &to:", IDC_STATIC, kLabel, 0, 7, 7, 246, 9},
    {"Edit", "", IDC_EXTRACT_FOLDER, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 18,
     190, 14},
    {"Button", "&Browse...", IDC_EXTRACT_BROWSE, kCancel, 0, 203, 18, 50, 14},
    {"Button", "Existing files", IDC_STATIC, kGroupBox, 0, 7, 38, 246, 66},
    {"Button", "&Ask what to do", IDC_EXTRACT_ASK, kFirstRadio, 0, 15, 50, 230, 10},
    {"Button", "&Overwrite them", IDC_EXTRACT_OVERWRITE, kRadio, 0, 15, 62, 230, 10},
    {"Button", "&Skip them", IDC_EXTRACT_SKIP, kRadio, 0, 15, 74, 230, 10},
    {"Button", "&Keep both, numbering the new file", IDC_EXTRACT_RENAME, kRadio, 0, 15, 86, 230,
     10},
    {"Button", "OK", IDOK, kOk, 0, 149, 112, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 203, 112, 50, 14},
};

// The password of an encrypted archive; the text is never shown.
const ResDialogItem kArchivePassword[] = {
    {"Static", "This archive is protected. &Password:", IDC_STATIC, kLabel, 0, 7, 7, 186, 9},
    {"Edit", "", IDC_ARCHIVE_PASSWORD,
     kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 0, 7, 19, 186, 14},
    {"Button", "OK", IDOK, kOk, 0, 89, 40, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 143, 40, 50, 14},
};

// The file list's options: whether hidden entries are listed.
const ResDialogItem kFileListOptions[] = {
    {"Button", "Show &hidden files and folders", IDC_FILELIST_SHOW_HIDDEN, kCheck, 0, 7, 9, 170,
     10},
    {"Button", "OK", IDOK, kOk, 0, 73, 28, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 127, 28, 50, 14},
};

// The image information page, a child of a viewer's pane: labels on the left, values from the
// margin on, stretched by the page's layout.
const ResDialogItem kImageInfo[] = {
    {"Static", "Image", IDC_INFO_BAND, kLabel | SS_SUNKEN, 0, 0, 0, 160, 10},
    {"Static", "Size:", IDC_STATIC, kLabel, 0, 4, 14, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_SIZE, kLabel, 0, 68, 14, 88, 9},
    {"Static", "Unpacked size:", IDC_STATIC, kLabel, 0, 4, 26, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_BYTES, kLabel, 0, 68, 26, 88, 9},
    {"Static", "Bits per pixel:", IDC_STATIC, kLabel, 0, 4, 38, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_DEPTH, kLabel, 0, 68, 38, 88, 9},
    {"Static", "Pages:", IDC_STATIC, kLabel, 0, 4, 50, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_PAGES, kLabel, 0, 68, 50, 88, 9},
    {"Static", "Resolution (dpi):", IDC_STATIC, kLabel, 0, 4, 62, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_RESOLUTION, kLabel, 0, 68, 62, 88, 9},
    {"Static", "Print size (in):", IDC_STATIC, kLabel, 0, 4, 74, 62, 9},
    {"Static", "", IDC_IMAGE_INFO_PRINT_SIZE, kLabel, 0, 68, 74, 88, 9},
};

// The palette dialogs: the two-level method, the indexed colours and the palette editor.
const ResDialogItem kPaletteType[] = {
    {"Button", "Method", IDC_STATIC, kGroupBox, 0, 7, 7, 170, 54},
    {"Button", "&Threshold at middle grey", IDC_PALETTE_THRESHOLD, kFirstRadio, 0, 15, 19, 155, 10},
    {"Button", "&Ordered dither", IDC_PALETTE_ORDERED, kRadio, 0, 15, 32, 155, 10},
    {"Button", "&Error diffusion", IDC_PALETTE_DIFFUSION, kRadio, 0, 15, 45, 155, 10},
    {"Button", "OK", IDOK, kOk, 0, 73, 69, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 127, 69, 50, 14},
};

// The palette list and the Load button have the same ids as in kPaletteEdit, so one routine can
// fill or handle them in both dialogs. The number of colours is a free edit without a limit of its
// own, and nothing in the template ties it to the chosen palette. The list spans 50 to 170,
// leaving the usual 4 units before the button at 174.
const ResDialogItem kIndexedColor[] = {
    {"Static", "&Palette:", IDC_STATIC, kLabel, 0, 7, 9, 40, 9},
    {"ComboBox", "", IDC_PALETTE_CHOICE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 50,
     7, 120, 80},
    {"Button", "&Load...", IDC_PALETTE_LOAD, kCancel, 0, 174, 7, 50, 14},
    {"Static", "&Colours:", IDC_STATIC, kLabel, 0, 7, 29, 40, 9},
    {"Edit", "", IDC_PALETTE_COLOR_COUNT,
     kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 50, 27, 40, 14},
    {"Button", "&Dither", IDC_PALETTE_DITHER, kCheck, 0, 7, 48, 120, 10},
    {"Button", "OK", IDOK, kOk, 0, 120, 66, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 174, 66, 50, 14},
};

// Unlike the palette field of the GIF options, the grid lacks SS_NOTIFY. A static control without
// it is transparent to the mouse, so clicks over the grid reach the dialog unless the control's
// window procedure is replaced. The list below ends at 163 + 18 = 181, exactly the dialog's height
// in the table.
const ResDialogItem kPaletteEdit[] = {
    {"Static", "", IDC_PALETTE_GRID, kChild, 0, 7, 7, 180, 150},
    {"ComboBox", "", IDC_PALETTE_CHOICE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 7,
     163, 100, 18},
    {"Button", "&Load...", IDC_PALETTE_LOAD, kCancel, 0, 193, 7, 50, 14},
    {"Button", "&Save...", IDC_PALETTE_SAVE, kCancel, 0, 193, 25, 50, 14},
    {"Button", "OK", IDOK, kOk, 0, 193, 125, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 193, 143, 50, 14},
};

// A category's name and icon.
const ResDialogItem kCategory[] = {
    {"Static", "&Name:", IDC_STATIC, kLabel, 0, 7, 9, 30, 9},
    {"Edit", "", IDC_CATEGORY_NAME, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 7, 146,
     14},
    {"Static", "&Icon:", IDC_STATIC, kLabel, 0, 7, 29, 30, 9},
    {"ComboBox", "", IDC_CATEGORY_ICON,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 40, 27, 60, 40},
    {"Button", "OK", IDOK, kOk, 0, 82, 50, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 136, 50, 50, 14},
};

// The catalogue's folders to clean up: a tree with check marks.
const ResDialogItem kCatalogCleanup[] = {
    // Two lines: the sentence is wider than the dialog.
    {"Static", "Tick the folders whose vanished files should leave the catalogue:", IDC_STATIC,
     kLabel, 0, 7, 7, 226, 18},
    {"SysTreeView32", "", IDC_CATALOG_FOLDER_TREE,
     kChild | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
         TVS_SHOWSELALWAYS,
     0, 7, 28, 226, 141},
    {"Button", "OK", IDOK, kOk, 0, 129, 176, 50, 14},
    {"Button", "Close", IDCANCEL, kCancel, 0, 183, 176, 50, 14},
};

// The adjustment dialogs: an edit beside each slider, the live-preview box under them.
constexpr DWORD kDrawn = kChild | SS_NOTIFY;
// The bits equal those of kUnitList. The style serves the adjustment, filter, histogram and
// overlay dialogs and the contact sheet's page, so a change made for one of them reaches the rest.
// Its entries are not part of the template and have to be added before a selection can be read.
constexpr DWORD kList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// PosterizeParams takes 2 to 256 levels, but the edit limits nothing, so the text must be checked
// before it gets there. IDC_LIVE_PREVIEW is the id of the preview box throughout the adjustment
// and filter dialogs, which lets shared code find it in each of them.
const ResDialogItem kPosterize[] = {
    {"Static", "&Levels:", IDC_STATIC, kLabel, 0, 7, 9, 40, 9},
    {"Edit", "", IDC_POSTERIZE_LEVELS, kNumber, 0, 50, 7, 40, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 28, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 100, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 100, 25, 50, 14},
};

// The level has the general id IDC_LEVEL_EDIT, which also names the threshold fields of the
// unsharp mask and the median filter. Here it is the value for ThresholdParams, where the level
// itself counts as white: with 128 entered, a level of 128 turns white and 127 does not. There is
// no slider in this dialog, so shared code cannot count on finding IDC_LEVEL_SLIDER.
const ResDialogItem kThreshold[] = {
    {"Static", "&Threshold level:", IDC_STATIC, kLabel, 0, 7, 9, 65, 9},
    {"Edit", "", IDC_LEVEL_EDIT, kNumber, 0, 74, 7, 40, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 28, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 124, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 124, 25, 50, 14},
};

// In each row the list order is label, edit, slider. The sliders have no tab stop, so Tab and the
// access keys lead to the edits and the sliders are for the mouse. The edit ends where the slider
// does, 150 + 34 = 7 + 177 = 184. Contrast runs from -100 to 100 in BrightnessContrastParams, so
// the field has to take a minus sign. That structure's pivot level has no control here.
const ResDialogItem kBrightnessContrast[] = {
    {"Static", "&Brightness:", IDC_STATIC, kLabel, 0, 7, 9, 50, 9},
    {"Edit", "", IDC_BRIGHTNESS_EDIT, kNumber, 0, 150, 7, 34, 14},
    {"Static", "", IDC_BRIGHTNESS_SLIDER, kDrawn, 0, 7, 21, 177, 14},
    {"Static", "&Contrast:", IDC_STATIC, kLabel, 0, 7, 43, 50, 9},
    {"Edit", "", IDC_CONTRAST_EDIT, kNumber, 0, 150, 41, 34, 14},
    {"Static", "", IDC_CONTRAST_SLIDER, kDrawn, 0, 7, 55, 177, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 76, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 194, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 194, 25, 50, 14},
};

// Three rows of the same build follow each other every 32 units: the edits stand at 27, 59 and 91,
// the sliders 14 lower. The list at the top selects what the rows apply to, and as there is one
// set of rows, the values of the other entries have to be kept outside the controls. The hue and
// saturation ids are shared with kColorize.
const ResDialogItem kHueSaturation[] = {
    {"Static", "&Edit:", IDC_STATIC, kLabel, 0, 7, 9, 30, 9},
    {"ComboBox", "", IDC_CHANNEL_LIST, kList, 0, 40, 7, 90, 100},
    {"Static", "&Hue:", IDC_STATIC, kLabel, 0, 7, 29, 50, 9},
    {"Edit", "", IDC_HUE_EDIT, kNumber, 0, 150, 27, 34, 14},
    {"Static", "", IDC_HUE_SLIDER, kDrawn, 0, 7, 41, 177, 14},
    {"Static", "&Saturation:", IDC_STATIC, kLabel, 0, 7, 61, 50, 9},
    {"Edit", "", IDC_SATURATION_EDIT, kNumber, 0, 150, 59, 34, 14},
    {"Static", "", IDC_SATURATION_SLIDER, kDrawn, 0, 7, 73, 177, 14},
    {"Static", "&Lightness:", IDC_STATIC, kLabel, 0, 7, 93, 50, 9},
    {"Edit", "", IDC_LIGHTNESS_EDIT, kNumber, 0, 150, 91, 34, 14},
    {"Static", "", IDC_LIGHTNESS_SLIDER, kDrawn, 0, 7, 105, 177, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 126, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 194, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 194, 25, 50, 14},
};

// The fields match one LevelsCurve: input low, gamma and input high from left to right, then
// output low and high in the same columns at 66 and 146. Only one curve fits in the controls,
// while LevelsParams has five, so a change of channel must first save the fields and then load
// others. Graph and slider both start at 7 and are 176 wide, which lets slider marks line up with
// the levels above them.
const ResDialogItem kLevels[] = {
    {"Static", "C&hannel:", IDC_STATIC, kLabel, 0, 7, 9, 36, 9},
    {"ComboBox", "", IDC_CHANNEL_LIST, kList, 0, 44, 7, 80, 80},
    {"Static", "&Input levels:", IDC_STATIC, kLabel, 0, 7, 27, 57, 9},
    {"Edit", "", IDC_INPUT_LOW, kNumber, 0, 66, 25, 36, 14},
    {"Edit", "", IDC_GAMMA_EDIT, kNumber, 0, 106, 25, 36, 14},
    {"Edit", "", IDC_INPUT_HIGH, kNumber, 0, 146, 25, 36, 14},
    {"Static", "", IDC_HISTOGRAM_GRAPH, kDrawn, 0, 7, 43, 176, 70},
    {"Static", "", IDC_GAMMA_SLIDER, kDrawn, 0, 7, 115, 176, 14},
    {"Static", "&Output levels:", IDC_STATIC, kLabel, 0, 7, 135, 57, 9},
    {"Edit", "", IDC_OUTPUT_LOW, kNumber, 0, 66, 133, 36, 14},
    {"Edit", "", IDC_OUTPUT_HIGH, kNumber, 0, 146, 133, 36, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 154, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 192, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 192, 25, 50, 14},
};

// Four rows, 32 units apart, hold the shares of red, green and blue and the constant for the
// output channel chosen at the top. The values of the other output channels have no controls and
// must be stored by code when the choice changes. The red, green and blue slider ids also occur in
// kColorBalance, where they mean something else.
const ResDialogItem kChannelMixer[] = {
    {"Static", "O&utput channel:", IDC_STATIC, kLabel, 0, 7, 9, 66, 9},
    {"ComboBox", "", IDC_CHANNEL_LIST, kList, 0, 75, 7, 80, 60},
    {"Static", "&Red:", IDC_STATIC, kLabel, 0, 7, 29, 50, 9},
    {"Edit", "", IDC_MIX_RED_EDIT, kNumber, 0, 150, 27, 34, 14},
    {"Static", "", IDC_MIX_RED_SLIDER, kDrawn, 0, 7, 41, 177, 14},
    {"Static", "&Green:", IDC_STATIC, kLabel, 0, 7, 61, 50, 9},
    {"Edit", "", IDC_MIX_GREEN_EDIT, kNumber, 0, 150, 59, 34, 14},
    {"Static", "", IDC_MIX_GREEN_SLIDER, kDrawn, 0, 7, 73, 177, 14},
    {"Static", "&Blue:", IDC_STATIC, kLabel, 0, 7, 93, 50, 9},
    {"Edit", "", IDC_MIX_BLUE_EDIT, kNumber, 0, 150, 91, 34, 14},
    {"Static", "", IDC_MIX_BLUE_SLIDER, kDrawn, 0, 7, 105, 177, 14},
    {"Static", "C&onstant:", IDC_STATIC, kLabel, 0, 7, 125, 50, 9},
    {"Edit", "", IDC_MIX_OFFSET_EDIT, kNumber, 0, 150, 123, 34, 14},
    {"Static", "", IDC_MIX_OFFSET_SLIDER, kDrawn, 0, 7, 137, 177, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 158, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 194, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 194, 25, 50, 14},
};

// The sliders borrow the channel mixer's ids, while the edits have ids of their own named after
// axes 0 to 2. IDC_MIX_RED_SLIDER thus belongs with IDC_BALANCE_AXIS0_EDIT and runs from cyan to
// red, so code shared with the mixer must not derive the edit from the slider's id. The three
// tonal ranges form one radio set over a single group of sliders, which leaves the values of the
// other two ranges to be kept elsewhere.
const ResDialogItem kColorBalance[] = {
    {"Static", "Cyan", IDC_STATIC, kLabel, 0, 7, 9, 40, 9},
    {"Static", "Red", IDC_STATIC, kLabel, 0, 110, 9, 36, 9},
    {"Edit", "", IDC_BALANCE_AXIS0_EDIT, kNumber, 0, 150, 7, 34, 14},
    {"Static", "", IDC_MIX_RED_SLIDER, kDrawn, 0, 7, 21, 177, 14},
    {"Static", "Magenta", IDC_STATIC, kLabel, 0, 7, 41, 40, 9},
    {"Static", "Green", IDC_STATIC, kLabel, 0, 110, 41, 36, 9},
    {"Edit", "", IDC_BALANCE_AXIS1_EDIT, kNumber, 0, 150, 39, 34, 14},
    {"Static", "", IDC_MIX_GREEN_SLIDER, kDrawn, 0, 7, 53, 177, 14},
    {"Static", "Yellow", IDC_STATIC, kLabel, 0, 7, 73, 40, 9},
    {"Static", "Blue", IDC_STATIC, kLabel, 0, 110, 73, 36, 9},
    {"Edit", "", IDC_BALANCE_AXIS2_EDIT, kNumber, 0, 150, 71, 34, 14},
    {"Static", "", IDC_MIX_BLUE_SLIDER, kDrawn, 0, 7, 85, 177, 14},
    {"Button", "Tonal range", IDC_STATIC, kGroupBox, 0, 7, 104, 183, 26},
    {"Button", "&Shadows", IDC_BALANCE_SHADOWS, kFirstRadio, 0, 13, 115, 55, 10},
    {"Button", "&Midtones", IDC_BALANCE_MIDTONES, kRadio, 0, 70, 115, 55, 10},
    {"Button", "&Highlights", IDC_BALANCE_HIGHLIGHTS, kRadio, 0, 127, 115, 60, 10},
    {"Button", "Preserve &luminosity", IDC_BALANCE_PRESERVE, kCheck, 0, 7, 136, 100, 10},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 150, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 194, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 194, 25, 50, 14},
};

// The hue and saturation rows have the ids used in kHueSaturation, but there is neither a channel
// list nor a lightness row. Code that serves both dialogs has to cope with IDC_CHANNEL_LIST and
// the lightness controls being absent, for which GetDlgItem returns null.
const ResDialogItem kColorize[] = {
    {"Static", "&Hue:", IDC_STATIC, kLabel, 0, 7, 9, 50, 9},
    {"Edit", "", IDC_HUE_EDIT, kNumber, 0, 150, 7, 34, 14},
    {"Static", "", IDC_HUE_SLIDER, kDrawn, 0, 7, 21, 177, 14},
    {"Static", "&Saturation:", IDC_STATIC, kLabel, 0, 7, 41, 50, 9},
    {"Edit", "", IDC_SATURATION_EDIT, kNumber, 0, 150, 39, 34, 14},
    {"Static", "", IDC_SATURATION_SLIDER, kDrawn, 0, 7, 53, 177, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 74, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 194, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 194, 25, 50, 14},
};

// The order of the two radio buttons is the reverse of the value they stand for: in EqualizeParams
// a luminanceMode of 0 means each channel on its own, and that is the second button. Passing on
// the index of the button would swap the methods, so the choice has to be read by id.
const ResDialogItem kEqualize[] = {
    {"Button", "Equalise", IDC_STATIC, kGroupBox, 0, 7, 7, 130, 42},
    {"Button", "By &luminance", IDC_EQUALIZE_LUMINANCE, kFirstRadio, 0, 15, 19, 110, 10},
    {"Button", "&Each channel on its own", IDC_EQUALIZE_CHANNELS, kRadio, 0, 15, 33, 116, 10},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 55, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 145, 7, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 145, 25, 50, 14},
};

// The filter dialogs: the before-and-after preview on the left, the values on the right.
const ResDialogItem kGaussianBlur[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"Static", "&Radius:", IDC_STATIC, kLabel, 0, 155, 9, 40, 9},
    {"Edit", "", IDC_RADIUS_EDIT, kNumber, 0, 200, 7, 40, 14},
    {"Static", "", IDC_RADIUS_SLIDER, kDrawn, 0, 155, 23, 140, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 191, 118, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 245, 118, 50, 14},
};

// Three rows 34 units apart stand beside the preview, with edits at 7, 41 and 75 and sliders 16
// below them. The threshold uses the general level ids, IDC_LEVEL_EDIT and IDC_LEVEL_SLIDER. This
// dialog shares its size of 302 by 139, the preview and the button row with the other filter
// dialogs of the same layout, so a change of frame has to be made in all of them.
const ResDialogItem kUnsharpMask[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"Static", "&Radius:", IDC_STATIC, kLabel, 0, 155, 9, 52, 9},
    {"Edit", "", IDC_RADIUS_EDIT, kNumber, 0, 208, 7, 40, 14},
    {"Static", "", IDC_RADIUS_SLIDER, kDrawn, 0, 155, 23, 140, 14},
    {"Static", "&Amount (%):", IDC_STATIC, kLabel, 0, 155, 43, 52, 9},
    {"Edit", "", IDC_AMOUNT_EDIT, kNumber, 0, 208, 41, 40, 14},
    {"Static", "", IDC_AMOUNT_SLIDER, kDrawn, 0, 155, 57, 140, 14},
    {"Static", "&Threshold:", IDC_STATIC, kLabel, 0, 155, 77, 52, 9},
    {"Edit", "", IDC_LEVEL_EDIT, kNumber, 0, 208, 75, 40, 14},
    {"Static", "", IDC_LEVEL_SLIDER, kDrawn, 0, 155, 91, 140, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 191, 118, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 245, 118, 50, 14},
};

// The first two rows of the common filter layout, with the ids that the unsharp mask uses for
// radius and threshold. The edits begin at 200 instead of 208 because the labels are shorter; the
// sliders keep their place from 155 to 295.
const ResDialogItem kMedian[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"Static", "&Radius:", IDC_STATIC, kLabel, 0, 155, 9, 44, 9},
    {"Edit", "", IDC_RADIUS_EDIT, kNumber, 0, 200, 7, 40, 14},
    {"Static", "", IDC_RADIUS_SLIDER, kDrawn, 0, 155, 23, 140, 14},
    {"Static", "&Threshold:", IDC_STATIC, kLabel, 0, 155, 43, 44, 9},
    {"Edit", "", IDC_LEVEL_EDIT, kNumber, 0, 200, 41, 40, 14},
    {"Static", "", IDC_LEVEL_SLIDER, kDrawn, 0, 155, 57, 140, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 191, 118, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 245, 118, 50, 14},
};

// The amount has its own pair of ids rather than IDC_AMOUNT_EDIT and IDC_AMOUNT_SLIDER, so code
// written for the unsharp mask's amount does not find it. The monochrome box takes the place of a
// second row and toggles itself, but a live preview still has to be refreshed on its click.
const ResDialogItem kAddNoise[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"Static", "&Amount (%):", IDC_STATIC, kLabel, 0, 155, 9, 52, 9},
    {"Edit", "", IDC_NOISE_EDIT, kNumber, 0, 208, 7, 40, 14},
    {"Static", "", IDC_NOISE_SLIDER, kDrawn, 0, 155, 23, 140, 14},
    {"Button", "&Monochrome", IDC_NOISE_MONOCHROME, kCheck, 0, 155, 43, 100, 10},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 191, 118, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 245, 118, 50, 14},
};

// The label, the unit and the title in the table are empty, so code has to fill in all three, and
// one template can serve more than one effect. Whatever the value means, it lives in
// IDC_RADIUS_EDIT and IDC_RADIUS_SLIDER. The unit begins at 244, just after the edit that ends at
// 240, and has 50 units of room.
const ResDialogItem kRandomEffect[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"Static", "", IDC_EFFECT_LABEL, kLabel, 0, 155, 9, 44, 9},
    {"Edit", "", IDC_RADIUS_EDIT, kNumber, 0, 200, 7, 40, 14},
    {"Static", "", IDC_EFFECT_UNIT, kLabel, 0, 244, 9, 50, 9},
    {"Static", "", IDC_RADIUS_SLIDER, kDrawn, 0, 155, 23, 140, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 191, 118, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 245, 118, 50, 14},
};

// Writes one row of five weight fields: each is 26 wide and starts 28 after the one before, from
// 155 to 267. The ids count up by one from the given id, so five consecutive ids must be free.
// Both arguments are pasted in several times, which is harmless for constants only. The text ends
// without a comma, so each use has to add its own.
#define KERNEL_ROW(y, id)                                                                          \
    {"Edit", "", (id), kNumber, 0, 155, (y), 26, 14},                                              \
        {"Edit", "", (id) + 1, kNumber, 0, 183, (y), 26, 14},                                      \
        {"Edit", "", (id) + 2, kNumber, 0, 211, (y), 26, 14},                                      \
        {"Edit", "", (id) + 3, kNumber, 0, 239, (y), 26, 14}, {                                    \
        "Edit", "", (id) + 4, kNumber, 0, 267, (y), 26, 14                                         \
    }

// The 25 weights are laid out row by row with steps of 5 in the id, so the field in row r and
// column c, counted from 0, has the id IDC_KERNEL_FIRST_WEIGHT + 5 * r + c; the centre, row 2 and
// column 2, is + 12. Loops over the weights depend on this, and none of these 25 ids may be given
// to another control. The rows lie 16 apart from 25 to 89, and the divisor's row follows at 107.
const ResDialogItem kConvolution[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 140, 110},
    {"ComboBox", "", IDC_KERNEL_PRESETS, kList, 0, 155, 7, 138, 120},
    KERNEL_ROW(25, IDC_KERNEL_FIRST_WEIGHT),
    KERNEL_ROW(41, IDC_KERNEL_FIRST_WEIGHT + 5),
    KERNEL_ROW(57, IDC_KERNEL_FIRST_WEIGHT + 10),
    KERNEL_ROW(73, IDC_KERNEL_FIRST_WEIGHT + 15),
    KERNEL_ROW(89, IDC_KERNEL_FIRST_WEIGHT + 20),
    {"Static", "&Divisor:", IDC_STATIC, kLabel, 0, 155, 109, 30, 9},
    {"Edit", "", IDC_KERNEL_DIVISOR, kNumber, 0, 186, 107, 34, 14},
    {"Static", "O&ffset:", IDC_STATIC, kLabel, 0, 226, 109, 30, 9},
    {"Edit", "", IDC_KERNEL_OFFSET, kNumber, 0, 259, 107, 34, 14},
    {"Button", "&Load...", IDC_KERNEL_LOAD, kCancel, 0, 155, 127, 50, 14},
    {"Button", "&Save...", IDC_KERNEL_SAVE, kCancel, 0, 209, 127, 50, 14},
    {"Button", "&Preview", IDC_LIVE_PREVIEW, kCheck, 0, 7, 122, 80, 10},
    {"Button", "OK", IDOK, kOk, 0, 189, 147, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 243, 147, 50, 14},
};
#undef KERNEL_ROW

// The histogram of one channel with its statistics, and the colour under the pointer.
const ResDialogItem kHistogram[] = {
    {"Static", "C&hannel:", IDC_STATIC, kLabel, 0, 7, 9, 36, 9},
    {"ComboBox", "", IDC_CHANNEL_LIST, kList, 0, 44, 7, 80, 80},
    {"Static", "", IDC_HISTOGRAM_GRAPH, kDrawn, 0, 7, 25, 176, 70},
    {"Static", "", IDC_HISTOGRAM_RAMP, kChild, 0, 7, 97, 176, 8},
    {"Static", "Mean:", IDC_STATIC, kLabel, 0, 7, 112, 59, 9},
    {"Static", "", IDC_HISTOGRAM_MEAN, kLabel, 0, 66, 112, 32, 9},
    {"Static", "Std. deviation:", IDC_STATIC, kLabel, 0, 7, 124, 59, 9},
    {"Static", "", IDC_HISTOGRAM_DEVIATION, kLabel, 0, 66, 124, 32, 9},
    {"Static", "Median:", IDC_STATIC, kLabel, 0, 7, 136, 59, 9},
    {"Static", "", IDC_HISTOGRAM_MEDIAN, kLabel, 0, 66, 136, 32, 9},
    {"Static", "Level:", IDC_STATIC, kLabel, 0, 100, 112, 44, 9},
    {"Static", "", IDC_HISTOGRAM_LEVEL, kLabel, 0, 146, 112, 36, 9},
    {"Static", "Count:", IDC_STATIC, kLabel, 0, 100, 124, 44, 9},
    {"Static", "", IDC_HISTOGRAM_COUNT, kLabel, 0, 146, 124, 36, 9},
    {"Static", "Percentile:", IDC_STATIC, kLabel, 0, 100, 136, 44, 9},
    {"Static", "", IDC_HISTOGRAM_PERCENTILE, kLabel, 0, 146, 136, 36, 9},
    {"Button", "OK", IDOK, kOk, 0, 133, 152, 50, 14},
};

// The colour under the pointer and the picked colour have separate labels, so moving the mouse
// does not overwrite the pick. The picture has the filter dialogs' id IDC_FILTER_PREVIEW although
// no filter runs here. The two values start empty and are one line of 80 units each, about 20
// average characters, which limits how a colour can be written out.
const ResDialogItem kColorInfo[] = {
    {"Static", "", IDC_FILTER_PREVIEW, kDrawn, 0, 7, 7, 180, 130},
    {"Static", "Under the pointer:", IDC_STATIC, kLabel, 0, 195, 9, 80, 9},
    {"Static", "", IDC_COLOR_HOVERED, kLabel, 0, 195, 20, 80, 9},
    {"Static", "Picked:", IDC_STATIC, kLabel, 0, 195, 36, 80, 9},
    {"Static", "", IDC_COLOR_PICKED, kLabel, 0, 195, 47, 80, 9},
    {"Button", "OK", IDOK, kOk, 0, 195, 105, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 195, 123, 50, 14},
};

// The overlay dialogs: the list of texts or pictures, and the placement over a preview.
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// A static control used as a colour button: SS_NOTIFY reports the click, WS_TABSTOP makes it
// reachable with Tab and WS_BORDER outlines it. A static does not paint a colour of its own, so
// the dialog has to supply it, and it does not act on the space bar as a button would unless code
// adds that. kBorder and kPatternEdit spell out the same bits.
constexpr DWORD kSwatch = kChild | SS_NOTIFY | WS_TABSTOP | WS_BORDER;

// The text field is multi-line but has no ES_WANTRETURN: Enter presses OK, and a line break needs
// Ctrl+Enter. Add and Remove have the same ids as in kImageOverlay. There are two separate
// shadows: the drop shadow with a size field beside it, and the plain one with a settings button.
// The 15 access keys are all different, which leaves little choice for a new control. The boxes do
// not enable or disable the fields they govern; that takes code.
const ResDialogItem kTextOverlay[] = {
    {"ListBox", "", IDC_TEXT_LIST, kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 7,
     7, 200, 62},
    {"Button", "&Add", IDC_OVERLAY_ADD, kPush, 0, 213, 7, 60, 14},
    {"Button", "&Replace", IDC_TEXT_REPLACE, kPush, 0, 213, 25, 60, 14},
    {"Button", "Re&move", IDC_OVERLAY_REMOVE, kPush, 0, 213, 43, 60, 14},
    {"Static", "&Text:", IDC_STATIC, kLabel, 0, 7, 76, 40, 9},
    {"Edit", "", IDC_TEXT_EDIT, kChild | WS_TABSTOP | WS_BORDER | ES_MULTILINE | WS_VSCROLL, 0, 7,
     87, 266, 36},
    {"Button", "&Font...", IDC_TEXT_FONT, kPush, 0, 7, 129, 60, 14},
    {"Static", "A&lignment:", IDC_STATIC, kLabel, 0, 75, 131, 45, 9},
    {"ComboBox", "", IDC_TEXT_ALIGNMENT, kList, 0, 121, 129, 70, 60},
    {"Button", "&Place...", IDC_TEXT_PLACE, kPush, 0, 213, 129, 60, 14},
    {"Static", "Te&xt colour:", IDC_STATIC, kLabel, 0, 7, 152, 56, 9},
    {"Static", "", IDC_TEXT_COLOR, kSwatch, 0, 66, 150, 30, 14},
    {"Static", "&Background:", IDC_STATIC, kLabel, 0, 104, 152, 51, 9},
    {"Static", "", IDC_TEXT_BACKGROUND, kSwatch, 0, 156, 150, 30, 14},
    {"Button", "Tra&nsparent", IDC_TEXT_TRANSPARENT, kCheck, 0, 194, 152, 79, 10},
    {"Button", "Fram&e:", IDC_TEXT_FRAME, kCheck, 0, 7, 172, 56, 10},
    {"Static", "", IDC_TEXT_FRAME_COLOR, kSwatch, 0, 66, 170, 30, 14},
    {"Edit", "", IDC_TEXT_FRAME_WIDTH, kNumber, 0, 104, 170, 30, 14},
    {"Button", "&Drop shadow:", IDC_TEXT_DROP_SHADOW, kCheck, 0, 140, 172, 72, 10},
    {"Edit", "", IDC_TEXT_DROP_SHADOW_SIZE, kNumber, 0, 213, 170, 30, 14},
    {"Button", "&Smooth", IDC_TEXT_SMOOTH, kCheck, 0, 7, 192, 56, 10},
    {"Button", "S&hadow", IDC_TEXT_SHADOW, kCheck, 0, 66, 192, 56, 10},
    {"Button", "Shadow sett&ings...", IDC_TEXT_SHADOW_SETTINGS, kPush, 0, 126, 190, 84, 14},
    {"Button", "OK", IDOK, kOk, 0, 169, 214, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 223, 214, 50, 14},
};

// Its three fields have ids that kOverlayPlacement uses too, so the same id means a shadow's
// offset here and an overlay's position there. An offset may be negative, to the left or upwards,
// and the edits let the sign through. Opacity is a percentage, whereas the copyStrength of
// TextRenderSettings runs from 0 to 255, so the two scales must not be mixed.
const ResDialogItem kTextShadow[] = {
    {"Static", "&Across:", IDC_STATIC, kLabel, 0, 7, 9, 60, 9},
    {"Edit", "", IDC_PLACE_X, kNumber, 0, 70, 7, 40, 14},
    {"Static", "&Down:", IDC_STATIC, kLabel, 0, 7, 27, 60, 9},
    {"Edit", "", IDC_PLACE_Y, kNumber, 0, 70, 25, 40, 14},
    {"Static", "&Opacity (%):", IDC_STATIC, kLabel, 0, 7, 45, 60, 9},
    {"Edit", "", IDC_PLACE_OPACITY, kNumber, 0, 70, 43, 40, 14},
    {"Button", "OK", IDOK, kOk, 0, 7, 66, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 61, 66, 50, 14},
};

// LVS_SHOWSELALWAYS keeps the selected row marked when the focus moves to a button, so the user
// can see what Remove or Place will act on; LVS_SINGLESEL limits that to one row. The columns are
// not part of the template and must be inserted before rows can be seen. Add and Remove have the
// same ids as in kTextOverlay.
const ResDialogItem kImageOverlay[] = {
    {"SysListView32", "", IDC_OVERLAY_LIST,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE, 7, 7, 220, 100},
    {"Button", "&Add...", IDC_OVERLAY_ADD, kPush, 0, 233, 7, 60, 14},
    {"Button", "Re&move", IDC_OVERLAY_REMOVE, kPush, 0, 233, 25, 60, 14},
    {"Button", "&Place...", IDC_OVERLAY_PLACE, kPush, 0, 233, 43, 60, 14},
    {"Button", "OK", IDOK, kOk, 0, 189, 114, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 243, 114, 50, 14},
};

// Across and down each have their own unit list, so the two numbers may be in different units and
// have to be converted separately. The turn likewise is an edit plus a list for its direction. The
// preview is a static control with SS_NOTIFY that reports the mouse but is drawn by code. The
// right column ends at 259 + 78 = 337, which with the margin gives the width of 344.
const ResDialogItem kOverlayPlacement[] = {
    {"Static", "", IDC_OVERLAY_PREVIEW, kDrawn, 0, 7, 7, 200, 150},
    {"Static", "&Across:", IDC_STATIC, kLabel, 0, 215, 9, 50, 9},
    {"Edit", "", IDC_PLACE_X, kNumber, 0, 215, 20, 40, 14},
    {"ComboBox", "", IDC_PLACE_X_UNIT, kList, 0, 259, 20, 78, 60},
    {"Static", "&Down:", IDC_STATIC, kLabel, 0, 215, 40, 50, 9},
    {"Edit", "", IDC_PLACE_Y, kNumber, 0, 215, 51, 40, 14},
    {"ComboBox", "", IDC_PLACE_Y_UNIT, kList, 0, 259, 51, 78, 60},
    {"Static", "&Turn (degrees):", IDC_STATIC, kLabel, 0, 215, 71, 100, 9},
    {"Edit", "", IDC_PLACE_ANGLE, kNumber, 0, 215, 82, 40, 14},
    {"ComboBox", "", IDC_PLACE_DIRECTION, kList, 0, 259, 82, 78, 60},
    {"Static", "&Opacity (%):", IDC_STATIC, kLabel, 0, 215, 102, 60, 9},
    {"Edit", "", IDC_PLACE_OPACITY, kNumber, 0, 215, 113, 40, 14},
    {"Button", "&Shrink to fit", IDC_PLACE_SHRINK, kCheck, 0, 215, 133, 100, 10},
    {"Button", "OK", IDOK, kOk, 0, 233, 163, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 287, 163, 50, 14},
};

// The information pages: a child page, a band across its top, labels on the left and the values
// that the page widens to its right margin.
constexpr DWORD kInfoPage = WS_CHILD | DS_CONTROL;
// Has the same bits as kLabel; the separate name marks the statics whose text is filled in at run
// time. As SS_LEFT wraps and these fields are 9 units high, a long value shows its first line only
// until the page is wide enough.
constexpr DWORD kValue = kChild | SS_LEFT;

// Nine rows, 12 units apart from 16 to 112, in a page 124 high. The captions all have IDC_STATIC
// and stay as they are; each value has its own id so that code can fill and widen it. A value
// starts at 62 and ends at 156, which leaves a margin of 4. There are no access keys, as nothing
// on the page takes the focus.
const ResDialogItem kAudioInfo[] = {
    {"Static", "Audio", IDC_INFO_BAND, kLabel | SS_SUNKEN, 0, 0, 0, 160, 10},
    {"Static", "Duration:", IDC_STATIC, kLabel, 0, 4, 16, 56, 9},
    {"Static", "", IDC_AUDIO_DURATION, kValue, 0, 62, 16, 94, 9},
    {"Static", "Channels:", IDC_STATIC, kLabel, 0, 4, 28, 56, 9},
    {"Static", "", IDC_AUDIO_CHANNELS, kValue, 0, 62, 28, 94, 9},
    {"Static", "Sample rate:", IDC_STATIC, kLabel, 0, 4, 40, 56, 9},
    {"Static", "", IDC_AUDIO_SAMPLE_RATE, kValue, 0, 62, 40, 94, 9},
    {"Static", "Bits per sample:", IDC_STATIC, kLabel, 0, 4, 52, 56, 9},
    {"Static", "", IDC_AUDIO_BITS, kValue, 0, 62, 52, 94, 9},
    {"Static", "Title:", IDC_STATIC, kLabel, 0, 4, 64, 56, 9},
    {"Static", "", IDC_AUDIO_TITLE, kValue, 0, 62, 64, 94, 9},
    {"Static", "Artist:", IDC_STATIC, kLabel, 0, 4, 76, 56, 9},
    {"Static", "", IDC_AUDIO_ARTIST, kValue, 0, 62, 76, 94, 9},
    {"Static", "Album:", IDC_STATIC, kLabel, 0, 4, 88, 56, 9},
    {"Static", "", IDC_AUDIO_ALBUM, kValue, 0, 62, 88, 94, 9},
    {"Static", "Year:", IDC_STATIC, kLabel, 0, 4, 100, 56, 9},
    {"Static", "", IDC_AUDIO_YEAR, kValue, 0, 62, 100, 94, 9},
    {"Static", "Comment:", IDC_STATIC, kLabel, 0, 4, 112, 56, 9},
    {"Static", "", IDC_AUDIO_COMMENT, kValue, 0, 62, 112, 94, 9},
};

// Built on the same columns as the audio page, with five rows from 16 to 64. IDC_INFO_BAND names
// the band in the audio, image and file pages as well, so one layout routine can stretch it in
// each; an additional row has to raise the height of 76 in the table by 12.
const ResDialogItem kVideoInfo[] = {
    {"Static", "Video", IDC_INFO_BAND, kLabel | SS_SUNKEN, 0, 0, 0, 160, 10},
    {"Static", "Duration:", IDC_STATIC, kLabel, 0, 4, 16, 56, 9},
    {"Static", "", IDC_VIDEO_DURATION, kValue, 0, 62, 16, 94, 9},
    {"Static", "Frame rate:", IDC_STATIC, kLabel, 0, 4, 28, 56, 9},
    {"Static", "", IDC_VIDEO_FRAME_RATE, kValue, 0, 62, 28, 94, 9},
    {"Static", "Bit rate:", IDC_STATIC, kLabel, 0, 4, 40, 56, 9},
    {"Static", "", IDC_VIDEO_BIT_RATE, kValue, 0, 62, 40, 94, 9},
    {"Static", "Frame size:", IDC_STATIC, kLabel, 0, 4, 52, 56, 9},
    {"Static", "", IDC_VIDEO_FRAME_SIZE, kValue, 0, 62, 52, 94, 9},
    {"Static", "Sound channels:", IDC_STATIC, kLabel, 0, 4, 64, 56, 9},
    {"Static", "", IDC_VIDEO_CHANNELS, kValue, 0, 62, 64, 94, 9},
};

// The preferences page: a child of its sheet, so it has no caption or frame of its own.
const ResDialogItem kPreferencesPage[] = {
    {"Static", "Resampling &filter:", IDC_STATIC, kLabel, 0, 7, 9, 80, 9},
    {"ComboBox", "", IDC_PREF_FILTER, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 90, 7,
     110, 60},
    {"Static", "&Undo levels:", IDC_STATIC, kLabel, 0, 7, 27, 80, 9},
    {"Edit", "", IDC_PREF_UNDO_DEPTH, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT,
     0, 90, 25, 40, 14},
    {"msctls_updown32", "", IDC_PREF_UNDO_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 130, 25, 10, 14},
    {"Static", "&Swap file drive:", IDC_STATIC, kLabel, 0, 7, 47, 80, 9},
    {"ComboBox", "", IDC_PREF_SWAP_DRIVE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
     90, 45, 50, 60},
    {"Button", "Scan folder", IDC_STATIC, kGroupBox, 0, 7, 64, 246, 32},
    {"Static", "", IDC_PREF_SCAN_FOLDER, kLabel | SS_SUNKEN, 0, 14, 78, 170, 11},
    {"Button", "B&rowse...", IDC_PREF_SCAN_BROWSE, kCancel, 0, 190, 76, 56, 14},
    {"Button", "Temporary folder", IDC_STATIC, kGroupBox, 0, 7, 100, 246, 46},
    {"Static", "", IDC_PREF_TEMP_FOLDER, kLabel | SS_SUNKEN, 0, 14, 114, 170, 11},
    {"Button", "Br&owse...", IDC_PREF_TEMP_BROWSE, kCancel, 0, 190, 112, 56, 14},
    {"Button", "&Delete the temporary folder when the program ends", IDC_PREF_DELETE_TEMP, kCheck,
     0, 14, 131, 232, 10},
    {"Button", "&Play RealMedia files", IDC_PREF_REALMEDIA, kCheck, 0, 7, 152, 200, 10},
};

// The batch tools' source and output page: the source folder with its filter and listed
// entries above, the output folder, format and the answer to an existing file below.
// The folders are shown in read-only fields, which scroll to a path longer than the field.
constexpr DWORD kShownPath = kChild | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
// The path fields are no tab stops, so the access keys S and O pass over them to the Browse
// buttons that follow. File type, format and the answer to an existing file allow a choice only.
// The last two lists are kept short enough to end inside the page: 167 + 36 and 185 + 18 both give
// 203, and the page is 204 high. The file list allows several rows to be selected, as
// LVS_SINGLESEL is absent.
const ResDialogItem kSelectFiles[] = {
    {"Static", "&Source folder:", IDC_STATIC, kLabel, 0, 7, 9, 60, 9},
    {"Edit", "", IDC_SELECT_SOURCE_FOLDER, kShownPath, 0, 68, 7, 188, 12},
    {"Button", "&Browse...", IDC_SELECT_SOURCE_BROWSE, kCancel, 0, 260, 6, 50, 14},
    {"Static", "Files of &type:", IDC_STATIC, kLabel, 0, 7, 27, 60, 9},
    {"ComboBox", "", IDC_SELECT_FILTER, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 68,
     25, 150, 160},
    {"Button", "Include s&ubfolders", IDC_SELECT_SUBFOLDERS, kCheck, 0, 224, 27, 88, 10},
    {"SysListView32", "", IDC_SELECT_FILES,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, 7, 43, 303,
     86},
    {"Static", "", IDC_SELECT_COUNT, kLabel, 0, 7, 133, 303, 9},
    {"Static", "&Output folder:", IDC_STATIC, kLabel, 0, 7, 151, 60, 9},
    {"Edit", "", IDC_SELECT_OUTPUT_FOLDER, kShownPath, 0, 68, 149, 188, 12},
    {"Button", "B&rowse...", IDC_SELECT_OUTPUT_BROWSE, kCancel, 0, 260, 148, 50, 14},
    {"Static", "&Format:", IDC_STATIC, kLabel, 0, 7, 169, 60, 9},
    {"ComboBox", "", IDC_SELECT_FORMAT, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 68,
     167, 188, 36},
    {"Button", "O&ptions...", IDC_SELECT_OPTIONS, kCancel, 0, 260, 166, 50, 14},
    {"Static", "If the file &exists:", IDC_STATIC, kLabel, 0, 7, 187, 60, 9},
    {"ComboBox", "", IDC_SELECT_EXISTS_MODE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
     68, 185, 188, 18},
};

// The contact sheet's page: the sheet's layout, the cells, the background and the four texts.
constexpr DWORD kByteField = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT;
// The controls in the Texts frame exist once and serve whichever text is chosen in
// IDC_THUMB_TEXT_ELEMENT; font, alignment and wording of the others have to be kept by code and
// exchanged when the choice changes. The label above the wording is empty for the same reason. One
// caption, Gaps, covers two edits, the horizontal gap at 44 and the vertical one at 120. The edits
// accept any text, so their ranges have to be checked on reading.
const ResDialogItem kContactThumbnails[] = {
    {"Button", "Sheet", IDC_STATIC, kGroupBox, 0, 7, 3, 150, 80},
    {"Static", "&Left:", IDC_STATIC, kLabel, 0, 12, 16, 30, 9},
    {"Edit", "", IDC_THUMB_LEFT, kByteField, 0, 44, 14, 26, 12},
    {"Static", "&Right:", IDC_STATIC, kLabel, 0, 80, 16, 36, 9},
    {"Edit", "", IDC_THUMB_RIGHT, kByteField, 0, 120, 14, 26, 12},
    {"Static", "&Top:", IDC_STATIC, kLabel, 0, 12, 30, 30, 9},
    {"Edit", "", IDC_THUMB_TOP, kByteField, 0, 44, 28, 26, 12},
    {"Static", "&Bottom:", IDC_STATIC, kLabel, 0, 80, 30, 36, 9},
    {"Edit", "", IDC_THUMB_BOTTOM, kByteField, 0, 120, 28, 26, 12},
    {"Static", "Ro&ws:", IDC_STATIC, kLabel, 0, 12, 44, 30, 9},
    {"Edit", "", IDC_THUMB_ROWS, kByteField, 0, 44, 42, 26, 12},
    {"Static", "Colu&mns:", IDC_STATIC, kLabel, 0, 80, 44, 36, 9},
    {"Edit", "", IDC_THUMB_COLUMNS, kByteField, 0, 120, 42, 26, 12},
    {"Static", "&Gaps:", IDC_STATIC, kLabel, 0, 12, 58, 30, 9},
    {"Edit", "", IDC_THUMB_HORIZONTAL_GAP, kByteField, 0, 44, 56, 26, 12},
    {"Edit", "", IDC_THUMB_VERTICAL_GAP, kByteField, 0, 120, 56, 26, 12},
    {"ComboBox", "", IDC_THUMB_FILL_ORDER, kList, 0, 12, 69, 134, 40},
    {"Button", "Cells", IDC_STATIC, kGroupBox, 0, 161, 3, 150, 80},
    {"Static", "W&idth:", IDC_STATIC, kLabel, 0, 166, 16, 30, 9},
    {"Edit", "", IDC_THUMB_CELL_WIDTH, kByteField, 0, 198, 14, 26, 12},
    {"Static", "&Height:", IDC_STATIC, kLabel, 0, 234, 16, 36, 9},
    {"Edit", "", IDC_THUMB_CELL_HEIGHT, kByteField, 0, 274, 14, 26, 12},
    {"Static", "&Frame:", IDC_STATIC, kLabel, 0, 166, 30, 30, 9},
    {"Edit", "", IDC_THUMB_FRAME_WIDTH, kByteField, 0, 198, 28, 26, 12},
    {"Static", "", IDC_THUMB_FRAME_COLOUR, kSwatch, 0, 228, 28, 16, 12},
    {"Static", "Sha&dow:", IDC_STATIC, kLabel, 0, 248, 30, 30, 9},
    {"Edit", "", IDC_THUMB_SHADOW, kByteField, 0, 280, 28, 24, 12},
    {"Button", "&Keep proportions", IDC_THUMB_KEEP_PROPORTIONS, kCheck, 0, 166, 44, 140, 10},
    {"Button", "Transparent &cells", IDC_THUMB_TRANSPARENT, kCheck, 0, 166, 58, 110, 10},
    {"Static", "", IDC_THUMB_CELL_COLOUR, kSwatch, 0, 280, 56, 24, 12},
    {"Button", "Background", IDC_STATIC, kGroupBox, 0, 7, 86, 304, 44},
    {"Static", "", IDC_THUMB_SHEET_COLOUR, kSwatch, 0, 12, 98, 24, 12},
    {"Edit", "", IDC_THUMB_IMAGE_PATH, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 98,
     212, 12},
    {"Button", "Br&owse...", IDC_THUMB_IMAGE_BROWSE, kCancel, 0, 256, 97, 50, 14},
    {"ComboBox", "", IDC_THUMB_IMAGE_MODE, kList, 0, 12, 113, 90, 50},
    {"Static", "O&pacity:", IDC_STATIC, kLabel, 0, 110, 115, 36, 9},
    {"Edit", "", IDC_THUMB_OPACITY, kByteField, 0, 148, 113, 26, 12},
    {"Button", "Texts", IDC_STATIC, kGroupBox, 0, 7, 133, 304, 66},
    {"ComboBox", "", IDC_THUMB_TEXT_ELEMENT, kList, 0, 12, 145, 90, 52},
    {"Button", "Fo&nt...", IDC_THUMB_FONT, kCancel, 0, 106, 144, 50, 14},
    {"ComboBox", "", IDC_THUMB_ALIGNMENT, kList, 0, 160, 145, 70, 50},
    {"Static", "", IDC_THUMB_TEXT_LABEL, kLabel, 0, 12, 164, 60, 9},
    {"Edit", "", IDC_THUMB_TEXT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 12, 176, 294,
     12},
};

// The icon export page: the picture and its transparent colour on the left, the choice of size,
// depth and compression with the list of entries on the right.
const ResDialogItem kExportIcon[] = {
    {"Static", "", IDC_ICON_PREVIEW, kChild | SS_NOTIFY | WS_BORDER, 0, 7, 7, 110, 110},
    {"Button", "&Transparent colour...", IDC_ICON_TRANSPARENT, kCancel, 0, 7, 122, 110, 14},
    {"Static", "Si&ze:", IDC_STATIC, kLabel, 0, 125, 9, 30, 9},
    {"ComboBox", "", IDC_ICON_SIZE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 158, 7,
     60, 120},
    {"Static", "&Colours:", IDC_STATIC, kLabel, 0, 125, 27, 30, 9},
    {"ComboBox", "", IDC_ICON_DEPTH, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 158,
     25, 147, 80},
    {"Button", "&PNG compressed", IDC_ICON_PNG, kChild | WS_TABSTOP | BS_CHECKBOX, 0, 226, 9, 84,
     10},
    {"Button", "A&dd", IDC_ICON_ADD, kCancel, 0, 125, 44, 50, 14},
    {"Button", "&Replace", IDC_ICON_REPLACE, kCancel, 0, 179, 44, 50, 14},
    {"Button", "Re&move", IDC_ICON_REMOVE, kCancel, 0, 233, 44, 50, 14},
    {"SysListView32", "", IDC_ICON_FORMATS,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, 125, 62,
     180, 74},
};

// The batch conversion page: the processing on the left and right, the colour depth last.
constexpr DWORD kNumberEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT;
// The same bits as kUnitList, named again for the page below. Each list needs its entries from
// code, and until one is selected the index reads as CB_ERR, which is -1 and must not be used to
// index a table.
constexpr DWORD kDropList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// Angle and direction use the ids of kRotate. Two radio sets share the page: the direction and the
// four colour depths, the latter laid out in two rows but stepped through by the arrow keys in
// list order. The box about the border decides which of the two, overlays or border, comes first,
// which matters because a border enlarges the picture. The 20 access keys are all different; check
// them before adding another.
const ResDialogItem kBatchProcess[] = {
    {"Button", "Size", IDC_STATIC, kGroupBox, 0, 7, 7, 150, 86},
    {"Button", "&Resize", IDC_BATCH_RESIZE, kCheck, 0, 14, 19, 130, 10},
    {"Static", "W&idth:", IDC_STATIC, kLabel, 0, 14, 36, 34, 9},
    {"Edit", "", IDC_BATCH_WIDTH, kNumberEdit, 0, 50, 34, 40, 14},
    {"ComboBox", "", IDC_BATCH_WIDTH_UNIT, kDropList, 0, 94, 34, 56, 60},
    {"Static", "&Height:", IDC_STATIC, kLabel, 0, 14, 54, 34, 9},
    {"Edit", "", IDC_BATCH_HEIGHT, kNumberEdit, 0, 50, 52, 40, 14},
    {"ComboBox", "", IDC_BATCH_HEIGHT_UNIT, kDropList, 0, 94, 52, 56, 60},
    {"Button", "&Keep proportions", IDC_BATCH_KEEP_PROPORTIONS, kCheck, 0, 14, 74, 130, 10},
    {"Button", "Rotation", IDC_STATIC, kGroupBox, 0, 7, 97, 150, 62},
    {"Button", "R&otate", IDC_BATCH_ROTATE, kCheck, 0, 14, 109, 130, 10},
    {"Button", "&Counter-clockwise", IDC_ROTATE_FIRST_DIRECTION, kFirstRadio, 0, 14, 124, 92, 10},
    {"Button", "C&lockwise", IDC_ROTATE_SECOND_DIRECTION, kRadio, 0, 14, 140, 92, 10},
    {"Static", "A&ngle:", IDC_STATIC, kLabel, 0, 110, 124, 40, 9},
    {"Edit", "", IDC_ROTATE_ANGLE, kNumberEdit, 0, 110, 137, 40, 14},
    {"Button", "Adjustment", IDC_STATIC, kGroupBox, 0, 163, 7, 147, 36},
    {"ComboBox", "", IDC_BATCH_ADJUSTMENT, kDropList, 0, 170, 20, 88, 120},
    {"Button", "&Settings...", IDC_BATCH_ADJUSTMENT_SETTINGS, kCancel, 0, 262, 19, 42, 14},
    {"Button", "Border", IDC_STATIC, kGroupBox, 0, 163, 46, 147, 32},
    {"Button", "&Border", IDC_BATCH_BORDER, kCheck, 0, 170, 60, 88, 10},
    {"Button", "S&ettings...", IDC_BATCH_BORDER_SETTINGS, kCancel, 0, 262, 58, 42, 14},
    {"Button", "Overlays", IDC_STATIC, kGroupBox, 0, 163, 81, 147, 62},
    {"Button", "O&verlays", IDC_BATCH_OVERLAYS, kCheck, 0, 170, 93, 130, 10},
    {"Button", "Te&xt...", IDC_BATCH_TEXT_OVERLAYS, kCancel, 0, 170, 107, 60, 14},
    {"Button", "I&mages...", IDC_BATCH_IMAGE_OVERLAYS, kCancel, 0, 234, 107, 60, 14},
    {"Button", "Before the bor&der", IDC_BATCH_OVERLAYS_FIRST, kCheck, 0, 170, 127, 130, 10},
    {"Button", "Colour depth", IDC_STATIC, kGroupBox, 0, 163, 146, 147, 54},
    {"Button", "T&wo colours", IDC_BATCH_DEPTH_BILEVEL, kFirstRadio, 0, 170, 157, 64, 10},
    {"Button", "&Grey", IDC_BATCH_DEPTH_GREY, kRadio, 0, 238, 157, 64, 10},
    {"Button", "&Palette", IDC_BATCH_DEPTH_PALETTE, kRadio, 0, 170, 170, 64, 10},
    {"Button", "True colo&ur", IDC_BATCH_DEPTH_RGB, kRadio, 0, 238, 170, 64, 10},
    {"Button", "Op&tions...", IDC_BATCH_DEPTH_OPTIONS, kCancel, 0, 170, 183, 60, 14},
};

// Contains two radio sets, orientation and position. The left and top distances are in millimetres
// and belong to the third position choice; the template leaves them enabled for the others too.
// The four lines under the printer list start empty and have to be refilled when another printer
// is chosen, and the paper and source lists may change with it as well. The icon and the preview
// are bare static controls whose contents come from code.
const ResDialogItem kPageSetup[] = {
    {"Button", "Printer", IDC_STATIC, kGroupBox, 0, 7, 7, 236, 84},
    {"Static", "&Name:", IDC_STATIC, kLabel, 0, 14, 21, 40, 9},
    {"ComboBox", "", IDC_SETUP_PRINTER, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 56,
     19, 120, 80},
    {"Button", "P&roperties...", IDC_SETUP_PROPERTIES, kCancel, 0, 182, 18, 54, 14},
    {"Static", "Status:", IDC_STATIC, kLabel, 0, 14, 38, 40, 9},
    {"Static", "", IDC_SETUP_STATUS, kLabel, 0, 56, 38, 180, 9},
    {"Static", "Printer:", IDC_STATIC, kLabel, 0, 14, 50, 40, 9},
    {"Static", "", IDC_SETUP_NAME, kLabel, 0, 56, 50, 180, 9},
    {"Static", "Where:", IDC_STATIC, kLabel, 0, 14, 62, 40, 9},
    {"Static", "", IDC_SETUP_PORT, kLabel, 0, 56, 62, 180, 9},
    {"Static", "Comment:", IDC_STATIC, kLabel, 0, 14, 74, 42, 9},
    {"Static", "", IDC_SETUP_COMMENT, kLabel, 0, 56, 74, 180, 9},
    {"Button", "Paper", IDC_STATIC, kGroupBox, 0, 7, 95, 236, 48},
    {"Static", "Si&ze:", IDC_STATIC, kLabel, 0, 14, 109, 40, 9},
    {"ComboBox", "", IDC_SETUP_PAPER, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 56,
     107, 180, 80},
    {"Static", "&Source:", IDC_STATIC, kLabel, 0, 14, 126, 40, 9},
    {"ComboBox", "", IDC_SETUP_SOURCE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 56,
     124, 180, 80},
    {"Button", "Orientation", IDC_STATIC, kGroupBox, 0, 7, 147, 112, 48},
    {"Static", "", IDC_SETUP_ORIENTATION_ICON, kChild | WS_VISIBLE, 0, 14, 160, 24, 24},
    {"Button", "P&ortrait", IDC_SETUP_PORTRAIT, kFirstRadio, 0, 44, 160, 70, 10},
    {"Button", "L&andscape", IDC_SETUP_LANDSCAPE, kRadio, 0, 44, 176, 70, 10},
    {"Button", "Position", IDC_STATIC, kGroupBox, 0, 125, 147, 118, 86},
    {"Button", "&Centre", IDC_SETUP_PLACE_CENTER, kFirstRadio, 0, 132, 160, 104, 10},
    {"Button", "&Fit to the page", IDC_SETUP_PLACE_FIT, kRadio, 0, 132, 173, 104, 10},
    {"Button", "A&t:", IDC_SETUP_PLACE_POSITION, kRadio, 0, 132, 186, 104, 10},
    {"Static", "&Left (mm):", IDC_STATIC, kLabel, 0, 140, 201, 44, 9},
    {"Edit", "", IDC_SETUP_LEFT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     188, 199, 48, 13},
    {"Static", "To&p (mm):", IDC_STATIC, kLabel, 0, 140, 216, 44, 9},
    {"Edit", "", IDC_SETUP_TOP, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 188,
     214, 48, 13},
    {"Static", "", IDC_SETUP_PREVIEW, kChild | WS_VISIBLE | WS_BORDER, 0, 250, 11, 130, 184},
    {"Button", "OK", IDOK, kOk, 0, 276, 219, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 330, 219, 50, 14},
};

// The printer's name is a label here, not a list, and the button beside it has the id
// IDC_PRINT_SETUP. The up-down control for the copies sits flush at 54 + 36 = 90 and must be
// linked to the edit by code, because the style has no UDS_AUTOBUDDY. The edit accepts zero, signs
// and letters, so the count has to be checked before it is used.
const ResDialogItem kPrintOptions[] = {
    {"Static", "Printer:", IDC_STATIC, kLabel, 0, 7, 9, 44, 9},
    {"Static", "", IDC_PRINT_PRINTER, kLabel, 0, 54, 9, 110, 9},
    {"Button", "&Setup...", IDC_PRINT_SETUP, kCancel, 0, 168, 7, 50, 14},
    {"Static", "&Copies:", IDC_STATIC, kLabel, 0, 7, 30, 44, 9},
    {"Edit", "", IDC_PRINT_COPIES, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0,
     54, 28, 36, 14},
    {"msctls_updown32", "", IDC_PRINT_COPIES_SPIN,
     kChild | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 90, 28, 10, 14},
    {"Static", "&Quality:", IDC_STATIC, kLabel, 0, 7, 50, 44, 9},
    {"ComboBox", "", IDC_PRINT_QUALITY, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 54,
     48, 110, 50},
    {"Static", "C&olour:", IDC_STATIC, kLabel, 0, 7, 68, 44, 9},
    {"ComboBox", "", IDC_PRINT_COLOR, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 54,
     66, 110, 40},
    {"Button", "Print to &file", IDC_PRINT_TO_FILE, kCheck, 0, 7, 86, 110, 10},
    {"Button", "OK", IDOK, kOk, 0, 114, 104, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 168, 104, 50, 14},
};

// The button has the default style but the id IDCANCEL, so Enter and Escape both stop the
// printing. The table leaves out WS_SYSMENU, so there is no close box. The button is centred: (174
// - 50) / 2 = 62. The second line is empty until the title is set. For the button to respond while
// a job runs, messages have to be dispatched during the job.
const ResDialogItem kPrintAbort[] = {
    {"Static", "Printing", IDC_STATIC, kLabel, 0, 7, 9, 160, 9},
    {"Static", "", IDC_PRINT_ABORT_TITLE, kLabel, 0, 7, 22, 160, 9},
    {"Button", "Cancel", IDCANCEL, kOk, 0, 62, 40, 50, 14},
};

// The scanner source manager's own dialogs: the device picker and the source's settings.
// Without a device the list gives way to the text that says so.
const ResDialogItem kScanPicker[] = {
    {"Static", "&Scanners:", IDC_STATIC, kLabel, 0, 7, 7, 220, 9},
    {"ListBox", "", IDC_SCAN_DEVICES, kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0,
     7, 18, 220, 80},
    {"Static",
     "No scanner was found. Connect a scanner and switch it on (a network scanner must be set up "
     "in SANE), then choose Select Source again.",
     IDC_SCAN_NO_DEVICES, WS_CHILD | SS_LEFT, 0, 7, 22, 220, 40},
    {"Button", "OK", IDOK, kOk, 0, 123, 104, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 177, 104, 50, 14},
};

// Modes, depths and sources are lists without entries here, because what they offer depends on the
// device. The labels for the resolution range and for the unit of the area start empty for the
// same reason. The area is given by four edges, in the order left, top, right, bottom, so right
// and bottom are not a width and a height. Scan has the id IDOK, and whether the dialog stays open
// afterwards is up to its code.
const ResDialogItem kScanSource[] = {
    {"Static", "&Mode:", IDC_STATIC, kLabel, 0, 7, 9, 60, 9},
    {"ComboBox", "", IDC_SCAN_MODE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 70, 7,
     120, 100},
    {"Static", "&Depth:", IDC_STATIC, kLabel, 0, 7, 27, 60, 9},
    {"ComboBox", "", IDC_SCAN_DEPTH, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 70, 25,
     120, 100},
    {"Static", "&Resolution:", IDC_STATIC, kLabel, 0, 7, 45, 60, 9},
    {"Edit", "", IDC_SCAN_RESOLUTION, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 70, 43,
     50, 14},
    {"Static", "", IDC_SCAN_RESOLUTION_RANGE, kLabel, 0, 124, 45, 100, 9},
    {"Button", "Area", IDC_STATIC, kGroupBox, 0, 7, 62, 217, 48},
    {"Static", "&Left:", IDC_STATIC, kLabel, 0, 14, 76, 30, 9},
    {"Edit", "", IDC_SCAN_LEFT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 46, 74, 40,
     14},
    {"Static", "&Top:", IDC_STATIC, kLabel, 0, 100, 76, 30, 9},
    {"Edit", "", IDC_SCAN_TOP, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 132, 74, 40,
     14},
    {"Static", "R&ight:", IDC_STATIC, kLabel, 0, 14, 93, 30, 9},
    {"Edit", "", IDC_SCAN_RIGHT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 46, 91, 40,
     14},
    {"Static", "&Bottom:", IDC_STATIC, kLabel, 0, 100, 93, 32, 9},
    {"Edit", "", IDC_SCAN_BOTTOM, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 132, 91, 40,
     14},
    {"Static", "", IDC_SCAN_AREA_UNIT, kLabel, 0, 178, 93, 40, 9},
    {"Static", "&Source:", IDC_STATIC, kLabel, 0, 7, 120, 60, 9},
    {"ComboBox", "", IDC_SCAN_SOURCE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 70,
     118, 154, 40},
    {"Button", "Scan", IDOK, kOk, 0, 120, 142, 50, 14},
    {"Button", "Close", IDCANCEL, kCancel, 0, 174, 142, 50, 14},
};

// Enter presses Compute, the default button, which has its own id, so a run does not close the
// dialog; IDCANCEL is the way out and there is no IDOK. The result is a read-only edit instead of
// a label so that it can be selected and copied, and it keeps its tab stop for that. Expected and
// result have the same left edge and width, 50 and 244, so two sums stand one above the other for
// comparison.
const ResDialogItem kChecksum[] = {
    {"Static", "&File:", IDC_STATIC, kLabel, 0, 7, 10, 40, 9},
    {"Edit", "", IDC_CHECKSUM_PATH, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 7, 190,
     14},
    {"Button", "&Browse...", IDC_CHECKSUM_BROWSE, kCancel, 0, 244, 7, 50, 14},
    {"Static", "&Algorithm:", IDC_STATIC, kLabel, 0, 7, 29, 42, 9},
    {"ComboBox", "", IDC_CHECKSUM_ALGORITHM, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
     50, 26, 70, 60},
    {"Static", "&Expected:", IDC_STATIC, kLabel, 0, 7, 48, 40, 9},
    {"Edit", "", IDC_CHECKSUM_EXPECTED, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 45,
     244, 14},
    {"Static", "Result:", IDC_STATIC, kLabel, 0, 7, 67, 40, 9},
    {"Edit", "", IDC_CHECKSUM_RESULT,
     kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 0, 50, 64, 244, 14},
    {"msctls_progress32", "", IDC_CHECKSUM_PROGRESS, kChild, 0, 7, 86, 287, 10},
    {"Button", "&Compute", IDC_CHECKSUM_COMPUTE, kOk, 0, 136, 104, 50, 14},
    {"Button", "Com&pare", IDC_CHECKSUM_COMPARE, kCancel, 0, 190, 104, 50, 14},
    {"Button", "Close", IDCANCEL, kCancel, 0, 244, 104, 50, 14},
};

// Used by the rename and the file time dialogs. LVS_NOSORTHEADER makes the column headers inert,
// so a click cannot reorder the rows, whose order matters where files are numbered one after
// another. LVS_SINGLESEL is absent, so several rows can be selected, and LVS_SHOWSELALWAYS keeps
// them marked while the focus is elsewhere.
constexpr DWORD kFileList =
    kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
// A single-line, left-aligned edit that scrolls sideways for long text. The start number in the
// dialog below adds ES_RIGHT, which gives it the same bits as kNumber. kFieldEdit further down
// repeats this style.
constexpr DWORD kTextEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;

// The folder, Browse, filter and file list ids are shared with kBatchFileTime, so common code can
// run both dialogs. The filter is a CBS_DROPDOWN: a pattern may be typed, and the text rather than
// the index has to be read. Close and Cancel are different commands, IDCLOSE and IDCANCEL; Escape
// and the close box send the latter, so code must treat that case too when it decides what to stop
// or to close.
const ResDialogItem kBatchRename[] = {
    {"Static", "Folder:", IDC_STATIC, kLabel, 0, 7, 9, 36, 9},
    {"Static", "", IDC_BATCH_FOLDER, kChild | SS_SUNKEN, 0, 45, 7, 220, 12},
    {"Button", "&Browse...", IDC_BATCH_BROWSE, kCancel, 0, 270, 6, 53, 14},
    {"Static", "F&ilter:", IDC_STATIC, kLabel, 0, 7, 27, 36, 9},
    {"ComboBox", "", IDC_BATCH_FILTER,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 45, 25, 120, 80},
    {"Button", "Skip files that are", IDC_STATIC, kGroupBox, 0, 7, 41, 316, 29},
    {"Button", "&Hidden", IDC_RENAME_SKIP_HIDDEN, kCheck, 0, 15, 55, 60, 10},
    {"Button", "Rea&d-only", IDC_RENAME_SKIP_READONLY, kCheck, 0, 90, 55, 60, 10},
    {"Button", "S&ystem", IDC_RENAME_SKIP_SYSTEM, kCheck, 0, 165, 55, 60, 10},
    {"Button", "&Temporary", IDC_RENAME_SKIP_TEMPORARY, kCheck, 0, 240, 55, 70, 10},
    {"Static", "Name &pattern:", IDC_STATIC, kLabel, 0, 7, 76, 60, 9},
    {"Edit", "", IDC_RENAME_PATTERN, kTextEdit, 0, 70, 73, 130, 14},
    {"Static", "Start &number:", IDC_STATIC, kLabel, 0, 210, 76, 58, 9},
    {"Edit", "", IDC_RENAME_START, kTextEdit | ES_RIGHT, 0, 270, 73, 53, 14},
    {"Static", "&Find:", IDC_STATIC, kLabel, 0, 7, 94, 60, 9},
    {"Edit", "", IDC_RENAME_FIND, kTextEdit, 0, 70, 91, 95, 14},
    {"Static", "Replace &with:", IDC_STATIC, kLabel, 0, 172, 94, 55, 9},
    {"Edit", "", IDC_RENAME_REPLACE, kTextEdit, 0, 228, 91, 95, 14},
    {"Button", "Pattern renames the e&xtension", IDC_RENAME_EXTENSION, kCheck, 0, 7, 111, 150, 10},
    {"Static", "C&ase:", IDC_STATIC, kLabel, 0, 165, 111, 28, 9},
    {"ComboBox", "", IDC_RENAME_CASE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 195,
     109, 128, 100},
    {"Static", "In the pattern: # the number, ## a #, * the name, ? one of its characters.",
     IDC_STATIC, kLabel, 0, 7, 126, 316, 9},
    {"SysListView32", "", IDC_BATCH_FILE_LIST, kFileList, 0, 7, 138, 316, 96},
    {"Static", "", IDC_RENAME_COUNT, kLabel, 0, 7, 243, 150, 9},
    {"Button", "&Rename", IDOK, kOk, 0, 163, 240, 50, 14},
    {"Button", "Close", IDCLOSE, kCancel, 0, 218, 240, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 273, 240, 50, 14},
};

// A picker without DTS_SHOWNONE cannot be empty: it always holds some date, so whether that date
// counts has to be expressed elsewhere, in kBatchFileTime by the box in front of each row. The
// display follows the user's regional short date format.
constexpr DWORD kDatePicker = kChild | WS_TABSTOP | DTS_SHORTDATEFORMAT;
// DTS_TIMEFORMAT includes the up-down arrows, so there is no drop-down calendar. The control still
// holds a full date and time, as the date picker beside it does; a value must therefore take its
// day from the date picker and its hours, minutes and seconds from this one.
constexpr DWORD kTimePicker = kChild | WS_TABSTOP | DTS_TIMEFORMAT;

// Three rows, 18 units apart, each pair a date and a time picker behind a box that says whether
// that time is to be set. The template does not disable pickers whose box is empty. The note about
// the creation time is visible from the start and has its own id, so code can hide it or change
// it. Set Times is IDOK, and as in the rename dialog Close and Cancel send different ids.
const ResDialogItem kBatchFileTime[] = {
    {"Static", "Folder:", IDC_STATIC, kLabel, 0, 7, 9, 36, 9},
    {"Static", "", IDC_BATCH_FOLDER, kChild | SS_SUNKEN, 0, 45, 7, 220, 12},
    {"Button", "&Browse...", IDC_BATCH_BROWSE, kCancel, 0, 270, 6, 53, 14},
    {"Static", "F&ilter:", IDC_STATIC, kLabel, 0, 7, 27, 36, 9},
    {"ComboBox", "", IDC_BATCH_FILTER,
     kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 45, 25, 120, 80},
    {"SysListView32", "", IDC_BATCH_FILE_LIST, kFileList, 0, 7, 44, 316, 90},
    {"Static", "", IDC_FILE_TIME_COUNT, kLabel, 0, 7, 138, 150, 9},
    {"Button", "&Created:", IDC_SET_CREATION, kCheck, 0, 7, 155, 68, 10},
    {"SysDateTimePick32", "", IDC_CREATION_DATE, kDatePicker, 0, 80, 153, 80, 14},
    {"SysDateTimePick32", "", IDC_CREATION_TIME, kTimePicker, 0, 165, 153, 60, 14},
    {"Button", "&Modified:", IDC_SET_LAST_WRITE, kCheck, 0, 7, 173, 68, 10},
    {"SysDateTimePick32", "", IDC_LAST_WRITE_DATE, kDatePicker, 0, 80, 171, 80, 14},
    {"SysDateTimePick32", "", IDC_LAST_WRITE_TIME, kTimePicker, 0, 165, 171, 60, 14},
    {"Button", "&Accessed:", IDC_SET_LAST_ACCESS, kCheck, 0, 7, 191, 68, 10},
    {"SysDateTimePick32", "", IDC_LAST_ACCESS_DATE, kDatePicker, 0, 80, 189, 80, 14},
    {"SysDateTimePick32", "", IDC_LAST_ACCESS_TIME, kTimePicker, 0, 165, 189, 60, 14},
    {"Button", "Set to &now", IDC_FILE_TIME_NOW, kCancel, 0, 240, 153, 83, 14},
    {"Button", "From a &file...", IDC_FILE_TIME_FROM_FILE, kCancel, 0, 240, 171, 83, 14},
    {"Static", "A file's creation time cannot be set on this system.", IDC_CREATION_NOTE, kLabel, 0,
     7, 208, 220, 9},
    {"Button", "&Set Times", IDOK, kOk, 0, 163, 222, 50, 14},
    {"Button", "Close", IDCLOSE, kCancel, 0, 218, 222, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 273, 222, 50, 14},
};

// The search's criteria dialogs: one or two terms of an operator and a value, joined by a
// conjunction; the second term's controls are live only with a conjunction chosen.
constexpr DWORD kCriterionList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// Same bits as kDatePicker. Only the day is displayed, but the value read from the control carries
// a time of day as well; a comparison by whole days has to cut that off, or files of the same day
// could fall on either side of the limit.
constexpr DWORD kCriterionDate = kChild | WS_TABSTOP | DTS_SHORTDATEFORMAT;
// The bits of kNumber under another name. The field takes any text, so an empty or unreadable
// value has to be dealt with before a criterion is built from it.
constexpr DWORD kCriterionNumber = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT;

// Each value has its own unit list, so a range such as 500 of a small unit up to 2 of a larger one
// must be brought to bytes before the terms are compared. The first operator and the conjunction
// have the same ids as in kFileDate, but the second operator has a different one in each dialog,
// so shared code needs to be told which to use.
const ResDialogItem kFileSize[] = {
    {"Static", "Size:", IDC_STATIC, kLabel, 0, 7, 9, 46, 9},
    {"ComboBox", "", IDC_CRITERION_FIRST_OPERATOR, kCriterionList, 0, 57, 7, 36, 60},
    {"Edit", "", IDC_SIZE_FIRST_VALUE, kCriterionNumber, 0, 97, 7, 70, 14},
    {"ComboBox", "", IDC_SIZE_FIRST_UNIT, kCriterionList, 0, 171, 7, 40, 60},
    {"ComboBox", "", IDC_CRITERION_CONJUNCTION, kCriterionList, 0, 7, 28, 47, 44},
    {"ComboBox", "", IDC_SIZE_SECOND_OPERATOR, kCriterionList, 0, 57, 28, 36, 44},
    {"Edit", "", IDC_SIZE_SECOND_VALUE, kCriterionNumber, 0, 97, 28, 70, 14},
    {"ComboBox", "", IDC_SIZE_SECOND_UNIT, kCriterionList, 0, 171, 28, 40, 44},
    {"Button", "OK", IDOK, kOk, 0, 107, 52, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 161, 52, 50, 14},
};

// The label is empty because the dialog does not say by itself which date it asks for; code has to
// name it. The layout is that of kFileSize without the unit lists, hence the smaller width: 127 +
// 50 + 7 = 184. Both pickers hold a date from the start, so the second one has a value even when
// no second term is wanted, and the conjunction must be checked before it is read.
const ResDialogItem kFileDate[] = {
    {"Static", "", IDC_DATE_LABEL, kLabel, 0, 7, 9, 46, 9},
    {"ComboBox", "", IDC_CRITERION_FIRST_OPERATOR, kCriterionList, 0, 57, 7, 36, 60},
    {"SysDateTimePick32", "", IDC_DATE_FIRST, kCriterionDate, 0, 97, 7, 80, 14},
    {"ComboBox", "", IDC_CRITERION_CONJUNCTION, kCriterionList, 0, 7, 28, 47, 44},
    {"ComboBox", "", IDC_DATE_SECOND_OPERATOR, kCriterionList, 0, 57, 28, 36, 44},
    {"SysDateTimePick32", "", IDC_DATE_SECOND, kCriterionDate, 0, 97, 28, 80, 14},
    {"Button", "OK", IDOK, kOk, 0, 73, 52, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 127, 52, 50, 14},
};

// The list at the top qualifies the four boxes together, so a set of marks has no meaning until it
// is read along with the list. The boxes have two states only: an empty one cannot by itself tell
// an attribute that must be absent from one that does not matter. The ids for hidden and read-only
// also occur in kFileProperty.
const ResDialogItem kFileAttributes[] = {
    {"ComboBox", "", IDC_ATTRIBUTE_SET, kCriterionList, 0, 7, 7, 110, 60},
    {"Button", "&Folder", IDC_ATTRIBUTE_DIRECTORY, kCheck, 0, 7, 27, 110, 10},
    {"Button", "&Hidden", IDC_ATTRIBUTE_HIDDEN, kCheck, 0, 7, 41, 110, 10},
    {"Button", "&Read-only", IDC_ATTRIBUTE_READONLY, kCheck, 0, 7, 55, 110, 10},
    {"Button", "&System", IDC_ATTRIBUTE_SYSTEM, kCheck, 0, 7, 69, 110, 10},
    {"Button", "OK", IDOK, kOk, 0, 13, 88, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 67, 88, 50, 14},
};

// The search pane's button panel: the pane centres the button in it.
const ResDialogItem kSearchButtons[] = {
    {"Button", "&Search", IDOK, kOk, 0, 35, 5, 50, 14},
};

// One hot key field serves whichever command is selected in the list. LBS_NOTIFY makes the list
// report a new selection, at which point the old key has to be stored and the new one shown. The
// field belongs to the common controls, whose class must be registered before the dialog is
// created. Defaults and Clear All have their own ids and leave the dialog open, so their effect
// can still be undone with Cancel if the keys are applied on OK.
const ResDialogItem kHotKeys[] = {
    {"Static", "&Capture:", IDC_STATIC, kLabel, 0, 7, 7, 180, 9},
    {"ListBox", "", IDC_HOT_KEY_COMMANDS, kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY,
     0, 7, 18, 180, 110},
    {"Static", "&Hot key:", IDC_STATIC, kLabel, 0, 195, 7, 90, 9},
    {"msctls_hotkey32", "", IDC_HOT_KEY_EDIT, kChild | WS_TABSTOP | WS_BORDER, 0, 195, 18, 90, 14},
    {"Button", "&Defaults", IDC_HOT_KEY_DEFAULTS, kCancel, 0, 195, 40, 90, 14},
    {"Button", "C&lear All", IDC_HOT_KEY_CLEAR, kCancel, 0, 195, 58, 90, 14},
    {"Button", "OK", IDOK, kOk, 0, 181, 136, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 235, 136, 50, 14},
};

// Five boxes that toggle themselves, 13 units apart, then the text options. The folder is a
// read-only edit, changed through Browse alone, but it keeps its tab stop so that a path longer
// than the field can be scrolled and copied. The interval is in milliseconds and accepts any text.
// The prefix becomes part of a file name and can be typed freely, so characters that a file name
// may not contain can arrive from here.
const ResDialogItem kCaptureOptions[] = {
    {"Button", "&Hide the main window while capturing", IDC_CAPTURE_HIDE_WINDOW, kCheck, 0, 7, 7,
     246, 10},
    {"Button", "Play the &shutter sound", IDC_CAPTURE_SOUND, kCheck, 0, 7, 20, 246, 10},
    {"Button", "Include the &mouse cursor", IDC_CAPTURE_INCLUDE_CURSOR, kCheck, 0, 7, 33, 246, 10},
    {"Button", "Capture scrolling windows &whole", IDC_CAPTURE_SCROLLING, kCheck, 0, 7, 46, 246,
     10},
    {"Button", "Leave out a web page's horizontal scroll &bar", IDC_CAPTURE_WEB_TRIM, kCheck, 0, 7,
     59, 246, 10},
    {"Static", "Scrolling &interval (ms):", IDC_STATIC, kLabel, 0, 7, 76, 100, 9},
    {"Edit", "", IDC_CAPTURE_INTERVAL, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT,
     0, 110, 74, 40, 14},
    {"Static", "&Colour text:", IDC_STATIC, kLabel, 0, 7, 95, 100, 9},
    {"ComboBox", "", IDC_CAPTURE_COLOR_FORMAT, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
     0, 110, 93, 90, 60},
    {"Static", "File name &prefix:", IDC_STATIC, kLabel, 0, 7, 114, 100, 9},
    {"Edit", "", IDC_CAPTURE_PREFIX, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 110, 112,
     90, 14},
    {"Static", "Capture &folder:", IDC_STATIC, kLabel, 0, 7, 133, 246, 9},
    {"Edit", "", IDC_CAPTURE_FOLDER, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY,
     0, 7, 144, 190, 14},
    {"Button", "B&rowse...", IDC_CAPTURE_BROWSE, kCancel, 0, 203, 144, 50, 14},
    {"Button", "OK", IDOK, kOk, 0, 149, 168, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 203, 168, 50, 14},
};

// LVS_SHAREIMAGELISTS stops the list from destroying its image lists when it closes. That is
// required when the lists belong to the system or to other code, and it means that lists made for
// this dialog alone have to be freed by their maker. Close has the default style and the id
// IDCANCEL, so Enter, Escape and the close box all arrive as one command. One icon can be selected
// at a time, which is what the two Save buttons act on.
const ResDialogItem kIconList[] = {
    {"Static", "&Size:", IDC_STATIC, kLabel, 0, 7, 9, 30, 9},
    {"ComboBox", "", IDC_ICON_LIST_SIZE, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 40,
     7, 80, 60},
    {"SysListView32", "", IDC_ICON_LIST_ICONS,
     kChild | WS_TABSTOP | WS_BORDER | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
         LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE,
     0, 7, 26, 286, 150},
    {"Button", "Save as &Picture...", IDC_ICON_LIST_SAVE_PICTURE, kCancel, 0, 7, 184, 80, 14},
    {"Button", "Save as &Icon...", IDC_ICON_LIST_SAVE_ICON, kCancel, 0, 91, 184, 80, 14},
    {"Button", "Close", IDCANCEL, kOk, 0, 243, 184, 50, 14},
};

// The properties pane's file page, its placeholder and the metadata import.
const ResDialogItem kFileProperty[] = {
    {"Static", "File", IDC_INFO_BAND, kLabel | SS_SUNKEN, 0, 0, 0, 160, 10},
    {"Static", "", IDC_FILE_PROP_NAME, kLabel, 0, 4, 14, 152, 9},
    {"Static", "Folder:", IDC_STATIC, kLabel, 0, 4, 28, 44, 9},
    {"Static", "", IDC_FILE_PROP_FOLDER, kLabel, 0, 50, 28, 106, 9},
    {"Static", "Type:", IDC_STATIC, kLabel, 0, 4, 40, 44, 9},
    {"Static", "", IDC_FILE_PROP_TYPE, kLabel, 0, 50, 40, 106, 9},
    {"Static", "Size:", IDC_STATIC, kLabel, 0, 4, 52, 44, 9},
    {"Static", "", IDC_FILE_PROP_SIZE, kLabel, 0, 50, 52, 106, 9},
    {"Static", "Created:", IDC_STATIC, kLabel, 0, 4, 64, 44, 9},
    {"Static", "", IDC_FILE_PROP_CREATED, kLabel, 0, 50, 64, 106, 9},
    {"Static", "Modified:", IDC_STATIC, kLabel, 0, 4, 76, 44, 9},
    {"Static", "", IDC_FILE_PROP_MODIFIED, kLabel, 0, 50, 76, 106, 9},
    {"Static", "Accessed:", IDC_STATIC, kLabel, 0, 4, 88, 44, 9},
    {"Static", "", IDC_FILE_PROP_ACCESSED, kLabel, 0, 50, 88, 106, 9},
    {"Button", "&Read-only", IDC_ATTRIBUTE_READONLY, kCheck, 0, 4, 102, 60, 10},
    {"Button", "&Hidden", IDC_ATTRIBUTE_HIDDEN, kCheck, 0, 66, 102, 50, 10},
    {"Button", "&Apply", IDC_FILE_PROP_APPLY, kCancel, 0, 4, 116, 50, 14},
};

// A page with a single sentence and nothing to fill in. The label is 146 wide, the page's 160 less
// a margin of 7 on either side, and 20 high so that the text can break into two lines. It uses
// IDC_STATIC, so code that wants to resize it with the pane cannot rely on a unique id.
const ResDialogItem kPropertiesEmpty[] = {
    {"Static", "Select a file or folder to see its properties.", IDC_STATIC, kLabel, 0, 7, 7, 146,
     20},
};

// The path can be typed as well as browsed for, so it may name a file that does not exist and has
// to be checked on OK. The two parts are independent boxes, not radio buttons: both or neither may
// be ticked, and the template leaves OK enabled when there is nothing to import.
const ResDialogItem kImportMetadata[] = {
    {"Static", "&Import from:", IDC_STATIC, kLabel, 0, 7, 9, 52, 9},
    {"Edit", "", IDC_IMPORT_SOURCE, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 61, 7, 147,
     13},
    {"Button", "&Browse...", IDC_IMPORT_BROWSE, kCancel, 0, 212, 6, 50, 14},
    {"Button", "Parts", IDC_STATIC, kGroupBox, 0, 7, 26, 255, 40},
    {"Button", "&Exif", IDC_IMPORT_EXIF, kCheck, 0, 15, 38, 100, 10},
    {"Button", "I&PTC", IDC_IMPORT_IPTC, kCheck, 0, 15, 51, 100, 10},
    {"Button", "OK", IDOK, kOk, 0, 156, 74, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 212, 74, 50, 14},
};

// The database page: the fields stretch with the pane; the two buttons follow its right edge.
constexpr DWORD kFieldEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// The bits of kUnitList again, here for the rating and the action of the page below. The field
// cannot be typed in, so a stored value that is not among the entries cannot be displayed unless
// an entry is added for it.
constexpr DWORD kFieldDropList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// Captions and fields alternate every 24 units down to the rating. The date has DTS_SHOWNONE,
// whose box lets the user leave the record without a date; reading it then returns GDT_NONE and no
// valid time. Execute starts disabled and has to be enabled by code. The keywords field ends at
// 136 to leave room for the button at 140. The action list ends at 227 + 17 = 244, the height of
// the page, so a row added below needs a taller page.
const ResDialogItem kDatabaseProperty[] = {
    {"Static", "&Caption:", IDC_STATIC, kLabel, 0, 4, 4, 152, 9},
    {"Edit", "", IDC_DB_CAPTION, kFieldEdit, 0, 4, 13, 152, 12},
    {"Static", "&Author:", IDC_STATIC, kLabel, 0, 4, 28, 152, 9},
    {"Edit", "", IDC_DB_AUTHOR, kFieldEdit, 0, 4, 37, 152, 12},
    {"Static", "&Date:", IDC_STATIC, kLabel, 0, 4, 52, 152, 9},
    {"SysDateTimePick32", "", IDC_DB_DATE, kChild | WS_TABSTOP | DTS_SHOWNONE, 0, 4, 61, 152, 12},
    {"Static", "&Subject:", IDC_STATIC, kLabel, 0, 4, 76, 152, 9},
    {"Edit", "", IDC_DB_SUBJECT, kFieldEdit, 0, 4, 85, 152, 12},
    {"Static", "&Notes:", IDC_STATIC, kLabel, 0, 4, 100, 152, 9},
    {"Edit", "", IDC_DB_NOTES, kFieldEdit, 0, 4, 109, 152, 12},
    {"Static", "&Keywords:", IDC_STATIC, kLabel, 0, 4, 124, 152, 9},
    {"Edit", "", IDC_DB_KEYWORDS, kFieldEdit, 0, 4, 133, 132, 12},
    {"Button", "...", IDC_DB_KEYWORD_BUTTON, kCancel, 0, 140, 133, 16, 12},
    {"Static", "&Rating:", IDC_STATIC, kLabel, 0, 4, 148, 152, 9},
    {"ComboBox", "", IDC_DB_RATING, kFieldDropList, 0, 4, 157, 152, 80},
    {"Static", "Categories:", IDC_STATIC, kLabel, 0, 4, 172, 152, 9},
    {"ListBox", "", IDC_DB_CATEGORIES, kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL, 0, 4, 181, 152,
     40},
    {"ComboBox", "", IDC_DB_ACTION, kFieldDropList, 0, 4, 227, 112, 17},
    {"Button", "&Execute", IDC_DB_EXECUTE, kCancel | WS_DISABLED, 0, 120, 226, 36, 14},
};

// Add, Delete and OK begin disabled, so the dialog opens with Cancel as its one usable button
// until code enables the others. As OK is the default button, Enter has no effect while it is
// disabled. The list has no headers but still needs a column, and as it allows several selected
// rows, Delete can concern more than one keyword.
const ResDialogItem kKeywords[] = {
    {"SysListView32", "", IDC_KEYWORD_LIST,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, 0, 7, 7,
     150, 120},
    {"Edit", "", IDC_KEYWORD_EDIT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 133, 96,
     12},
    {"Button", "&Add", IDC_KEYWORD_ADD, kCancel | WS_DISABLED, 0, 107, 132, 50, 14},
    {"Button", "&Delete", IDC_KEYWORD_DELETE, kCancel | WS_DISABLED, 0, 164, 7, 50, 14},
    {"Button", "OK", IDOK, kOk | WS_DISABLED, 0, 164, 96, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 164, 113, 50, 14},
};

// The metadata grids' date and time dialog: local date and time of a date row.
const ResDialogItem kMetaDateTime[] = {
    {"SysDateTimePick32", "", IDC_META_DATE, kDatePicker, 0, 7, 7, 80, 14},
    {"SysDateTimePick32", "", IDC_META_TIME, kTimePicker, 0, 92, 7, 60, 14},
    {"Button", "OK", IDOK, kOk, 0, 48, 30, 50, 14},
    {"Button", "Cancel", IDCANCEL, kCancel, 0, 102, 30, 50, 14},
};

// Joins each id to a style, a size, a title and its items; a template without an entry here cannot
// be reached through ResourceDialogs. Sizes are worked out by hand, mostly as the furthest control
// plus 7, so moving a control may require a new size. Progress windows lack WS_SYSMENU and with it
// the close box. Entries with WS_CHILD and DS_CONTROL are pages inside another window; those that
// also have WS_CAPTION carry a title that a property sheet takes for the page's tab. Empty titles
// are left to code.
const ResDialogTemplate kDialogs[] = {
    {IDD_ZOOM, kDialog, 0, 0, 0, 118, 49, "Zoom", ITEMS(kZoom)},
    {IDD_ABOUTBOX, kDialog, 0, 0, 0, 233, 135, "About Orvalix", ITEMS(kAbout)},
    {IDD_JPEG_OPTIONS, kDialog, 0, 0, 0, 214, 87, "JPEG Options", ITEMS(kJpeg)},
    {IDD_BMP_OPTIONS, kDialog, 0, 0, 0, 164, 79, "BMP Options", ITEMS(kBmp)},
    {IDD_TGA_OPTIONS, kDialog, 0, 0, 0, 164, 49, "Targa Options", ITEMS(kTga)},
    {IDD_PNG_OPTIONS, kDialog, 0, 0, 0, 220, 135, "PNG Options", ITEMS(kPng)},
    {IDD_GIF_OPTIONS, kDialog, 0, 0, 0, 194, 173, "GIF Options", ITEMS(kGif)},
    {IDD_BATCH_LOG, kDialog | WS_THICKFRAME, 0, 0, 0, 314, 197, "Conversion Errors",
     ITEMS(kBatchLog)},
    {IDD_BATCH_PROGRESS, kDialog, 0, 0, 0, 260, 61, "Processing Files", ITEMS(kBatchProgress)},
    {IDD_TIFF_OPTIONS, kDialog, 0, 0, 0, 164, 153, "TIFF Options", ITEMS(kTiff)},
    {IDD_DELAYED_PROGRESS, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 200, 53, "",
     ITEMS(kDelayedProgress)},
    {IDD_REPLACE_CONFIRM, kDialog, 0, 0, 0, 300, 143, "Name Already Taken", ITEMS(kReplaceConfirm)},
    {IDD_FILE_PROGRESS, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 260, 95, "",
     ITEMS(kFileProgress)},
    // The image commands' dialogs.
    {IDD_IMAGE_SIZE, kDialog, 0, 0, 0, 257, 176, "Image Size", ITEMS(kImageSize)},
    {IDD_CROP, kDialog, 0, 0, 0, 255, 134, "Crop", ITEMS(kCrop)},
    {IDD_BORDER, kDialog, 0, 0, 0, 194, 137, "Border", ITEMS(kBorder)},
    {IDD_PATTERN_EDIT, kDialog, 0, 0, 0, 252, 155, "Pattern Fill", ITEMS(kPatternEdit)},
    {IDD_ROTATE, kDialog, 0, 0, 0, 133, 81, "Rotate", ITEMS(kRotate)},
    {IDD_COLOR_COUNT, kDialog, 0, 0, 0, 157, 47, "Count Colours", ITEMS(kColorCount)},
    {IDD_EXTRACT_TO, kDialog, 0, 0, 0, 260, 133, "Extract", ITEMS(kExtractTo)},
    {IDD_ARCHIVE_PASSWORD, kDialog, 0, 0, 0, 200, 61, "Enter Password", ITEMS(kArchivePassword)},
    {IDD_FILELIST_OPTIONS, kDialog, 0, 0, 0, 184, 49, "File List Options", ITEMS(kFileListOptions)},
    {IDD_IMAGE_INFO, WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 86, "", ITEMS(kImageInfo)},
    {IDD_PALETTE_TYPE, kDialog, 0, 0, 0, 184, 90, "Two Colours", ITEMS(kPaletteType)},
    {IDD_INDEXED_COLOR, kDialog, 0, 0, 0, 231, 87, "Indexed Colours", ITEMS(kIndexedColor)},
    {IDD_PALETTE_EDIT, kDialog, 0, 0, 0, 250, 181, "Edit Palette", ITEMS(kPaletteEdit)},
    {IDD_CATEGORY, kDialog, 0, 0, 0, 193, 71, "Category", ITEMS(kCategory)},
    {IDD_SEARCH_BUTTONS, WS_CHILD | DS_CONTROL, 0, 0, 0, 120, 24, "", ITEMS(kSearchButtons)},
    {IDD_FILE_SIZE, kDialog, 0, 0, 0, 218, 73, "Size", ITEMS(kFileSize)},
    {IDD_FILE_DATE, kDialog, 0, 0, 0, 184, 73, "Date", ITEMS(kFileDate)},
    {IDD_FILE_ATTRIBUTES, kDialog, 0, 0, 0, 124, 109, "Attributes", ITEMS(kFileAttributes)},
    {IDD_CATALOG_CLEANUP, kDialog, 0, 0, 0, 240, 197, "Clean Up the Catalogue",
     ITEMS(kCatalogCleanup)},
    // The adjustment, filter, histogram and colour information dialogs.
    {IDD_POSTERIZE, kDialog, 0, 0, 0, 157, 43, "Posterize", ITEMS(kPosterize)},
    {IDD_THRESHOLD, kDialog, 0, 0, 0, 181, 43, "Threshold", ITEMS(kThreshold)},
    {IDD_BRIGHTNESS_CONTRAST, kDialog, 0, 0, 0, 251, 91, "Brightness and Contrast",
     ITEMS(kBrightnessContrast)},
    {IDD_HUE_SATURATION, kDialog, 0, 0, 0, 251, 141, "Hue and Saturation", ITEMS(kHueSaturation)},
    {IDD_LEVELS, kDialog, 0, 0, 0, 249, 169, "Levels", ITEMS(kLevels)},
    {IDD_CHANNEL_MIXER, kDialog, 0, 0, 0, 251, 173, "Channel Mixer", ITEMS(kChannelMixer)},
    {IDD_COLOR_BALANCE, kDialog, 0, 0, 0, 251, 165, "Colour Balance", ITEMS(kColorBalance)},
    {IDD_COLORIZE, kDialog, 0, 0, 0, 251, 89, "Colourise", ITEMS(kColorize)},
    {IDD_EQUALIZE, kDialog, 0, 0, 0, 202, 70, "Equalise", ITEMS(kEqualize)},
    {IDD_GAUSSIAN_BLUR, kDialog, 0, 0, 0, 302, 139, "Gaussian Blur", ITEMS(kGaussianBlur)},
    {IDD_UNSHARP_MASK, kDialog, 0, 0, 0, 302, 139, "Unsharp Mask", ITEMS(kUnsharpMask)},
    {IDD_MEDIAN, kDialog, 0, 0, 0, 302, 139, "Median", ITEMS(kMedian)},
    {IDD_ADD_NOISE, kDialog, 0, 0, 0, 302, 139, "Add Noise", ITEMS(kAddNoise)},
    {IDD_RANDOM_EFFECT, kDialog, 0, 0, 0, 302, 139, "", ITEMS(kRandomEffect)},
    {IDD_CONVOLUTION, kDialog, 0, 0, 0, 300, 168, "Custom Filter", ITEMS(kConvolution)},
    {IDD_HISTOGRAM, kDialog, 0, 0, 0, 190, 173, "Histogram", ITEMS(kHistogram)},
    {IDD_COLOR_INFO, kDialog, 0, 0, 0, 282, 144, "Colour Information", ITEMS(kColorInfo)},
    {IDD_TEXT_OVERLAY, kDialog, 0, 0, 0, 280, 235, "Text Overlay", ITEMS(kTextOverlay)},
    {IDD_TEXT_SHADOW, kDialog, 0, 0, 0, 118, 87, "Shadow", ITEMS(kTextShadow)},
    {IDD_IMAGE_OVERLAY, kDialog, 0, 0, 0, 300, 135, "Image Overlay", ITEMS(kImageOverlay)},
    {IDD_OVERLAY_PLACEMENT, kDialog, 0, 0, 0, 344, 184, "Placement", ITEMS(kOverlayPlacement)},
    {IDD_AUDIO_INFO, kInfoPage, 0, 0, 0, 160, 124, "", ITEMS(kAudioInfo)},
    {IDD_VIDEO_INFO, kInfoPage, 0, 0, 0, 160, 76, "", ITEMS(kVideoInfo)},
    {IDD_PAGE_SETUP, kDialog, 0, 0, 0, 387, 240, "Page Setup", ITEMS(kPageSetup)},
    {IDD_PRINT_OPTIONS, kDialog, 0, 0, 0, 225, 125, "Print", ITEMS(kPrintOptions)},
    {IDD_PRINT_ABORT, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER, 0, 0, 0, 174, 61, "Print",
     ITEMS(kPrintAbort)},
    {IDD_PREFERENCES_PAGE, WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 260, 168, "General",
     ITEMS(kPreferencesPage)},
    {IDD_CHECKSUM, kDialog, 0, 0, 0, 301, 125, "Checksums", ITEMS(kChecksum)},
    {IDD_SCAN_PICKER, kDialog, 0, 0, 0, 234, 125, "Select Source", ITEMS(kScanPicker)},
    {IDD_SCAN_SOURCE, kDialog, 0, 0, 0, 231, 163, "Scan", ITEMS(kScanSource)},
    {IDD_EXPORT_ICON, WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 312, 143, "Icon Formats",
     ITEMS(kExportIcon)},
    {IDD_BATCH_PROCESS, WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 317, 204, "Processing",
     ITEMS(kBatchProcess)},
    {IDD_BATCH_RENAME, kDialog, 0, 0, 0, 330, 261, "Batch Rename", ITEMS(kBatchRename)},
    {IDD_BATCH_FILE_TIME, kDialog, 0, 0, 0, 330, 243, "Set File Times", ITEMS(kBatchFileTime)},
    {IDD_SELECT_FILES, WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 317, 204, "Files",
     ITEMS(kSelectFiles)},
    {IDD_CONTACT_THUMBNAILS, WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 317, 204, "Thumbnails",
     ITEMS(kContactThumbnails)},
    {IDD_HOT_KEYS, kDialog, 0, 0, 0, 292, 157, "Capture Hot Keys", ITEMS(kHotKeys)},
    {IDD_CAPTURE_OPTIONS, kDialog, 0, 0, 0, 260, 189, "Capture Options", ITEMS(kCaptureOptions)},
    {IDD_ICON_LIST, kDialog, 0, 0, 0, 300, 205, "System Icons", ITEMS(kIconList)},
    // The properties pane's file page, its placeholder and the metadata import.
    {IDD_FILE_PROPERTY, WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 134, "", ITEMS(kFileProperty)},
    {IDD_PROPERTIES_EMPTY, WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 34, "", ITEMS(kPropertiesEmpty)},
    {IDD_IMPORT_METADATA, kDialog, 0, 0, 0, 269, 95, "Import Metadata", ITEMS(kImportMetadata)},
    // The database page.
    {IDD_DATABASE_PROPERTY, kInfoPage, 0, 0, 0, 160, 244, "", ITEMS(kDatabaseProperty)},
    {IDD_KEYWORDS, kDialog, 0, 0, 0, 221, 152, "Keywords", ITEMS(kKeywords)},
    // The metadata grids' date and time dialog.
    {IDD_META_DATE_TIME, kDialog, 0, 0, 0, 159, 51, "Date and Time", ITEMS(kMetaDateTime)},
};

} // namespace

// Hands out the whole table and its length. The count is written without a test, so the pointer
// must not be null. The number of entries comes from the array itself, and a dialog added above is
// therefore included without a change here.
const ResDialogTemplate* ResourceDialogs(uint32_t* count) {
    *count = sizeof kDialogs / sizeof kDialogs[0];
    // The table and the item arrays it points to are constants that last as long as the program.
    // The caller neither frees nor changes them, and a copied entry stays valid because its item
    // pointer still leads to the same array.
    return kDialogs;
}

#undef ITEMS
