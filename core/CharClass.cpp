#include "core/CharClass.h"

#include <cstring>
#include <string_view>

uint8_t CharClassTable[512];

void InitCharClassTable() {
    std::memset(CharClassTable, CHARCLASS_NO_DIGIT, CHARCLASS_TYPES);
    std::memset(CharClassTable + CHARCLASS_TYPES, CHARCLASS_OTHER, 256);
    for (int c = 0; c < 10; c++)
        CharClassTable['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; c++) {
        CharClassTable['a' + c] = static_cast<uint8_t>(10 + c);
        CharClassTable['A' + c] = static_cast<uint8_t>(10 + c);
    }
    uint8_t* classes = CharClassTable + CHARCLASS_TYPES;
    classes[' '] = CHARCLASS_BLANK;
    classes['\t'] = CHARCLASS_BLANK;
    for (char c : std::string_view("[]=\\"))
        classes[static_cast<uint8_t>(c)] = CHARCLASS_SEPARATOR;
    classes['\n'] = CHARCLASS_LINE_END;
    classes['\r'] = CHARCLASS_LINE_END;
}
