// The character table of the program's text parsers (XBM, XPM and the formatted stream reader):
// hexadecimal digit values in the first half, character classes in the second.
#pragma once

#include <cstdint>

// Bytes 0-255: the hexadecimal value of a character, or CHARCLASS_NO_DIGIT. Bytes 256-511: the
// class of a character (one of CHARCLASS_OTHER ... CHARCLASS_LINE_END).
extern uint8_t CharClassTable[512];

constexpr uint8_t CHARCLASS_NO_DIGIT = 0xFF;
constexpr int32_t CHARCLASS_TYPES = 256; // where the classes start

constexpr uint8_t CHARCLASS_OTHER = 0;
constexpr uint8_t CHARCLASS_BLANK = 1;     // space, tab
constexpr uint8_t CHARCLASS_SEPARATOR = 2; // '[', ']', '=', '\\'
constexpr uint8_t CHARCLASS_LINE_END = 3;  // line feed, carriage return

// Fills the table. The application calls it once at start-up, before any file is read; the
// table is only read afterwards, so parsers on several threads share it without a lock.
void InitCharClassTable();

// The digit value of c (0-15), or CHARCLASS_NO_DIGIT.
inline uint8_t HexDigitValue(uint8_t c) {
    return CharClassTable[c];
}
inline uint8_t CharClassOf(uint8_t c) {
    return CharClassTable[CHARCLASS_TYPES + c];
}
