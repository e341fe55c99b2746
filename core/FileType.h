// The 32-bit kind of a file used throughout the program. The image codes 0-35 index the format
// registry; the codes from 1000 up name archives, audio, video, documents, fonts and programs.
#pragma once

#include <cstdint>

typedef int32_t FileType;

constexpr FileType FILETYPE_BMP = 0;
constexpr FileType FILETYPE_METAFILE = 1;
constexpr FileType FILETYPE_GIF = 2;
constexpr FileType FILETYPE_ICO = 3;
constexpr FileType FILETYPE_JPEG = 4;
constexpr FileType FILETYPE_MSP = 5;
constexpr FileType FILETYPE_PCX = 6;
constexpr FileType FILETYPE_PIX = 7;
constexpr FileType FILETYPE_PNG = 8;
constexpr FileType FILETYPE_PNM = 9;
constexpr FileType FILETYPE_SUN_RASTER = 10;
constexpr FileType FILETYPE_SGI = 11;
constexpr FileType FILETYPE_TGA = 12;
constexpr FileType FILETYPE_TIFF = 13;
constexpr FileType FILETYPE_WBMP = 14;
constexpr FileType FILETYPE_ANI = 15;
constexpr FileType FILETYPE_CUT = 16;
constexpr FileType FILETYPE_DCX = 17;
constexpr FileType FILETYPE_RESERVED_18 = 18;
constexpr FileType FILETYPE_RESERVED_19 = 19;
constexpr FileType FILETYPE_IFF = 20;
constexpr FileType FILETYPE_JP2 = 21;
constexpr FileType FILETYPE_PCD = 22;
constexpr FileType FILETYPE_SOFTIMAGE_PIC = 23;
constexpr FileType FILETYPE_RESERVED_24 = 24;
constexpr FileType FILETYPE_PSD = 25;
constexpr FileType FILETYPE_PSP = 26;
constexpr FileType FILETYPE_CAMERA_RAW = 27;
constexpr FileType FILETYPE_RESERVED_28 = 28;
constexpr FileType FILETYPE_UTAH_RLE = 29;
constexpr FileType FILETYPE_XBM = 30;
constexpr FileType FILETYPE_XPM = 31;
constexpr FileType FILETYPE_J2K = 32;
constexpr FileType FILETYPE_ABR = 33;
constexpr FileType FILETYPE_DDS = 34;
constexpr FileType FILETYPE_NONE = 35; // the empty last registry row; never produced

// An image kind: a row of the format registry (the reserved rows and the metafile row among
// them, whose Load refuses). Every other code names a file the image readers never see.
[[nodiscard]] constexpr bool IsImageFileType(FileType type) {
    return type >= 0 && type < FILETYPE_NONE;
}

// Archives and disc images.
constexpr FileType FILETYPE_ZIP = 1000;
constexpr FileType FILETYPE_BZIP2 = 1001;
constexpr FileType FILETYPE_RAR = 1002;
constexpr FileType FILETYPE_ARJ = 1003;
constexpr FileType FILETYPE_COMPRESS = 1004;
constexpr FileType FILETYPE_LHA = 1005;
constexpr FileType FILETYPE_7Z = 1006;
constexpr FileType FILETYPE_CAB = 1007;
constexpr FileType FILETYPE_VHD = 1008;
constexpr FileType FILETYPE_UDF = 1009;
constexpr FileType FILETYPE_WIM = 1010;
constexpr FileType FILETYPE_ISO = 1011;
constexpr FileType FILETYPE_TAR = 1013;
constexpr FileType FILETYPE_GZIP = 1014;
// The archive codes: the rows of the archive format table from 1000 (detection gives the first
// fifteen), and room for more.
constexpr FileType FILETYPE_ARCHIVE_FIRST = 1000;
constexpr FileType FILETYPE_ARCHIVE_LAST = 1999;

[[nodiscard]] constexpr bool IsArchiveFileType(FileType type) {
    return type >= FILETYPE_ARCHIVE_FIRST && type <= FILETYPE_ARCHIVE_LAST;
}

// Audio.
constexpr FileType FILETYPE_WAV = 2000;
constexpr FileType FILETYPE_MIDI = 2001;
constexpr FileType FILETYPE_AU = 2002;
constexpr FileType FILETYPE_MPEG_AUDIO = 2003;
constexpr FileType FILETYPE_MP3 = 2004;
constexpr FileType FILETYPE_AIFF = 2006;
constexpr FileType FILETYPE_AUDIO_FIRST = 2000;
constexpr FileType FILETYPE_AUDIO_LAST = 2006;

[[nodiscard]] constexpr bool IsAudioFileType(FileType type) {
    return type >= FILETYPE_AUDIO_FIRST && type <= FILETYPE_AUDIO_LAST;
}

// Video.
constexpr FileType FILETYPE_AVI = 3000;
constexpr FileType FILETYPE_ASF = 3001;
constexpr FileType FILETYPE_REALMEDIA = 3002;
constexpr FileType FILETYPE_MPEG_VIDEO = 3003;
// 3004 is a video code that detection does not give.
constexpr FileType FILETYPE_VIDEO_FIRST = 3000;
constexpr FileType FILETYPE_VIDEO_LAST = 3004;

[[nodiscard]] constexpr bool IsVideoFileType(FileType type) {
    return type >= FILETYPE_VIDEO_FIRST && type <= FILETYPE_VIDEO_LAST;
}

// Text, web pages and help.
constexpr FileType FILETYPE_TEXT = 4000;
constexpr FileType FILETYPE_HTML = 4001;
constexpr FileType FILETYPE_CHM = 4002;

// Documents, fonts and programs.
constexpr FileType FILETYPE_RTF = 4200;
constexpr FileType FILETYPE_PDF = 4201;
constexpr FileType FILETYPE_TRUETYPE = 4202;
constexpr FileType FILETYPE_BITMAP_FONT = 4203;
constexpr FileType FILETYPE_FONT_OTHER = 4204;
constexpr FileType FILETYPE_EXECUTABLE = 4205;

constexpr FileType FILETYPE_UNKNOWN = 0x7FFFFFFF;
