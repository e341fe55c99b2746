/*
 * Gives tests temporary paths, scaled time bounds, whole-file reading and writing, and repeatable
 * pseudo-random bytes. The folder and the time scale come from the environment at first use and
 * are then kept, so later changes to those variables have no effect here.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

const std::string& TestTempDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp");
    }();
    return dir;
}

std::string UniqueTestPath(const std::string& suffix) {
    static std::atomic<int> counter{0};
    for (;;) {
        std::string path = TestTempDir() + "/t" + std::to_string(counter++) + suffix;
        struct stat st;
        // lstat looks at the link itself, so a dangling symbolic link counts as taken.
        if (::lstat(path.c_str(), &st) != 0)
            return path;
    }
}

int64_t ScaledTestTime(int64_t milliseconds) {
    static const double scale = [] {
        const char* text = std::getenv("ORVALIX_TEST_TIME_SCALE");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        // Text that is no number reads as 0 and gives 1, so a bound is never shortened; a scale of
        // 2.5 turns 2000 into 5000.
        return value >= 1.0 ? value : 1.0;
    }();
    return static_cast<int64_t>(static_cast<double>(milliseconds) * scale);
}

std::string TestDataDir() {
    struct stat st;
    if (::stat(ORVALIX_TESTDATA_DIR, &st) == 0 && S_ISDIR(st.st_mode))
        return ORVALIX_TESTDATA_DIR;
    return {};
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    // An empty file sets only buffer's fail bit, so it still reads as an empty string with true.
    buffer << in.rdbuf();
    bytes = buffer.str();
    return true;
}

std::string FileBytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    // One draw per byte: with the same seed, a shorter result is the start of a longer one.
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}
