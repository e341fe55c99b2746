// A real picture for the tests that open files: written by the program's own PNG writer, so
// that what the commands open is an image and not a text that only carries the name.
#pragma once

#include <string>

// Writes a small RGB picture as a PNG file at a new path of the test folder; the path, or an
// empty string when it could not be written.
std::string WriteTestPicture();
