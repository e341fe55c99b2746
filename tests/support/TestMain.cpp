// The main of every test program: a private set of folders per process, so that tests run in
// parallel without sharing a temporary folder, a registry file or a catalogue, and one swap
// storage for the images the tests create.
#include "core/AppServices.h"
#include "core/CharClass.h"
#include "core/TempStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// The process's private folders, removed at its end.
std::string g_root;

void RemovePrivateFolders() {
    if (!g_root.empty() && std::getenv("ORVALIX_KEEP_TEST_DIRS") == nullptr)
        ::nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class SwapStorageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string path = std::string(std::getenv("TMPDIR")) + "/orvx-swap.tmp";
        ASSERT_EQ(m_storage.Create(path.c_str(), 1), 1)
            << "swap file: error " << m_storage.lastError;
        SetAppTempStorage(&m_storage);
    }
    void TearDown() override { SetAppTempStorage(nullptr); }

private:
    CTempStorage m_storage;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    std::string base = ORVALIX_TEST_ROOT;
    ::mkdir(base.c_str(), 0755);
    std::string root = base + "/run-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const char* folders[][2] = {{"TMPDIR", "/tmp"},
                                {"XDG_CONFIG_HOME", "/config"},
                                {"XDG_DATA_HOME", "/data"},
                                {"XDG_RUNTIME_DIR", "/runtime"}};
    for (auto& folder : folders) {
        std::string path = root + folder[1];
        ::mkdir(path.c_str(), 0700);
        ::setenv(folder[0], path.c_str(), 1);
    }
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::tzset();

    // The start-up tables the application builds before any file is read.
    InitCharClassTable();
    ::testing::AddGlobalTestEnvironment(new SwapStorageEnvironment);
    g_root = root;
    int result = RUN_ALL_TESTS();

    RemovePrivateFolders();
    return result;
}

void ExitTestProcess(int code) {
    RemovePrivateFolders();
    std::fflush(nullptr);
    std::_Exit(code);
}
