#include "platform/win32/WinString.h"

#include <cstring>

int lstrcmpA(LPCSTR first, LPCSTR second) {
    // A null text sorts before every other, as on Windows.
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : (first == nullptr ? -1 : 1);
    int result = std::strcoll(first, second);
    if (result == 0)
        result = std::strcmp(first, second);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
