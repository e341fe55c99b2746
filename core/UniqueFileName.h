// Names that no entry has yet: the numbered names of the batch tools' outputs and of the swap
// file.
#pragma once

#include <cstdint>

// Writes "<folder>/<base><counter in radix>.<extension>" into path (MAX_PATH bytes) for the
// first name that does not exist; the base is taken up to its last '.'. A counter below 1
// tries the bare name first (then continues at 1 for a negative counter, at 2 for 0). The
// counter is left after the name used. 0; ERROR_FILE_EXISTS when the counter runs out;
// ERROR_FILENAME_EXCED_RANGE when a name does not fit; ERROR_INVALID_PARAMETER for a null argument
// or a radix outside 2..36.
[[nodiscard]] uint32_t MakeUniqueFileName(char* path, const char* folder, const char* baseName,
                                          int32_t* counter, const char* extension, int radix);
