/*
 * Builds one table of two 256-byte halves, digit values and then classes, by filling each half
 * with its default and overwriting the exceptions, so the fills must come first.
 */
#include "core/CharClass.h"

#include <cstring>

uint8_t CharClassTable[512];

namespace {
void SetClasses(const char* characters, uint8_t type) {
    for (; *characters != '\0'; characters++)
        CharClassTable[CHARCLASS_TYPES + static_cast<uint8_t>(*characters)] = type;
}
} // namespace

void InitCharClassTable() {
    std::memset(CharClassTable, CHARCLASS_NO_DIGIT, CHARCLASS_TYPES);
    std::memset(CharClassTable + CHARCLASS_TYPES, CHARCLASS_OTHER, 256);
    for (int c = 0; c < 10; c++)
        CharClassTable['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; c++) {
        // For c = 5, 'f' and 'F' both get 15.
        CharClassTable['a' + c] = static_cast<uint8_t>(10 + c);
        CharClassTable['A' + c] = static_cast<uint8_t>(10 + c);
    }
    SetClasses(" \t", CHARCLASS_BLANK);
    SetClasses("[]=\\", CHARCLASS_SEPARATOR);
    SetClasses("\n\r", CHARCLASS_LINE_END);
}
