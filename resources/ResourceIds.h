// Every resource id that the program and the resource library share: templates, controls,
// strings, menus, commands, bitmaps, icons, cursors and sounds.
#pragma once

// Used for controls that the code never addresses.
constexpr unsigned IDC_STATIC = 0xFFFF;

// The main frame's resources: menu, accelerators, tool bar (and its bitmap) and icon.
constexpr unsigned IDR_MAINFRAME = 101;
constexpr unsigned IDR_METADATA_MENU = 290;
// The tray icon's menu, and its tip (the icon is the main frame's).
constexpr unsigned IDR_TRAY_MENU = 155;
constexpr unsigned IDS_TRAY_TIP = 101;
// The caption of the window that shows the program's help file.
constexpr unsigned IDS_HELP_CAPTION = 40101;

// Dialog templates.
constexpr unsigned IDD_ABOUTBOX = 102;
constexpr unsigned IDD_JPEG_OPTIONS = 106;
constexpr unsigned IDD_BMP_OPTIONS = 107;
constexpr unsigned IDD_TGA_OPTIONS = 143;
constexpr unsigned IDD_PNG_OPTIONS = 150;
constexpr unsigned IDD_GIF_OPTIONS = 206;
constexpr unsigned IDD_BATCH_LOG = 207;
constexpr unsigned IDD_BATCH_PROGRESS = 204;
constexpr unsigned IDD_TIFF_OPTIONS = 288;

// Controls.
constexpr unsigned IDC_JPEG_QUALITY_EDIT = 1030;
constexpr unsigned IDC_JPEG_QUALITY_SLIDER = 1031;
constexpr unsigned IDC_JPEG_PROGRESSIVE = 1032;
constexpr unsigned IDC_BMP_WINDOWS = 1033;
constexpr unsigned IDC_BMP_OS2 = 1034;
constexpr unsigned IDC_ABOUT_LINK = 1145;
constexpr unsigned IDC_TGA_RLE = 1186;
constexpr unsigned IDC_PNG_INTERLACE_NONE = 1188;
constexpr unsigned IDC_PNG_INTERLACE_ADAM7 = 1189;
constexpr unsigned IDC_PNG_FILTER_NONE = 1190;
constexpr unsigned IDC_PNG_FILTER_SUB = 1191;
constexpr unsigned IDC_PNG_FILTER_UP = 1192;
constexpr unsigned IDC_PNG_FILTER_AVERAGE = 1193;
constexpr unsigned IDC_PNG_FILTER_PAETH = 1194;
constexpr unsigned IDC_PNG_FILTER_ALL = 1195;
constexpr unsigned IDC_GIF_PALETTE = 1236;
constexpr unsigned IDC_GIF_INTERLACED = 1397;
constexpr unsigned IDC_BATCH_LOG_LIST = 1398;
constexpr unsigned IDC_ABOUT_PICTURE = 1488;
constexpr unsigned IDC_SAVE_METADATA = 1514;
constexpr unsigned IDC_TIFF_NONE = 1515;
constexpr unsigned IDC_TIFF_GROUP3 = 1516;
constexpr unsigned IDC_TIFF_GROUP4 = 1517;
constexpr unsigned IDC_TIFF_LZW = 1518;
constexpr unsigned IDC_TIFF_PACKBITS = 1519;
constexpr unsigned IDC_TIFF_DEFLATE = 1520;

// Strings.
constexpr unsigned IDS_OUT_OF_RANGE = 102; // two "%s": the minimum and the maximum
constexpr unsigned IDS_MENU_BAR_TITLE = 111;
constexpr unsigned IDS_TOOL_BAR_TITLE = 112;
constexpr unsigned IDS_BROWSE_FOLDER_TITLE = 114;
constexpr unsigned IDS_FILTER_ALL_IMAGES = 130; // its pattern is built from the others
constexpr unsigned IDS_FILTER_ALL_FILES = 131;
constexpr unsigned IDS_FILTER_ALL_FILES_PATTERN = 132;
constexpr unsigned IDS_OPEN_TITLE = 204;
constexpr unsigned IDS_OPEN_AS_TITLE = 205;
constexpr unsigned IDS_EMPTY_CLIPBOARD = 212;
constexpr unsigned IDS_PREFERENCES_CAPTION = 219;
constexpr unsigned IDS_ITEM_COUNT = 222; // one number
constexpr unsigned IDS_FILE_EXISTS = 228;
constexpr unsigned IDS_NO_DOCUMENT_IMAGE = 229;
constexpr unsigned IDS_BATCH_CAPTION = 251;
constexpr unsigned IDS_CONTACT_SHEET_CAPTION = 252;
constexpr unsigned IDS_ICON_WIZARD_CAPTION = 253;
// A contact sheet's number in its footer (one number), and the labels of the sheet's texts and of
// its file name on the thumbnail page.
constexpr unsigned IDS_CONTACT_SHEET_PAGE = 254;
constexpr unsigned IDS_CONTACT_TEXT_LABEL = 59903;
constexpr unsigned IDS_CONTACT_NAME_LABEL = 59904;
// The contact sheet's thumbnail page and the items of its lists.
constexpr unsigned IDD_CONTACT_THUMBNAILS = 139;
constexpr unsigned IDC_THUMB_KEEP_PROPORTIONS = 1013;
constexpr unsigned IDC_THUMB_CELL_WIDTH = 1173;
constexpr unsigned IDC_THUMB_CELL_HEIGHT = 1174;
constexpr unsigned IDC_THUMB_FRAME_COLOUR = 1181;
constexpr unsigned IDC_THUMB_SHADOW = 1260;
constexpr unsigned IDC_THUMB_OPACITY = 1264;
constexpr unsigned IDC_THUMB_FRAME_WIDTH = 1322;
constexpr unsigned IDC_THUMB_IMAGE_PATH = 1370;
constexpr unsigned IDC_THUMB_IMAGE_BROWSE = 1371;
constexpr unsigned IDC_THUMB_IMAGE_MODE = 1373;
constexpr unsigned IDC_THUMB_SHEET_COLOUR = 1374;
constexpr unsigned IDC_THUMB_TEXT = 1375;
constexpr unsigned IDC_THUMB_FONT = 1376;
constexpr unsigned IDC_THUMB_ALIGNMENT = 1377;
constexpr unsigned IDC_THUMB_LEFT = 1381;
constexpr unsigned IDC_THUMB_RIGHT = 1382;
constexpr unsigned IDC_THUMB_TOP = 1383;
constexpr unsigned IDC_THUMB_BOTTOM = 1384;
constexpr unsigned IDC_THUMB_ROWS = 1385;
constexpr unsigned IDC_THUMB_VERTICAL_GAP = 1386;
constexpr unsigned IDC_THUMB_COLUMNS = 1387;
constexpr unsigned IDC_THUMB_HORIZONTAL_GAP = 1388;
constexpr unsigned IDC_THUMB_FILL_ORDER = 1389;
constexpr unsigned IDC_THUMB_TEXT_ELEMENT = 1392;
constexpr unsigned IDC_THUMB_TRANSPARENT = 1395;
constexpr unsigned IDC_THUMB_CELL_COLOUR = 1396;
constexpr unsigned IDC_THUMB_TEXT_LABEL = 1489;
constexpr unsigned IDS_FILL_ACROSS = 35800;
constexpr unsigned IDS_FILL_DOWN = 35801;
constexpr unsigned IDS_BACKGROUND_STRETCH = 35802;
constexpr unsigned IDS_BACKGROUND_CENTRE = 35803;
constexpr unsigned IDS_BACKGROUND_TILE = 35804;
constexpr unsigned IDS_TEXT_HEADER = 35805;
constexpr unsigned IDS_TEXT_FOOTER = 35806;
constexpr unsigned IDS_TEXT_CAPTION = 35807;
constexpr unsigned IDS_TEXT_FILE_NAME = 35808;
constexpr unsigned IDS_OLE_FAILED = 34837;
constexpr unsigned IDS_COMPANY = 34838;
constexpr unsigned IDS_CAPTURE_MONITOR = 34840;
constexpr unsigned IDS_DEFAULT_CATEGORY_NAMES = 34844; // one name a line
// The file operations' failure messages: the caption, the opening of a message naming a file,
// the message without a file, and the first of the texts of the operation codes (plus the code).
constexpr unsigned IDS_FILE_ERROR_CAPTION = 59525;
constexpr unsigned IDS_FILE_ERROR_OPENING = 59526;
constexpr unsigned IDS_FILE_ERROR_GENERAL = 59527;
constexpr unsigned IDS_FILE_ERROR_OPERATIONS = 59600;
// The file list's waiting text and the name of a new folder.
constexpr unsigned IDS_PLEASE_WAIT = 59900;
constexpr unsigned IDS_NEW_FOLDER_NAME = 59902;
constexpr unsigned IDS_CAPTURE_FAILED = 34841;
constexpr unsigned IDS_CAPTURE_BUSY = 34842;
constexpr unsigned IDS_CAPTURE_NO_REGION = 34843;
constexpr unsigned IDS_BYTE = 34871;
constexpr unsigned IDS_BYTES = 34872;
constexpr unsigned IDS_APP_TITLE = 57344;
constexpr unsigned IDS_GENERIC_ERROR = 59398;

// Bitmaps, cursors and sounds.
constexpr unsigned IDB_ABOUT = 131;
constexpr unsigned IDC_PICK_WINDOW = 162;
constexpr unsigned IDC_PICK_SCROLLING = 163;
constexpr unsigned IDR_SHUTTER_SOUND = 159;
constexpr unsigned IDR_PAGE_TURN_SOUND = 160;

// Palettes.
constexpr unsigned IDR_PALETTE_256 = 182;
constexpr unsigned IDR_PALETTE_216 = 183;
constexpr unsigned IDR_PALETTE_16 = 208;

// Commands of the framework.
constexpr unsigned ID_FILE_NEW = 57600;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_UNDO = 57643;
constexpr unsigned ID_EDIT_REDO = 57644;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;
constexpr unsigned ID_HELP = 57670;

// Commands of the program.
constexpr unsigned ID_FILTER_BLUR = 32500;
constexpr unsigned ID_FILTER_GAUSSIAN_BLUR = 32501;
constexpr unsigned ID_FILTER_SHARPEN = 32502;
constexpr unsigned ID_FILTER_UNSHARP_MASK = 32503;
constexpr unsigned ID_FILTER_MEDIAN = 32504;
constexpr unsigned ID_FILTER_CONVOLUTION = 32505;
constexpr unsigned ID_FILTER_ADD_NOISE = 32506;
constexpr unsigned ID_FILTER_RANDOM_DISPLACEMENT = 32507;
constexpr unsigned ID_FILTER_MAXIMUM = 32508;
constexpr unsigned ID_FILTER_MINIMUM = 32509;
constexpr unsigned ID_FILTER_MOSAIC = 32510;
constexpr unsigned ID_FILTER_SOLARIZE = 32511;
constexpr unsigned ID_FILE_OPEN_AS = 32760;
constexpr unsigned ID_DEPTH_BILEVEL = 32765;
constexpr unsigned ID_DEPTH_GREY = 32766;
constexpr unsigned ID_DEPTH_PALETTE = 32767;
constexpr unsigned ID_DEPTH_RGB = 32768;
constexpr unsigned ID_ADJUST_LEVELS = 32773;
constexpr unsigned ID_ADJUST_AUTO_LEVELS = 32774;
constexpr unsigned ID_ADJUST_COLOR_BALANCE = 32775;
constexpr unsigned ID_ADJUST_BRIGHTNESS_CONTRAST = 32776;
constexpr unsigned ID_ADJUST_HUE_SATURATION = 32777;
constexpr unsigned ID_ADJUST_DESATURATE = 32778;
constexpr unsigned ID_ADJUST_COLORIZE = 32779;
constexpr unsigned ID_ADJUST_CHANNEL_MIXER = 32780;
constexpr unsigned ID_ADJUST_INVERT = 32781;
constexpr unsigned ID_ADJUST_THRESHOLD = 32782;
constexpr unsigned ID_ADJUST_EQUALIZE = 32783;
constexpr unsigned ID_ADJUST_POSTERIZE = 32784;
constexpr unsigned ID_EDIT_PALETTE = 32785;
constexpr unsigned ID_IMAGE_HISTOGRAM = 32786;
constexpr unsigned ID_IMAGE_COUNT_COLORS = 32787;
constexpr unsigned ID_IMAGE_SIZE = 32795;
constexpr unsigned ID_IMAGE_CROP = 32796;
constexpr unsigned ID_IMAGE_MIRROR = 32797;
constexpr unsigned ID_IMAGE_FLIP = 32798;
constexpr unsigned ID_IMAGE_ROTATE_LEFT = 32799;
constexpr unsigned ID_IMAGE_ROTATE_RIGHT = 32800;
constexpr unsigned ID_IMAGE_ROTATE_180 = 32801;
constexpr unsigned ID_IMAGE_ROTATE = 32802;
constexpr unsigned ID_IMAGE_PATTERN_FILL = 32805;
constexpr unsigned ID_IMAGE_BORDER = 32806;
constexpr unsigned ID_IMAGE_OVERLAYS = 32807;
constexpr unsigned ID_IMAGE_TEXT_OVERLAYS = 32808;
constexpr unsigned ID_TOOLS_PREFERENCES = 32826;
constexpr unsigned ID_VIEW_TOOLBAR = 32830;
constexpr unsigned ID_VIEW_STATUS_BAR = 32831;
constexpr unsigned ID_VIEW_FILELIST = 32832;
constexpr unsigned ID_VIEW_FOLDERTREE = 32833;
constexpr unsigned ID_VIEW_SEARCH = 32834;
constexpr unsigned ID_VIEW_ORGANIZER = 32835;
constexpr unsigned ID_VIEW_PROPERTIES = 32836;
constexpr unsigned ID_VIEW_FULL_WINDOW = 32850;
constexpr unsigned ID_VIEW_TO_TRAY = 32855;
constexpr unsigned ID_TRAY_RESTORE = 32879;
constexpr unsigned ID_VIEW_FULL_SCREEN = 32953;
constexpr unsigned ID_VIEW_CLOSE_VIEWER = 32955;
constexpr unsigned ID_VIEW_ZOOM = 32851;
constexpr unsigned ID_EDIT_PASTE_NEW = 32875;
constexpr unsigned ID_EDIT_EMPTY_CLIPBOARD = 32876;
constexpr unsigned ID_WALLPAPER_CENTER = 32882;
constexpr unsigned ID_WALLPAPER_TILE = 32883;
constexpr unsigned ID_WALLPAPER_STRETCH = 32884;
constexpr unsigned ID_WALLPAPER_RESTORE = 32885;
constexpr unsigned ID_TOOLS_ICON_WIZARD = 32961;
constexpr unsigned ID_TOOLS_BATCH = 32962;
constexpr unsigned ID_TOOLS_CONTACT_SHEET = 32963;
constexpr unsigned ID_TOOLS_BATCH_RENAME = 32964;
constexpr unsigned ID_TOOLS_BATCH_FILE_TIME = 32965;
constexpr unsigned ID_TOOLS_CHECKSUM = 32967;
constexpr unsigned ID_TOOLS_CATEGORIES = 32968;
constexpr unsigned ID_IMAGE_EXPORT_ICON = 32974;
constexpr unsigned ID_VIEW_LOOK_BLUE = 32992;
constexpr unsigned ID_VIEW_LOOK_BLACK = 32993;
constexpr unsigned ID_VIEW_LOOK_AQUA = 32994;
constexpr unsigned ID_VIEW_LOOK_SILVER = 32995;
constexpr unsigned ID_METADATA_WRITE_PART = 33002;
constexpr unsigned ID_METADATA_WRITE_ALL = 33003;
constexpr unsigned ID_METADATA_REMOVE_PART = 33004;
constexpr unsigned ID_METADATA_REMOVE_ALL = 33005;
constexpr unsigned ID_METADATA_IMPORT = 33006;

// The browser's progress dialog and file information lists.
constexpr unsigned IDD_DELAYED_PROGRESS = 250;
constexpr unsigned IDC_PROGRESS_TEXT = 1453;
constexpr unsigned IDS_FILE_INFO_SIZE_COLUMN = 142;
constexpr unsigned IDS_FILE_INFO_DATE_COLUMN = 143;
constexpr unsigned IDS_FILE_INFO_TYPE_COLUMN = 159;
constexpr unsigned IDS_FOLDER_ATTRIBUTES_CAPTION = 279;
constexpr unsigned IDS_FOLDER_ATTRIBUTES_TEXT = 280;
constexpr unsigned IDS_FILE_INFO_LABEL_COLUMN = 34861;

// The document and the image view: the zoom dialog, the view's commands, the pan cursors and
// the recent-file list.
constexpr unsigned IDD_ZOOM = 138;
constexpr unsigned IDC_ZOOM_PERCENT = 1172;
constexpr unsigned ID_FILE_PAGE_SETUP = 57605;
constexpr unsigned ID_FILE_PRINT = 57607;
constexpr unsigned ID_FILE_MRU_FILE1 = 57616;
constexpr unsigned ID_FILE_MRU_FILE2 = 57617;
constexpr unsigned ID_FILE_MRU_FILE3 = 57618;
constexpr unsigned ID_FILE_MRU_FILE4 = 57619;
constexpr unsigned ID_VIEW_ZOOM_IN = 32845;
constexpr unsigned ID_VIEW_ZOOM_OUT = 32846;
constexpr unsigned ID_VIEW_ACTUAL_SIZE = 32847;
constexpr unsigned ID_VIEW_PRINT_SIZE = 32848;
constexpr unsigned ID_VIEW_FIT = 32849;
constexpr unsigned IDS_SAVE_AS_TITLE = 206;
constexpr unsigned IDS_SAVE_COPY_TITLE = 207;
constexpr unsigned IDS_ASK_TO_SAVE = 61442; // "%1": the document's name
constexpr unsigned IDS_UNTITLED = 61187;
// The directions of panning, then the three anchors (across, up and down, both).
constexpr unsigned IDC_PAN_NORTHWEST = 30998;
constexpr unsigned IDC_PAN_NORTH = 30999;
constexpr unsigned IDC_PAN_NORTHEAST = 31000;
constexpr unsigned IDC_PAN_WEST = 31001;
constexpr unsigned IDC_PAN_EAST = 31003;
constexpr unsigned IDC_PAN_SOUTHWEST = 31004;
constexpr unsigned IDC_PAN_SOUTH = 31005;
constexpr unsigned IDC_PAN_SOUTHEAST = 31006;
constexpr unsigned IDC_PAN_HORIZONTAL = 31009;
constexpr unsigned IDC_PAN_VERTICAL = 31010;
constexpr unsigned IDC_PAN_BOTH = 31011;

// File operations: the clash question, the progress dialog of copies, moves and deletes, their
// strings and those of the catalogue clean-up after a delete.
constexpr unsigned IDD_REPLACE_CONFIRM = 251;
constexpr unsigned IDD_FILE_PROGRESS = 253;
constexpr unsigned IDC_REPLACE_QUESTION = 1453;
constexpr unsigned IDC_REPLACE_APPLY_TO_ALL = 1454;
constexpr unsigned IDC_REPLACE_FILES = 1455;
constexpr unsigned IDC_REPLACE_CHOICE = 1346;
constexpr unsigned IDC_FILE_PROGRESS_BAR = 1362;
constexpr unsigned IDC_FILE_PROGRESS_NAME = 1363;
constexpr unsigned IDC_FILE_PROGRESS_ACTION = 1458;
constexpr unsigned IDC_FILE_PROGRESS_FROM = 1459;
constexpr unsigned IDC_FILE_PROGRESS_TO = 1460;
constexpr unsigned IDS_KIND_FOLDER = 227;
constexpr unsigned IDS_DELETE_ROWS_CAPTION = 271;
constexpr unsigned IDS_DELETE_ROWS_TEXT = 272;
constexpr unsigned IDS_KIND_FILE = 34848;
constexpr unsigned IDS_REPLACE_QUESTION = 34857;
constexpr unsigned IDS_REPLACE_SKIP = 34858;
constexpr unsigned IDS_REPLACE_KEEP_BOTH = 34859;
constexpr unsigned IDS_REPLACE_REPLACE = 34860;
constexpr unsigned IDS_REPLACE_NEW_ITEM = 34862;
constexpr unsigned IDS_REPLACE_EXISTING_ITEM = 34863;
constexpr unsigned IDS_COPYING_TEXT = 34864;
constexpr unsigned IDS_MOVING_TEXT = 34865;
constexpr unsigned IDS_COPY_CAPTION = 34866;
constexpr unsigned IDS_MOVE_CAPTION = 34867;
constexpr unsigned IDS_DELETE_CAPTION = 34880;
constexpr unsigned IDS_DELETING_TEXT = 34881;
constexpr unsigned IDS_CONFIRM_TRASH_ONE = 34882;
constexpr unsigned IDS_CONFIRM_TRASH_MANY = 34883;
constexpr unsigned IDS_CONFIRM_DELETE_ONE = 34884;
constexpr unsigned IDS_CONFIRM_DELETE_MANY = 34885;
constexpr unsigned IDS_CONFIRM_NO_TRASH_ONE = 34886;
constexpr unsigned IDS_CONFIRM_NO_TRASH_MANY = 34887;
constexpr unsigned IDS_PROGRESS_FROM = 34888;
constexpr unsigned IDS_PROGRESS_TO = 34889;

// The image size, crop, colour-count and rotate dialogs.
constexpr unsigned IDD_IMAGE_SIZE = 103;
constexpr unsigned IDD_COLOR_COUNT = 104;
constexpr unsigned IDD_CROP = 127;
constexpr unsigned IDD_ROTATE = 154;
constexpr unsigned IDC_SIZE_ESTIMATE = 1000;
constexpr unsigned IDC_SIZE_WIDTH = 1001;
constexpr unsigned IDC_SIZE_WIDTH_UNIT = 1002;
constexpr unsigned IDC_SIZE_HEIGHT = 1003;
constexpr unsigned IDC_SIZE_HEIGHT_UNIT = 1004;
constexpr unsigned IDC_SIZE_PRINT_WIDTH = 1007;
constexpr unsigned IDC_SIZE_PRINT_WIDTH_UNIT = 1008;
constexpr unsigned IDC_SIZE_PRINT_HEIGHT = 1009;
constexpr unsigned IDC_SIZE_PRINT_HEIGHT_UNIT = 1010;
constexpr unsigned IDC_SIZE_RESOLUTION = 1011;
constexpr unsigned IDC_SIZE_RESOLUTION_UNIT = 1012;
constexpr unsigned IDC_SIZE_KEEP_ASPECT = 1013;
constexpr unsigned IDC_SIZE_FILTER = 1014;
constexpr unsigned IDC_COLOR_COUNT = 1017;
constexpr unsigned IDC_CROP_LEFT = 1100;
constexpr unsigned IDC_CROP_TOP = 1101;
constexpr unsigned IDC_CROP_RIGHT = 1102;
constexpr unsigned IDC_CROP_BOTTOM = 1103;
constexpr unsigned IDC_CROP_PREVIEW = 1104;
constexpr unsigned IDC_ROTATE_FIRST_DIRECTION = 1204;
constexpr unsigned IDC_ROTATE_SECOND_DIRECTION = 1205;
constexpr unsigned IDC_ROTATE_ANGLE = 1206;
constexpr unsigned IDC_ROTATE_SPIN = 1207;
constexpr unsigned IDS_SIZE_ESTIMATE = 103;
constexpr unsigned IDS_UNIT_PIXELS = 34960;
constexpr unsigned IDS_UNIT_PERCENT = 34961;
constexpr unsigned IDS_UNIT_CENTIMETRES = 34962;
constexpr unsigned IDS_UNIT_INCHES = 34963;
constexpr unsigned IDS_UNIT_PIXELS_PER_CM = 34964;
constexpr unsigned IDS_UNIT_PIXELS_PER_INCH = 34965;
constexpr unsigned IDS_RESAMPLE_NEAREST = 34966;
constexpr unsigned IDS_RESAMPLE_LINEAR = 34967;
constexpr unsigned IDS_RESAMPLE_CUBIC = 34968;

// The organizer: the captions and texts of its progress dialogs.
constexpr unsigned IDS_DELETE_CATEGORY_CAPTION = 259;
constexpr unsigned IDS_DELETE_CATEGORY_TEXT = 260;
constexpr unsigned IDS_LINK_FILES_CAPTION = 261;
constexpr unsigned IDS_LINK_FILES_TEXT = 262;
constexpr unsigned IDS_MOVE_CATEGORY_CAPTION = 263;
constexpr unsigned IDS_MOVE_CATEGORY_TEXT = 264;
constexpr unsigned IDS_COPY_CATEGORY_CAPTION = 265;
constexpr unsigned IDS_COPY_CATEGORY_TEXT = 266;
constexpr unsigned IDS_UNLINK_FILES_CAPTION = 267;
constexpr unsigned IDS_UNLINK_FILES_TEXT = 268;
constexpr unsigned IDS_RATE_FILES_CAPTION = 269;
constexpr unsigned IDS_RATE_FILES_TEXT = 270;

// The preview and the slide show: the playback strip's sprite, the cursors that show where a
// picture can scroll, the picture window's context menu and the image information page.
constexpr unsigned IDB_PLAYBACK_STRIP = 172;
constexpr unsigned IDD_IMAGE_INFO = 220;
constexpr unsigned IDR_VIEW_CONTEXT = 276;
constexpr unsigned IDC_SCROLL_LEFT = 277;
constexpr unsigned IDC_SCROLL_RIGHT = 278;
constexpr unsigned IDC_SCROLL_HORIZONTAL = 279;
constexpr unsigned IDC_SCROLL_UP = 280;
constexpr unsigned IDC_SCROLL_DOWN = 281;
constexpr unsigned IDC_SCROLL_VERTICAL = 282;
// Archives: the archive list's menu and columns, the destination and password dialogs, and the
// extraction's texts (its progress and clash dialogs are the file operations' 253 and 251).
constexpr unsigned IDR_ARCHIVE_MENU = 283;
constexpr unsigned IDD_EXTRACT_TO = 284;
constexpr unsigned IDD_ARCHIVE_PASSWORD = 285;
constexpr unsigned IDC_EXTRACT_BROWSE = 1018;
constexpr unsigned IDC_ARCHIVE_PASSWORD = 1507;
constexpr unsigned IDC_EXTRACT_FOLDER = 1508;
constexpr unsigned IDC_EXTRACT_ASK = 1510;
constexpr unsigned IDC_EXTRACT_OVERWRITE = 1511;
constexpr unsigned IDC_EXTRACT_SKIP = 1512;
constexpr unsigned IDC_EXTRACT_RENAME = 1513;
constexpr unsigned ID_ARCHIVE_SELECT_ALL = 32918;
constexpr unsigned ID_ARCHIVE_EXTRACT = 33001;
constexpr unsigned IDS_ARCHIVE_NAME_COLUMN = 141;
constexpr unsigned IDS_ARCHIVE_PACKED_COLUMN = 319;
constexpr unsigned IDS_ARCHIVE_CRC_COLUMN = 320;
constexpr unsigned IDS_EXTRACT_CAPTION = 34890;
constexpr unsigned IDS_EXTRACT_NOT_WRITTEN = 34891; // count, first name, first reason
constexpr unsigned IDS_EXTRACT_WRONG_PASSWORD = 34892;
constexpr unsigned IDS_EXTRACT_CANCELLED = 34893;
constexpr unsigned IDS_EXTRACT_DAMAGED = 34894;

// The file list: its options dialog.
constexpr unsigned IDD_FILELIST_OPTIONS = 223;
constexpr unsigned IDC_FILELIST_SHOW_HIDDEN = 1437;

// The file list pane: its tool bar, the menu of its menu button and the commands they name.
constexpr unsigned IDR_FILELIST_TOOLBAR = 168;
constexpr unsigned IDR_FILELIST_MENU = 213;
constexpr unsigned ID_LIST_CUT = 32910;
constexpr unsigned ID_LIST_COPY = 32911;
constexpr unsigned ID_LIST_PASTE = 32912;
constexpr unsigned ID_LIST_DELETE = 32913;
constexpr unsigned ID_LIST_RENAME = 32914;
constexpr unsigned ID_LIST_COPY_TO = 32915;
constexpr unsigned ID_LIST_MOVE_TO = 32916;
constexpr unsigned ID_LIST_NEW_FOLDER = 32917;
constexpr unsigned ID_LIST_SELECT_ALL = 32918;
constexpr unsigned ID_LIST_SELECT_FILES = 32919;
constexpr unsigned ID_LIST_SELECT_IMAGES = 32920;
constexpr unsigned ID_LIST_SELECT_INVERT = 32921;
constexpr unsigned ID_LIST_SELECT_NONE = 32922;
constexpr unsigned ID_LIST_OPTIONS = 32923;
constexpr unsigned ID_LIST_BACK = 32930;
constexpr unsigned ID_LIST_FORWARD = 32931;
constexpr unsigned ID_LIST_UP = 32932;
constexpr unsigned ID_LIST_MENU = 32933;

// The information pages of the viewers: the text of an unknown value, the channel counts shown
// by name, the band that spans a page, and the image page's values.
constexpr unsigned IDS_INFO_UNKNOWN = 34856;
constexpr unsigned IDS_INFO_STEREO = 34873;
constexpr unsigned IDS_INFO_MONO = 34874;
constexpr unsigned IDC_INFO_BAND = 1425;
constexpr unsigned IDC_IMAGE_INFO_SIZE = 1426;
constexpr unsigned IDC_IMAGE_INFO_BYTES = 1427;
constexpr unsigned IDC_IMAGE_INFO_DEPTH = 1428;
constexpr unsigned IDC_IMAGE_INFO_PAGES = 1429;
constexpr unsigned IDC_IMAGE_INFO_RESOLUTION = 1430;
constexpr unsigned IDC_IMAGE_INFO_PRINT_SIZE = 1431;
// The image preview controls' placeholder icon and cursors, and the palette dialogs: the
// two-level method, the indexed-colour choice and the palette editor with its grid.
constexpr unsigned IDI_NO_IMAGE = 209;
constexpr unsigned IDC_PICK_COLOR = 164;
constexpr unsigned IDC_PAN_IMAGE = 210;
constexpr unsigned IDD_PALETTE_TYPE = 173;
constexpr unsigned IDD_PALETTE_EDIT = 176;
constexpr unsigned IDD_INDEXED_COLOR = 178;
constexpr unsigned IDC_PALETTE_THRESHOLD = 1226;
constexpr unsigned IDC_PALETTE_ORDERED = 1227;
constexpr unsigned IDC_PALETTE_DIFFUSION = 1228;
constexpr unsigned IDC_PALETTE_CHOICE = 1233;
constexpr unsigned IDC_PALETTE_LOAD = 1234;
constexpr unsigned IDC_PALETTE_SAVE = 1235;
constexpr unsigned IDC_PALETTE_GRID = 1236;
constexpr unsigned IDC_PALETTE_COLOR_COUNT = 1237;
constexpr unsigned IDC_PALETTE_DITHER = 1238;
constexpr unsigned IDS_PALETTE_FILTER_RIFF = 144;
constexpr unsigned IDS_PALETTE_FILTER_ACT = 145;
constexpr unsigned IDS_PALETTE_LOAD_TITLE = 146;
constexpr unsigned IDS_PALETTE_SAVE_TITLE = 147;
constexpr unsigned IDS_PALETTE_OPTIMISED = 34980;
constexpr unsigned IDS_PALETTE_FIXED_216 = 34981;
constexpr unsigned IDS_PALETTE_FIXED_256 = 34982;
constexpr unsigned IDS_PALETTE_FROM_FILE = 34983;
constexpr unsigned IDS_PALETTE_CURRENT = 34984;
constexpr unsigned IDS_PALETTE_GREY_RAMP = 34985;
constexpr unsigned IDS_PALETTE_STANDARD = 34986;

// The picture window's commands, which its context menu offers.
constexpr unsigned ID_VIEW_PREVIOUS_ITEM = 32951;
constexpr unsigned ID_VIEW_NEXT_ITEM = 32952;
constexpr unsigned ID_VIEW_SLIDESHOW_PLAY = 32953;
constexpr unsigned ID_VIEW_SLIDESHOW_PAUSE = 32954;
constexpr unsigned ID_VIEW_ZOOM_BOX = 32851;
constexpr unsigned ID_VIEW_ROTATE_LEFT = 32799;
constexpr unsigned ID_VIEW_ROTATE_180 = 32801;
constexpr unsigned ID_VIEW_ROTATE_RIGHT = 32800;
constexpr unsigned ID_VIEW_ROTATE_NONE = 32999;
constexpr unsigned ID_VIEW_FIT_WIDTH = 32996;
constexpr unsigned ID_VIEW_FIT_HEIGHT = 32997;
constexpr unsigned ID_VIEW_FIT_WHOLE = 32998;
constexpr unsigned ID_VIEW_ENLARGE_SMALL = 33000;
// The organizer: its tree's context menus and commands, its icons (list index 0 to 24 takes
// the ids in the order of kOrganizerIconIds), the texts of its fixed items, the category
// dialog, and the clean-up dialog of the catalogue's folders with its state pictures.
constexpr unsigned IDR_CATEGORY_MENU = 214;
constexpr unsigned IDR_RATING_MENU = 215;
constexpr unsigned IDD_CATEGORY = 216;
constexpr unsigned IDC_CATEGORY_NAME = 1138;
constexpr unsigned IDC_CATEGORY_ICON = 1404;
constexpr unsigned IDD_CATALOG_CLEANUP = 252;
constexpr unsigned IDC_CATALOG_FOLDER_TREE = 1456;
// The search's size, date and attribute criteria dialogs.
constexpr unsigned IDD_FILE_SIZE = 268;
constexpr unsigned IDD_FILE_DATE = 269;
constexpr unsigned IDD_FILE_ATTRIBUTES = 270;
constexpr unsigned IDC_CRITERION_FIRST_OPERATOR = 1492;
constexpr unsigned IDC_SIZE_FIRST_VALUE = 1493;
constexpr unsigned IDC_SIZE_FIRST_UNIT = 1494;
constexpr unsigned IDC_SIZE_SECOND_VALUE = 1495;
constexpr unsigned IDC_SIZE_SECOND_UNIT = 1496;
constexpr unsigned IDC_SIZE_SECOND_OPERATOR = 1497;
constexpr unsigned IDC_CRITERION_CONJUNCTION = 1506;
constexpr unsigned IDC_DATE_LABEL = 1497;
constexpr unsigned IDC_DATE_SECOND_OPERATOR = 1493;
constexpr unsigned IDC_DATE_FIRST = 1499;
constexpr unsigned IDC_DATE_SECOND = 1500;
constexpr unsigned IDC_ATTRIBUTE_SET = 1505;
constexpr unsigned IDC_ATTRIBUTE_DIRECTORY = 1501;
constexpr unsigned IDC_ATTRIBUTE_HIDDEN = 1119;
constexpr unsigned IDC_ATTRIBUTE_READONLY = 1118;
constexpr unsigned IDC_ATTRIBUTE_SYSTEM = 1121;
// The search pane: its button panel, its sections, its property names and choice lists ("|"
// between choices) and the texts of TRUE and FALSE values.
constexpr unsigned IDD_SEARCH_BUTTONS = 260;
constexpr unsigned IDS_SEARCH_PANE_CAPTION = 34854;
constexpr unsigned IDS_SEARCH_CATALOG_SECTION = 282;
constexpr unsigned IDS_SEARCH_FILE_SECTION = 283;
constexpr unsigned IDS_SEARCH_CAPTION = 284;
constexpr unsigned IDS_SEARCH_AUTHOR = 285;
constexpr unsigned IDS_SEARCH_SUBJECT = 286;
constexpr unsigned IDS_SEARCH_NOTES = 287;
constexpr unsigned IDS_SEARCH_KEYWORDS = 288;
constexpr unsigned IDS_SEARCH_RATING = 289;
constexpr unsigned IDS_SEARCH_RATING_CHOICES = 290;
constexpr unsigned IDS_SEARCH_NAMES = 291;
constexpr unsigned IDS_SEARCH_CONTENT_TEXT = 292;
constexpr unsigned IDS_SEARCH_CONTENT_MODE = 293;
constexpr unsigned IDS_SEARCH_FOLDERS = 294;
constexpr unsigned IDS_SEARCH_SUBFOLDERS = 295;
constexpr unsigned IDS_SEARCH_WHOLE_WORDS = 296;
constexpr unsigned IDS_SEARCH_MATCH_CASE = 297;
constexpr unsigned IDS_SEARCH_KIND = 298;
constexpr unsigned IDS_SEARCH_SIZE = 299;
constexpr unsigned IDS_SEARCH_CREATED = 300;
constexpr unsigned IDS_SEARCH_MODIFIED = 301;
constexpr unsigned IDS_SEARCH_ACCESSED = 302;
constexpr unsigned IDS_SEARCH_ATTRIBUTES = 303;
constexpr unsigned IDS_SEARCH_CONTENT_MODE_CHOICES = 304;
constexpr unsigned IDS_SEARCH_KIND_CHOICES = 305;
constexpr unsigned IDS_PROPERTY_TRUE = 59905;
constexpr unsigned IDS_PROPERTY_FALSE = 59906;
// The date dialog's labels; 316 is the solarize dialog's unit, so "created" has an id of its own.
constexpr unsigned IDS_SEARCH_MODIFIED_LABEL = 317;
constexpr unsigned IDS_SEARCH_ACCESSED_LABEL = 318;
constexpr unsigned IDS_SEARCH_CREATED_LABEL = 321;
// The entries of the criteria dialogs' lists, one a line, in value order.
constexpr unsigned IDS_SEARCH_OPERATORS = 322;
constexpr unsigned IDS_SEARCH_SIZE_UNITS = 323;
constexpr unsigned IDS_SEARCH_CONJUNCTIONS = 324;
constexpr unsigned IDS_SEARCH_ATTRIBUTE_SETS = 325;
constexpr unsigned IDB_CATALOG_STATES = 254;
constexpr unsigned IDI_ORGANIZER_FIRST = 225;
constexpr unsigned IDI_ORGANIZER_LAST = 249;
constexpr unsigned IDS_CATEGORIES_ROOT = 34845;
constexpr unsigned IDS_RATINGS_ROOT = 34846;
constexpr unsigned IDS_UNRATED = 34847;
constexpr unsigned IDS_NEW_CATEGORY_CAPTION = 34850;
constexpr unsigned IDS_CATEGORY_PROPERTIES_CAPTION = 34851;
constexpr unsigned IDS_NEW_CATEGORY_NAME = 59622;
constexpr unsigned ID_ORGANIZER_LINK = 32975;
constexpr unsigned ID_ORGANIZER_UNLINK = 32976;
constexpr unsigned ID_ORGANIZER_NEW = 32977;
constexpr unsigned ID_ORGANIZER_PROPERTIES = 32978;
constexpr unsigned ID_ORGANIZER_CUT = 32979;
constexpr unsigned ID_ORGANIZER_COPY = 32980;
constexpr unsigned ID_ORGANIZER_PASTE = 32981;
constexpr unsigned ID_ORGANIZER_DELETE = 32982;
constexpr unsigned ID_ORGANIZER_SET_RATING = 32983;
constexpr unsigned ID_ORGANIZER_CLEAR_RATING = 32984;
// The file list's rating commands: ratings 1 to 5, then none.
constexpr unsigned ID_LIST_RATING_FIRST = 32985;
constexpr unsigned ID_LIST_RATING_NONE = 32990;
// How the preview shows a folder row: as thumbnails, or as a book of pages.
constexpr unsigned ID_PREVIEW_AS_THUMBNAILS = 33007;
constexpr unsigned ID_PREVIEW_AS_BOOK = 33008;
// The frame's commands on the folder tree: read the whole tree again, switch folder watching.
constexpr unsigned ID_TREE_REFRESH = 32852;
constexpr unsigned ID_TREE_WATCH = 32854;
// The centre pane between the picture being edited and the browser's preview.
constexpr unsigned ID_VIEW_BROWSE_MODE = 32853;
// The adjustment dialogs.
constexpr unsigned IDD_POSTERIZE = 110;
constexpr unsigned IDD_THRESHOLD = 111;
constexpr unsigned IDD_BRIGHTNESS_CONTRAST = 113;
constexpr unsigned IDD_HUE_SATURATION = 114;
constexpr unsigned IDD_LEVELS = 115;
constexpr unsigned IDD_CHANNEL_MIXER = 118;
constexpr unsigned IDD_COLOR_BALANCE = 119;
constexpr unsigned IDD_COLORIZE = 135;
constexpr unsigned IDD_EQUALIZE = 201;
constexpr unsigned IDC_POSTERIZE_LEVELS = 1035;
constexpr unsigned IDC_LIVE_PREVIEW = 1036;
constexpr unsigned IDC_LEVEL_EDIT = 1038;
constexpr unsigned IDC_BRIGHTNESS_EDIT = 1039;
constexpr unsigned IDC_CONTRAST_EDIT = 1040;
constexpr unsigned IDC_BRIGHTNESS_SLIDER = 1042;
constexpr unsigned IDC_CONTRAST_SLIDER = 1043;
constexpr unsigned IDC_HUE_EDIT = 1044;
constexpr unsigned IDC_SATURATION_EDIT = 1045;
constexpr unsigned IDC_HUE_SLIDER = 1046;
constexpr unsigned IDC_SATURATION_SLIDER = 1047;
constexpr unsigned IDC_LIGHTNESS_EDIT = 1048;
constexpr unsigned IDC_LIGHTNESS_SLIDER = 1049;
constexpr unsigned IDC_CHANNEL_LIST = 1050;
constexpr unsigned IDC_INPUT_LOW = 1052;
constexpr unsigned IDC_GAMMA_EDIT = 1053;
constexpr unsigned IDC_INPUT_HIGH = 1054;
constexpr unsigned IDC_GAMMA_SLIDER = 1055;
constexpr unsigned IDC_OUTPUT_LOW = 1057;
constexpr unsigned IDC_OUTPUT_HIGH = 1058;
constexpr unsigned IDC_HISTOGRAM_GRAPH = 1061;
constexpr unsigned IDC_HISTOGRAM_RAMP = 1062;
constexpr unsigned IDC_HISTOGRAM_MEAN = 1063;
constexpr unsigned IDC_HISTOGRAM_LEVEL = 1064;
constexpr unsigned IDC_HISTOGRAM_DEVIATION = 1065;
constexpr unsigned IDC_HISTOGRAM_MEDIAN = 1066;
constexpr unsigned IDC_HISTOGRAM_COUNT = 1067;
constexpr unsigned IDC_HISTOGRAM_PERCENTILE = 1068;
constexpr unsigned IDC_MIX_RED_EDIT = 1069;
constexpr unsigned IDC_MIX_RED_SLIDER = 1070;
constexpr unsigned IDC_MIX_GREEN_EDIT = 1071;
constexpr unsigned IDC_MIX_BLUE_EDIT = 1072;
constexpr unsigned IDC_MIX_GREEN_SLIDER = 1073;
constexpr unsigned IDC_MIX_BLUE_SLIDER = 1074;
constexpr unsigned IDC_MIX_OFFSET_EDIT = 1075;
constexpr unsigned IDC_MIX_OFFSET_SLIDER = 1076;
constexpr unsigned IDC_BALANCE_AXIS0_EDIT = 1078;
constexpr unsigned IDC_BALANCE_AXIS1_EDIT = 1079;
constexpr unsigned IDC_BALANCE_AXIS2_EDIT = 1080;
constexpr unsigned IDC_BALANCE_SHADOWS = 1081;
constexpr unsigned IDC_BALANCE_MIDTONES = 1082;
constexpr unsigned IDC_BALANCE_HIGHLIGHTS = 1083;
constexpr unsigned IDC_BALANCE_PRESERVE = 1084;
constexpr unsigned IDC_EQUALIZE_LUMINANCE = 1332;
constexpr unsigned IDC_EQUALIZE_CHANNELS = 1333;
constexpr unsigned IDS_CHANNEL_GREY = 104;
constexpr unsigned IDS_CHANNEL_RED = 105;
constexpr unsigned IDS_CHANNEL_GREEN = 106;
constexpr unsigned IDS_CHANNEL_BLUE = 107;
constexpr unsigned IDS_CHANNEL_ALL = 113;
constexpr unsigned IDS_CHANNEL_LUMINANCE = 59624;
constexpr unsigned IDS_HUE_RANGE_FIRST = 35100; // seven names: all colours, then the six ranges

// The border dialog.
constexpr unsigned IDD_BORDER = 186;
constexpr unsigned IDC_BORDER_COLOR = 1181;
constexpr unsigned IDC_BORDER_TOP = 1250;
constexpr unsigned IDC_BORDER_TOP_SPIN = 1251;
constexpr unsigned IDC_BORDER_LEFT = 1252;
constexpr unsigned IDC_BORDER_LEFT_SPIN = 1253;
constexpr unsigned IDC_BORDER_RIGHT = 1254;
constexpr unsigned IDC_BORDER_RIGHT_SPIN = 1255;
constexpr unsigned IDC_BORDER_BOTTOM = 1256;
constexpr unsigned IDC_BORDER_BOTTOM_SPIN = 1257;
constexpr unsigned IDC_BORDER_SAME_WIDTH = 1258;
constexpr unsigned IDC_BORDER_SHADOW = 1259;
constexpr unsigned IDC_BORDER_SHADOW_OFFSET = 1260;
constexpr unsigned IDC_BORDER_SHADOW_SPIN = 1261;

// The pattern editor: its template, controls, tool pictures, canvas cursors and texts.
constexpr unsigned IDD_PATTERN_EDIT = 187;
constexpr unsigned IDC_PATTERN_LOAD = 1262;
constexpr unsigned IDC_PATTERN_SAVE = 1263;
constexpr unsigned IDC_PATTERN_OPACITY = 1264;
constexpr unsigned IDC_PATTERN_CANVAS = 1265;
constexpr unsigned IDC_PATTERN_COLOR = 1266;
constexpr unsigned IDC_PATTERN_TOOL = 1276;
constexpr unsigned IDC_PATTERN_INK = 1277;
constexpr unsigned IDB_PATTERN_TOOLS = 195; // five 16-pixel pictures on RGB(192, 192, 192)
constexpr unsigned IDC_PATTERN_SHAPE_CURSOR = 161;
constexpr unsigned IDC_PATTERN_PEN_CURSOR = 193;
constexpr unsigned IDC_PATTERN_FILL_CURSOR = 194;
constexpr unsigned IDS_PATTERN_SAVE_TITLE = 152;
constexpr unsigned IDS_PATTERN_OPEN_TITLE = 153;
constexpr unsigned IDS_PATTERN_FILTER = 154;
constexpr unsigned IDS_PATTERN_FILTER_PATTERN = 155;
constexpr unsigned IDS_PATTERN_TOOL_FIRST = 240; // pen, fill, line, rectangle, ellipse
constexpr unsigned IDS_PATTERN_INK_BLACK = 245;
constexpr unsigned IDS_PATTERN_INK_WHITE = 246;

// The text and image overlay dialogs, the text shadow dialog and the placement dialog.
constexpr unsigned IDD_IMAGE_OVERLAY = 189;
constexpr unsigned IDD_TEXT_OVERLAY = 190;
constexpr unsigned IDD_OVERLAY_PLACEMENT = 200;
constexpr unsigned IDD_TEXT_SHADOW = 267;
constexpr unsigned IDC_OVERLAY_PREVIEW = 1272;
constexpr unsigned IDC_TEXT_LIST = 1311;
constexpr unsigned IDC_TEXT_EDIT = 1312;
constexpr unsigned IDC_OVERLAY_ADD = 1313;
constexpr unsigned IDC_TEXT_REPLACE = 1314;
constexpr unsigned IDC_OVERLAY_REMOVE = 1315;
constexpr unsigned IDC_TEXT_PLACE = 1316;
constexpr unsigned IDC_TEXT_FRAME = 1317;
constexpr unsigned IDC_TEXT_ALIGNMENT = 1318;
constexpr unsigned IDC_TEXT_TRANSPARENT = 1321;
constexpr unsigned IDC_TEXT_FRAME_WIDTH = 1322;
constexpr unsigned IDC_TEXT_COLOR = 1324;
constexpr unsigned IDC_TEXT_BACKGROUND = 1325;
constexpr unsigned IDC_TEXT_FONT = 1326;
constexpr unsigned IDC_TEXT_SMOOTH = 1327;
constexpr unsigned IDC_TEXT_SHADOW = 1328;
constexpr unsigned IDC_TEXT_FRAME_COLOR = 1181;
constexpr unsigned IDC_TEXT_DROP_SHADOW = 1259;
constexpr unsigned IDC_TEXT_DROP_SHADOW_SIZE = 1260;
constexpr unsigned IDC_TEXT_SHADOW_SETTINGS = 1484;
constexpr unsigned IDC_PLACE_OPACITY = 1264;
constexpr unsigned IDC_PLACE_X = 1330;
constexpr unsigned IDC_PLACE_Y = 1331;
constexpr unsigned IDC_PLACE_X_UNIT = 1333;
constexpr unsigned IDC_PLACE_Y_UNIT = 1334;
constexpr unsigned IDC_PLACE_SHRINK = 1335;
constexpr unsigned IDC_PLACE_DIRECTION = 1336;
constexpr unsigned IDC_PLACE_ANGLE = 1337;
constexpr unsigned IDC_OVERLAY_LIST = 1340;
constexpr unsigned IDC_OVERLAY_PLACE = 1341;
constexpr unsigned IDS_OVERLAY_FILE_COLUMN = 224;
constexpr unsigned IDS_ALIGN_LEFT = 35240;
constexpr unsigned IDS_ALIGN_CENTRE = 35241;
constexpr unsigned IDS_ALIGN_RIGHT = 35242;
constexpr unsigned IDS_TURN_CLOCKWISE = 35243;
constexpr unsigned IDS_TURN_COUNTERCLOCKWISE = 35244;
constexpr unsigned IDS_OVERLAY_OPEN_TITLE = 35245;

// The filter dialogs and the histogram and colour information dialogs.
constexpr unsigned IDD_MEDIAN = 188;
constexpr unsigned IDD_CONVOLUTION = 196;
constexpr unsigned IDD_GAUSSIAN_BLUR = 197;
constexpr unsigned IDD_UNSHARP_MASK = 198;
constexpr unsigned IDD_RANDOM_EFFECT = 262;
constexpr unsigned IDD_ADD_NOISE = 265;
constexpr unsigned IDD_HISTOGRAM = 117;
constexpr unsigned IDD_COLOR_INFO = 202;
constexpr unsigned IDC_RADIUS_EDIT = 1270;
constexpr unsigned IDC_FILTER_PREVIEW = 1272;
constexpr unsigned IDC_RADIUS_SLIDER = 1274;
constexpr unsigned IDC_LEVEL_SLIDER = 1275;
constexpr unsigned IDC_KERNEL_FIRST_WEIGHT = 1278; // 25 weights in rows of five, to 1302
constexpr unsigned IDC_KERNEL_DIVISOR = 1303;
constexpr unsigned IDC_KERNEL_OFFSET = 1304;
constexpr unsigned IDC_KERNEL_LOAD = 1305;
constexpr unsigned IDC_KERNEL_SAVE = 1306;
constexpr unsigned IDC_AMOUNT_EDIT = 1308;
constexpr unsigned IDC_AMOUNT_SLIDER = 1309;
constexpr unsigned IDC_COLOR_HOVERED = 1342;
constexpr unsigned IDC_COLOR_PICKED = 1343;
constexpr unsigned IDC_KERNEL_PRESETS = 1475;
constexpr unsigned IDC_EFFECT_LABEL = 1476;
constexpr unsigned IDC_EFFECT_UNIT = 1477;
constexpr unsigned IDC_NOISE_EDIT = 1478;
constexpr unsigned IDC_NOISE_SLIDER = 1479;
constexpr unsigned IDC_NOISE_MONOCHROME = 1480;
constexpr unsigned IDS_KERNEL_FILTER = 156; // its pattern is 157
constexpr unsigned IDS_KERNEL_PATTERN = 157;
constexpr unsigned IDS_KERNEL_SAVE_TITLE = 158;
constexpr unsigned IDS_MOSAIC_CAPTION = 306;
constexpr unsigned IDS_MOSAIC_LABEL = 307;
constexpr unsigned IDS_MOSAIC_UNIT = 308;
constexpr unsigned IDS_MAXIMUM_CAPTION = 309;
constexpr unsigned IDS_MINIMUM_CAPTION = 310;
constexpr unsigned IDS_SCATTER_CAPTION = 311;
constexpr unsigned IDS_RADIUS_LABEL = 312;
constexpr unsigned IDS_RADIUS_UNIT = 313;
constexpr unsigned IDS_SOLARIZE_CAPTION = 314;
constexpr unsigned IDS_SOLARIZE_LABEL = 315;
constexpr unsigned IDS_SOLARIZE_UNIT = 316;
constexpr unsigned IDS_KERNEL_PRESET_FIRST = 35110; // fifteen names: the presets, then custom
// The header marks of a list's sort column for controls without sort marks of their own.
constexpr unsigned IDB_SORT_ASCENDING = 286;
constexpr unsigned IDB_SORT_DESCENDING = 287;
// The information pages of audio and video files.
constexpr unsigned IDD_VIDEO_INFO = 221;
constexpr unsigned IDD_AUDIO_INFO = 222;
constexpr unsigned IDC_VIDEO_DURATION = 1432;
constexpr unsigned IDC_AUDIO_DURATION = 1438;
constexpr unsigned IDC_AUDIO_CHANNELS = 1439;
constexpr unsigned IDC_AUDIO_SAMPLE_RATE = 1440;
constexpr unsigned IDC_AUDIO_BITS = 1441;
constexpr unsigned IDC_AUDIO_TITLE = 1442;
constexpr unsigned IDC_AUDIO_ARTIST = 1443;
constexpr unsigned IDC_AUDIO_ALBUM = 1444;
constexpr unsigned IDC_AUDIO_COMMENT = 1445;
constexpr unsigned IDC_VIDEO_FRAME_RATE = 1446;
constexpr unsigned IDC_VIDEO_BIT_RATE = 1447;
constexpr unsigned IDC_VIDEO_FRAME_SIZE = 1448;
constexpr unsigned IDC_VIDEO_CHANNELS = 1452;
constexpr unsigned IDC_AUDIO_YEAR = 1472;
// The hexadecimal viewer's size of a file under 1 KiB, formats of one number.
constexpr unsigned IDS_SIZE_ONE_BYTE = 221;
constexpr unsigned IDS_SIZE_BYTES = 281;
// The preferences page.
constexpr unsigned IDD_PREFERENCES_PAGE = 141;
constexpr unsigned IDC_PREF_FILTER = 1014;
constexpr unsigned IDC_PREF_SCAN_BROWSE = 1018;
constexpr unsigned IDC_PREF_SWAP_DRIVE = 1183;
constexpr unsigned IDC_PREF_UNDO_DEPTH = 1184;
constexpr unsigned IDC_PREF_UNDO_SPIN = 1185;
constexpr unsigned IDC_PREF_SCAN_FOLDER = 1197;
constexpr unsigned IDC_PREF_REALMEDIA = 1225;
constexpr unsigned IDC_PREF_TEMP_FOLDER = 1527;
constexpr unsigned IDC_PREF_TEMP_BROWSE = 1528;
constexpr unsigned IDC_PREF_DELETE_TEMP = 1529;
// The icon export page and its sheet: the formats list, the preview, the size and depth lists
// (their items by list index), the buttons, the columns and the file dialog's filter.
constexpr unsigned IDD_EXPORT_ICON = 184;
constexpr unsigned IDC_ICON_FORMATS = 1240;
constexpr unsigned IDC_ICON_PREVIEW = 1241;
constexpr unsigned IDC_ICON_SIZE = 1242;
constexpr unsigned IDC_ICON_DEPTH = 1243;
constexpr unsigned IDC_ICON_ADD = 1245;
constexpr unsigned IDC_ICON_REPLACE = 1246;
constexpr unsigned IDC_ICON_REMOVE = 1247;
constexpr unsigned IDC_ICON_PNG = 1248;
constexpr unsigned IDC_ICON_TRANSPARENT = 1249;
constexpr unsigned IDS_ICON_DEPTH_COLUMN = 247;
constexpr unsigned IDS_ICON_PNG_COLUMN = 248;
constexpr unsigned IDS_ICON_SIZE_8 = 35720;
constexpr unsigned IDS_ICON_SIZE_16 = 35721;
constexpr unsigned IDS_ICON_SIZE_24 = 35722;
constexpr unsigned IDS_ICON_SIZE_32 = 35723;
constexpr unsigned IDS_ICON_SIZE_48 = 35724;
constexpr unsigned IDS_ICON_SIZE_64 = 35725;
constexpr unsigned IDS_ICON_SIZE_72 = 35726;
constexpr unsigned IDS_ICON_SIZE_96 = 35727;
constexpr unsigned IDS_ICON_SIZE_128 = 35728;
constexpr unsigned IDS_ICON_SIZE_256 = 35729;
constexpr unsigned IDS_ICON_DEPTH_1 = 35730;
constexpr unsigned IDS_ICON_DEPTH_4 = 35731;
constexpr unsigned IDS_ICON_DEPTH_8 = 35732;
constexpr unsigned IDS_ICON_DEPTH_24 = 35733;
constexpr unsigned IDS_ICON_DEPTH_32 = 35734;
// The icon filter of the file dialogs, and the export's sheet caption and save-dialog title.
constexpr unsigned IDS_ICON_FILTER_NAME = 149;
constexpr unsigned IDS_ICON_FILTER_PATTERN = 150;
constexpr unsigned IDS_EXPORT_ICON_TITLE = 151;
// Page setup, print options and the dialog shown while a job is sent.
constexpr unsigned IDD_PAGE_SETUP = 132;
constexpr unsigned IDD_PRINT_OPTIONS = 133;
constexpr unsigned IDD_PRINT_ABORT = 134;
constexpr unsigned IDI_PORTRAIT = 144;
constexpr unsigned IDI_LANDSCAPE = 145;
constexpr unsigned IDC_SETUP_PRINTER = 1146;
constexpr unsigned IDC_SETUP_PROPERTIES = 1147;
constexpr unsigned IDC_SETUP_STATUS = 1148;
constexpr unsigned IDC_SETUP_NAME = 1149;
constexpr unsigned IDC_SETUP_PORT = 1150;
constexpr unsigned IDC_SETUP_COMMENT = 1151;
constexpr unsigned IDC_SETUP_PAPER = 1152;
constexpr unsigned IDC_SETUP_SOURCE = 1153;
constexpr unsigned IDC_SETUP_ORIENTATION_ICON = 1154;
constexpr unsigned IDC_SETUP_PORTRAIT = 1155;
constexpr unsigned IDC_SETUP_LANDSCAPE = 1156;
constexpr unsigned IDC_SETUP_PLACE_CENTER = 1157;
constexpr unsigned IDC_SETUP_PLACE_FIT = 1158;
constexpr unsigned IDC_SETUP_PLACE_POSITION = 1159;
constexpr unsigned IDC_SETUP_LEFT = 1160;
constexpr unsigned IDC_SETUP_TOP = 1161;
constexpr unsigned IDC_SETUP_PREVIEW = 1162;
constexpr unsigned IDC_PRINT_SETUP = 1163;
constexpr unsigned IDC_PRINT_PRINTER = 1164;
constexpr unsigned IDC_PRINT_TO_FILE = 1165;
constexpr unsigned IDC_PRINT_COPIES = 1166;
constexpr unsigned IDC_PRINT_COPIES_SPIN = 1167;
constexpr unsigned IDC_PRINT_QUALITY = 1168;
constexpr unsigned IDC_PRINT_COLOR = 1169;
constexpr unsigned IDC_PRINT_ABORT_TITLE = 1170;
constexpr unsigned IDS_PRINT_FILE_EXTENSION = 133;
constexpr unsigned IDS_PRINT_FILE_NAME = 134;
constexpr unsigned IDS_PRINT_FILE_FILTER = 135;
constexpr unsigned IDS_PRINT_FILE_TITLE = 136;
constexpr unsigned IDS_PRINT_PART_FITS = 137;
constexpr unsigned IDS_PRINT_NOTHING_FITS = 138;
constexpr unsigned IDS_PRINT_COLOR = 217;
constexpr unsigned IDS_PRINT_MONOCHROME = 218;
constexpr unsigned IDS_PRINT_QUALITY_HIGH = 255;
constexpr unsigned IDS_PRINTER_STATUS_FIRST = 59474;
constexpr unsigned IDS_PRINTER_STATUS_LAST = 59499;
constexpr unsigned IDS_PRINTER_DEFAULT = 59500;
constexpr unsigned IDS_PRINTER_LOCAL = 59501;
constexpr unsigned IDS_PRINTER_NETWORK = 59502;
constexpr unsigned IDS_PRINTER_OTHER = 59505;

// The batch tools' source and output page and its file list.
constexpr unsigned IDD_SELECT_FILES = 203;
constexpr unsigned IDC_SELECT_SOURCE_BROWSE = 1097;
constexpr unsigned IDC_SELECT_FILTER = 1098;
constexpr unsigned IDC_SELECT_SOURCE_FOLDER = 1099;
constexpr unsigned IDC_SELECT_COUNT = 1129;
constexpr unsigned IDC_SELECT_OUTPUT_BROWSE = 1130;
constexpr unsigned IDC_SELECT_FORMAT = 1131;
constexpr unsigned IDC_SELECT_OUTPUT_FOLDER = 1132;
constexpr unsigned IDC_SELECT_FILES = 1198;
constexpr unsigned IDC_SELECT_SUBFOLDERS = 1344;
constexpr unsigned IDC_SELECT_OPTIONS = 1345;
constexpr unsigned IDC_SELECT_EXISTS_MODE = 1346;
constexpr unsigned IDB_BATCH_FILE_KINDS = 211;  // a folder and a file, 16 pixels each, on magenta
constexpr unsigned IDS_SELECT_COUNT = 200;      // one "%s": the number of rows
constexpr unsigned IDS_BATCH_FILE_COLUMN = 224; // the same "File" as the overlay list's column
constexpr unsigned IDS_EXISTS_KEEP = 35790;
constexpr unsigned IDS_EXISTS_REPLACE = 35791;
constexpr unsigned IDS_EXISTS_NUMBER = 35792;

// The checksum tool.
constexpr unsigned IDD_CHECKSUM = 181;
constexpr unsigned IDC_CHECKSUM_PATH = 1019;
constexpr unsigned IDC_CHECKSUM_EXPECTED = 1239;
constexpr unsigned IDC_CHECKSUM_BROWSE = 1305;
constexpr unsigned IDC_CHECKSUM_PROGRESS = 1362;
constexpr unsigned IDC_CHECKSUM_COMPUTE = 1364;
constexpr unsigned IDC_CHECKSUM_COMPARE = 1365;
constexpr unsigned IDC_CHECKSUM_RESULT = 1366;
constexpr unsigned IDC_CHECKSUM_ALGORITHM = 1473;
constexpr unsigned IDS_CHECKSUM_EQUAL = 249;
constexpr unsigned IDS_CHECKSUM_DIFFERENT = 250;

// Scanning: the commands, the messages of the scanner and its source manager, and the source
// manager's own device picker and source dialog.
constexpr unsigned ID_FILE_ACQUIRE = 32824;
constexpr unsigned ID_FILE_SELECT_SOURCE = 32825;
constexpr unsigned IDS_SCAN_NO_LIBRARY = 208;
constexpr unsigned IDS_SCAN_MANAGER_NOT_OPENED = 209;
constexpr unsigned IDS_SCAN_MANAGER_NOT_CLOSED = 210;
constexpr unsigned IDS_SCAN_SOURCE_NOT_OPENED = 59469;
constexpr unsigned IDS_SCAN_SOURCE_NOT_CLOSED = 59470;
constexpr unsigned IDS_SCAN_SOURCE_NOT_ENABLED = 59471;
constexpr unsigned IDS_SCAN_SOURCE_NOT_DISABLED = 59472;
constexpr unsigned IDS_SCAN_TRANSFER_FAILED = 59473;
constexpr unsigned IDS_SCAN_OPTION_REFUSED = 2003;
// The progress window of a wait for the scanner access.
constexpr unsigned IDS_SCAN_WAIT_CAPTION = 60150;
constexpr unsigned IDS_SCAN_WAIT_LISTING = 60151;
constexpr unsigned IDS_SCAN_WAIT_DEVICE = 60152;
constexpr unsigned IDD_SCAN_PICKER = 2001;
constexpr unsigned IDD_SCAN_SOURCE = 2002;
constexpr unsigned IDC_SCAN_DEVICES = 2010;
constexpr unsigned IDC_SCAN_MODE = 2011;
constexpr unsigned IDC_SCAN_DEPTH = 2012;
constexpr unsigned IDC_SCAN_RESOLUTION = 2013;
constexpr unsigned IDC_SCAN_RESOLUTION_RANGE = 2014;
constexpr unsigned IDC_SCAN_LEFT = 2015;
constexpr unsigned IDC_SCAN_TOP = 2016;
constexpr unsigned IDC_SCAN_RIGHT = 2017;
constexpr unsigned IDC_SCAN_BOTTOM = 2018;
constexpr unsigned IDC_SCAN_AREA_UNIT = 2019;
constexpr unsigned IDC_SCAN_SOURCE = 2020;
constexpr unsigned IDC_SCAN_NO_DEVICES = 2021;
// The batch conversion page.
constexpr unsigned IDD_BATCH_PROCESS = 136;
constexpr unsigned IDC_BATCH_WIDTH = 1092;
constexpr unsigned IDC_BATCH_WIDTH_UNIT = 1093;
constexpr unsigned IDC_BATCH_HEIGHT = 1094;
constexpr unsigned IDC_BATCH_HEIGHT_UNIT = 1095;
constexpr unsigned IDC_BATCH_KEEP_PROPORTIONS = 1096;
constexpr unsigned IDC_BATCH_RESIZE = 1347;
constexpr unsigned IDC_BATCH_ROTATE = 1348;
constexpr unsigned IDC_BATCH_ADJUSTMENT = 1349;
constexpr unsigned IDC_BATCH_ADJUSTMENT_SETTINGS = 1350;
constexpr unsigned IDC_BATCH_BORDER = 1351;
constexpr unsigned IDC_BATCH_BORDER_SETTINGS = 1352;
constexpr unsigned IDC_BATCH_OVERLAYS = 1353;
constexpr unsigned IDC_BATCH_TEXT_OVERLAYS = 1354;
constexpr unsigned IDC_BATCH_IMAGE_OVERLAYS = 1355;
constexpr unsigned IDC_BATCH_DEPTH_OPTIONS = 1356;
constexpr unsigned IDC_BATCH_OVERLAYS_FIRST = 1357;
constexpr unsigned IDC_BATCH_DEPTH_BILEVEL = 1358;
constexpr unsigned IDC_BATCH_DEPTH_GREY = 1359;
constexpr unsigned IDC_BATCH_DEPTH_PALETTE = 1360;
constexpr unsigned IDC_BATCH_DEPTH_RGB = 1361;
// "None", then the adjustments in the order of the page's list.
constexpr unsigned IDS_BATCH_ADJUST_FIRST = 35840;
// Batch rename and batch file times.
constexpr unsigned IDD_BATCH_RENAME = 105;
constexpr unsigned IDD_BATCH_FILE_TIME = 128;
constexpr unsigned IDC_BATCH_BROWSE = 1097;
constexpr unsigned IDC_BATCH_FILTER = 1098;
constexpr unsigned IDC_BATCH_FOLDER = 1099;
constexpr unsigned IDC_BATCH_FILE_LIST = 1198;
constexpr unsigned IDC_RENAME_COUNT = 1127;
constexpr unsigned IDC_FILE_TIME_COUNT = 1128;
constexpr unsigned IDC_RENAME_PATTERN = 1019;
constexpr unsigned IDC_RENAME_SKIP_HIDDEN = 1021;
constexpr unsigned IDC_RENAME_SKIP_READONLY = 1022;
constexpr unsigned IDC_RENAME_SKIP_SYSTEM = 1023;
constexpr unsigned IDC_RENAME_SKIP_TEMPORARY = 1024;
constexpr unsigned IDC_RENAME_START = 1026;
constexpr unsigned IDC_RENAME_EXTENSION = 1027;
constexpr unsigned IDC_RENAME_CASE = 1202;
constexpr unsigned IDC_RENAME_FIND = 1401;
constexpr unsigned IDC_RENAME_REPLACE = 1402;
constexpr unsigned IDC_FILE_TIME_NOW = 1399;
constexpr unsigned IDC_FILE_TIME_FROM_FILE = 1400;
constexpr unsigned IDC_SET_CREATION = 1462;
constexpr unsigned IDC_CREATION_DATE = 1463;
constexpr unsigned IDC_CREATION_TIME = 1464;
constexpr unsigned IDC_SET_LAST_WRITE = 1465;
constexpr unsigned IDC_LAST_WRITE_DATE = 1466;
constexpr unsigned IDC_LAST_WRITE_TIME = 1467;
constexpr unsigned IDC_SET_LAST_ACCESS = 1468;
constexpr unsigned IDC_LAST_ACCESS_DATE = 1469;
constexpr unsigned IDC_LAST_ACCESS_TIME = 1470;
constexpr unsigned IDC_CREATION_NOTE = 1471;
constexpr unsigned IDS_RENAME_FILE_COUNT = 201; // the count as decimal text
constexpr unsigned IDS_RENAME_CURRENT_NAME = 225;
constexpr unsigned IDS_RENAME_NEW_NAME = 226;
constexpr unsigned IDS_RENAME_CASE_NAMES = 35010; // one entry a line, in case-change order

// Screen capture: the Capture menu's commands, the command names of the hot-key list (one
// string each, in the hot-key table's order), the capture options' messages and the texts of
// its colour formats, the icon list's save titles, and the selector's cursor.
constexpr unsigned ID_CAPTURE_SCREEN = 32886;
constexpr unsigned ID_CAPTURE_WINDOW = 32887;
constexpr unsigned ID_CAPTURE_CLIENT = 32888;
constexpr unsigned ID_CAPTURE_MAIN_WINDOW = 32889;
constexpr unsigned ID_CAPTURE_PICK_WINDOW = 32890;
constexpr unsigned ID_CAPTURE_RECTANGLE = 32891;
constexpr unsigned ID_CAPTURE_ELLIPSE = 32892;
constexpr unsigned ID_CAPTURE_FREEHAND = 32893;
constexpr unsigned ID_CAPTURE_COLOR = 32894;
constexpr unsigned ID_CAPTURE_LAST_AREA = 32895;
constexpr unsigned ID_CAPTURE_CURSOR = 32896;
constexpr unsigned ID_CAPTURE_ICON_LIST = 32897;
constexpr unsigned ID_CAPTURE_HOT_KEYS = 32898;
constexpr unsigned ID_CAPTURE_OPTIONS = 32899;
constexpr unsigned IDS_HOTKEY_COMMAND_FIRST = 230; // to 239
constexpr unsigned IDS_EMPTY_PREFIX = 203;
constexpr unsigned IDS_BMP_FILTER_NAME = 116;
constexpr unsigned IDS_BMP_FILTER_PATTERN = 117;
constexpr unsigned IDS_SAVE_ICON_PICTURE_TITLE = 148;
constexpr unsigned IDS_COLOR_FORMAT_FIRST = 35820; // and 35821: the clipboard's colour texts
constexpr unsigned IDC_SELECT_AREA = 161;

// The capture hot keys, the capture options and the system icon list.
constexpr unsigned IDD_HOT_KEYS = 160;
constexpr unsigned IDC_HOT_KEY_COMMANDS = 1209;
constexpr unsigned IDC_HOT_KEY_DEFAULTS = 1210;
constexpr unsigned IDC_HOT_KEY_CLEAR = 1211;
constexpr unsigned IDC_HOT_KEY_EDIT = 1212;
constexpr unsigned IDD_CAPTURE_OPTIONS = 165;
constexpr unsigned IDC_CAPTURE_BROWSE = 1018;
constexpr unsigned IDC_CAPTURE_HIDE_WINDOW = 1215;
constexpr unsigned IDC_CAPTURE_SOUND = 1216;
constexpr unsigned IDC_CAPTURE_INCLUDE_CURSOR = 1217;
constexpr unsigned IDC_CAPTURE_SCROLLING = 1218;
constexpr unsigned IDC_CAPTURE_INTERVAL = 1219;
constexpr unsigned IDC_CAPTURE_WEB_TRIM = 1220;
constexpr unsigned IDC_CAPTURE_PREFIX = 1221;
constexpr unsigned IDC_CAPTURE_FOLDER = 1222;
constexpr unsigned IDC_CAPTURE_COLOR_FORMAT = 1223;
constexpr unsigned IDD_ICON_LIST = 174;
constexpr unsigned IDC_ICON_LIST_SIZE = 1229;
constexpr unsigned IDC_ICON_LIST_ICONS = 1230;
constexpr unsigned IDC_ICON_LIST_SAVE_PICTURE = 1231;
constexpr unsigned IDC_ICON_LIST_SAVE_ICON = 1232;
constexpr unsigned IDS_ICON_LIST_SIZES = 35021; // one entry a line: large, small

// The database page of the properties pane and its keyword dialog.
constexpr unsigned IDD_DATABASE_PROPERTY = 217;
constexpr unsigned IDD_KEYWORDS = 224;
constexpr unsigned IDC_DB_CAPTION = 1405;
constexpr unsigned IDC_DB_AUTHOR = 1406;
constexpr unsigned IDC_DB_DATE = 1407;
constexpr unsigned IDC_DB_SUBJECT = 1408;
constexpr unsigned IDC_DB_NOTES = 1409;
constexpr unsigned IDC_DB_KEYWORDS = 1410;
constexpr unsigned IDC_DB_RATING = 1411;
constexpr unsigned IDC_DB_CATEGORIES = 1412;
constexpr unsigned IDC_DB_KEYWORD_BUTTON = 1415;
constexpr unsigned IDC_DB_EXECUTE = 1449;
constexpr unsigned IDC_DB_ACTION = 1450;
constexpr unsigned IDC_KEYWORD_LIST = 1433;
constexpr unsigned IDC_KEYWORD_EDIT = 1434;
constexpr unsigned IDC_KEYWORD_ADD = 1313;
constexpr unsigned IDC_KEYWORD_DELETE = 1436;
constexpr unsigned IDS_APPLY_FIELDS_CAPTION = 273;
constexpr unsigned IDS_APPLY_FIELDS_TEXT = 274;
constexpr unsigned IDS_EXPORT_FIELDS_TITLE = 275;
constexpr unsigned IDS_IMPORT_FIELDS_TITLE = 276;
constexpr unsigned IDS_FIELDS_FILTER = 277;
constexpr unsigned IDS_FIELDS_FILTER_PATTERN = 278;
constexpr unsigned IDS_DATABASE_ACTIONS = 35081; // one entry a line, in action order
constexpr unsigned IDS_DATABASE_RATINGS = 35082; // one entry a line: ratings 1 to 5, then 0
constexpr unsigned IDS_FIELDS_SAVE_FAILED = 35083;
constexpr unsigned IDS_FIELDS_EXPORT_FAILED = 35084; // then the file's path
constexpr unsigned IDS_FIELDS_IMPORT_FAILED = 35085; // then the file's path
constexpr unsigned IDS_FIELDS_APPLY_FAILED = 35086;
constexpr unsigned IDS_KEYWORDS_SAVE_FAILED = 35087; // then the file's path
constexpr unsigned IDS_PALETTE_SAVE_FAILED = 35088;  // then the file's path
constexpr unsigned IDS_KERNEL_SAVE_FAILED = 35089;   // then the file's path

// The properties pane, its file page, its placeholder and the metadata import.
constexpr unsigned IDD_FILE_PROPERTY = 219;
constexpr unsigned IDD_PROPERTIES_EMPTY = 255;
constexpr unsigned IDD_IMPORT_METADATA = 291;
constexpr unsigned IDS_PROPERTIES_CAPTION = 34853;
constexpr unsigned IDS_PROPERTIES_DATABASE_TAB = 34849;
constexpr unsigned IDS_PROPERTIES_FILE_TAB = 34848;
constexpr unsigned IDS_PROPERTIES_EMPTY_TAB = 34868;
constexpr unsigned IDS_DISK_SPACE = 34869;            // total, free
constexpr unsigned IDS_FOLDER_SIZE = 34870;           // file count, byte size
constexpr unsigned IDS_METADATA_CHANGED = 36450;      // the file's path
constexpr unsigned IDS_METADATA_WRITE_FAILED = 36451; // the file's path, the system's reason
constexpr unsigned IDC_FILE_PROP_NAME = 1239;
constexpr unsigned IDC_FILE_PROP_FOLDER = 1417;
constexpr unsigned IDC_FILE_PROP_TYPE = 1418;
constexpr unsigned IDC_FILE_PROP_SIZE = 1419;
constexpr unsigned IDC_FILE_PROP_CREATED = 1420;
constexpr unsigned IDC_FILE_PROP_MODIFIED = 1421;
constexpr unsigned IDC_FILE_PROP_ACCESSED = 1422;
constexpr unsigned IDC_FILE_PROP_APPLY = 1449;
constexpr unsigned IDC_IMPORT_SOURCE = 1523;
constexpr unsigned IDC_IMPORT_EXIF = 1525;
constexpr unsigned IDC_IMPORT_IPTC = 1526;
constexpr unsigned IDC_IMPORT_BROWSE = 1097;
constexpr unsigned ID_PANE_PROPERTIES_TABS = 1025;
constexpr unsigned ID_PROPERTIES_DATABASE_STACK = 1026;
constexpr unsigned ID_PROPERTIES_FILE_STACK = 1027;
constexpr unsigned ID_PROPERTIES_EXIF_GRID = 1028;
constexpr unsigned ID_PROPERTIES_IPTC_GRID = 1029;
// The IPTC page.
constexpr unsigned IDS_IPTC_ORIGIN = 36320;
constexpr unsigned IDS_IPTC_OBJECT_NAME = 36321;
constexpr unsigned IDS_IPTC_EDIT_STATUS = 36322;
constexpr unsigned IDS_IPTC_URGENCY = 36323;
constexpr unsigned IDS_IPTC_CATEGORY = 36324;
constexpr unsigned IDS_IPTC_SUPPLEMENTAL_CATEGORIES = 36325;
constexpr unsigned IDS_IPTC_FIXTURE_IDENTIFIER = 36326;
constexpr unsigned IDS_IPTC_KEYWORDS = 36327;
constexpr unsigned IDS_IPTC_RELEASE_DATE = 36328;
constexpr unsigned IDS_IPTC_SPECIAL_INSTRUCTIONS = 36329;
constexpr unsigned IDS_IPTC_DATE_CREATED = 36330;
constexpr unsigned IDS_IPTC_ORIGINATING_PROGRAM = 36331;
constexpr unsigned IDS_IPTC_OBJECT_CYCLE = 36332;
constexpr unsigned IDS_IPTC_BYLINE = 36333;
constexpr unsigned IDS_IPTC_BYLINE_TITLE = 36334;
constexpr unsigned IDS_IPTC_CITY = 36335;
constexpr unsigned IDS_IPTC_SUBLOCATION = 36336;
constexpr unsigned IDS_IPTC_PROVINCE_STATE = 36337;
constexpr unsigned IDS_IPTC_COUNTRY_CODE = 36338;
constexpr unsigned IDS_IPTC_COUNTRY_NAME = 36339;
constexpr unsigned IDS_IPTC_TRANSMISSION_REFERENCE = 36340;
constexpr unsigned IDS_IPTC_HEADLINE = 36341;
constexpr unsigned IDS_IPTC_CREDIT = 36342;
constexpr unsigned IDS_IPTC_SOURCE = 36343;
constexpr unsigned IDS_IPTC_COPYRIGHT_NOTICE = 36344;
constexpr unsigned IDS_IPTC_CAPTION = 36345;
constexpr unsigned IDS_IPTC_CAPTION_WRITER = 36346;
constexpr unsigned IDS_IPTC_OPTION_NONE = 36400;
constexpr unsigned IDS_IPTC_URGENCY_FIRST = 36401;  // to 36408: urgency 1 to 8
constexpr unsigned IDS_IPTC_CATEGORY_FIRST = 36409; // to 36425: the category codes in order

// The metadata grids' date and time dialog.
constexpr unsigned IDD_META_DATE_TIME = 289;
constexpr unsigned IDC_META_DATE = 1521;
constexpr unsigned IDC_META_TIME = 1522;

// Opening a list's file whose name says picture but which holds none: an empty one, and one
// that cannot be read as the picture its name says (each with the file's name).
constexpr unsigned IDS_PICTURE_FILE_EMPTY = 60250;
constexpr unsigned IDS_PICTURE_FILE_DAMAGED = 60251;
// Opening a picture for editing: the wait window's caption and text (the file's name and how
// far the read is), and a picture refused for the memory it needs (the name, its width and
// height, what it needs and what the machine could give, as byte sizes).
constexpr unsigned IDS_OPEN_WAIT_CAPTION = 60252;
constexpr unsigned IDS_OPEN_WAIT_TEXT = 60253;
constexpr unsigned IDS_PICTURE_TOO_LARGE = 60254;
// Opening a list's archive that the archive library cannot open (with the file's name).
constexpr unsigned IDS_ARCHIVE_FILE_DAMAGED = 60255;
