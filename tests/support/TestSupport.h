// Shared helpers of the test programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process's private temporary folder (also its TMPDIR).
const std::string& TestTempDir();

// A new path inside TestTempDir() that does not exist yet, ending in the given suffix.
std::string UniqueTestPath(const std::string& suffix = "");

// Ends the process at once with code, after removing its private folders as the end of the test
// main does: for a death test's child whose application cannot be taken down in order.
[[noreturn]] void ExitTestProcess(int code);

// A test's bound on wall-clock time, in milliseconds, for the build it runs in: multiplied by
// ORVALIX_TEST_TIME_SCALE when that is set (the tsan test preset sets it, since the sanitizer
// slows every access down), else as given. A bound that says how soon the program answers keeps
// its meaning in the plain builds, and the slowed build still runs the test.
int64_t ScaledTestTime(int64_t milliseconds);

// The shared test-data folder, or an empty string when it is absent.
std::string TestDataDir();

// n pseudo-random bytes, the same for the same seed.
std::string RandomBytes(size_t n, uint32_t seed);

// Writes bytes to a file, replacing it; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Reads a whole file; false on failure.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// A whole file's bytes; a test failure naming it when it cannot be read.
std::string FileBytes(const std::string& path);
