// Naming and writing the batch tools' results into a real folder, PNG through its own writer.
#include "editing/BatchOutput.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "platform/win32/Win32.h"
#include "tests/browser/ChildProcess.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
namespace batch_output_test {

// Runs WriteBatchOutput against freshly made folders and compares everything left on disk, so a
// stray file fails a case just as wrong contents do. The first test takes each table row's
// starting files, mode and writer, and checks the returned code, the folder and the log text. The
// second runs the call in a child process, because it changes limits that belong to a whole
// process. The first test and its substitute writer share g_takenPath, which has to be set before
// each call; the writer clears it once used.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            files[name] = FileBytes(folder + "/" + name);
    }
    ::closedir(dir);
    return files;
}

bool IsPng(const std::string& bytes) {
    // The count of 8 is clipped to the string's length, so a shorter or empty file compares
    // unequal instead of throwing.
    return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// A writer that, like another program, takes the plain name while the result is being written.
std::string g_takenPath;
uint32_t SaveWhileTheNameIsTaken(CByteStream* stream, CRasterImage*, const void*, CProgressSink*) {
    // The rival file is made on the first call only. Clearing the path afterwards lets a repeated
    // call just write, so at most one name is taken per case: photo.png holds "theirs" and "ours"
    // can still go to photo1.png.
    if (!g_takenPath.empty() && !WriteWholeFile(g_takenPath, "theirs"))
        return ERR_GENERAL;
    g_takenPath.clear();
    return stream->Write("ours", 4) ? 0 : stream->error;
}

// One row of the table. The two maps describe the whole folder, name to contents, before and after
// the call; a null save leaves the choice of writer to the extension.
struct OutputCase {
    const char* name;
    const char* source;
    const char* extension;
    int mode;
    std::map<std::string, std::string> before;
    SaveImageFn save;
    // Also selects the message expected in the log when an entry is due.
    uint32_t code;
    std::map<std::string, std::string> after; // "PNG" stands for a file this call wrote
    const char* logged;                       // the file the log entry names; null: no entry
};

TEST(WriteBatchOutput, NamesAndExistsModes) {
    auto image = MakeImage(PIXEL_RGB, 0, 3, 2);
    // Mode 0 keeps an existing file, 1 overwrites it and 2 looks for a free number. Keeping has
    // two distinct codes: ERROR_FILE_EXISTS when the name was there beforehand,
    // ERROR_ALREADY_EXISTS when it appeared during the write.
    const std::vector<OutputCase> cases = {
        {"free name", "/in/photo.jpg", "png", 0, {}, nullptr, 0, {{"photo.png", "PNG"}}, nullptr},
        {"keep: an existing file is reported",
         "/in/photo.jpg",
         "png",
         0,
         {{"photo.png", "old"}},
         nullptr,
         ERROR_FILE_EXISTS,
         {{"photo.png", "old"}},
         "photo.png"},
        {"overwrite",
         "/in/photo.jpg",
         "png",
         1,
         {{"photo.png", "old"}},
         nullptr,
         0,
         {{"photo.png", "PNG"}},
         nullptr},
        {"numbered: the next free number",
         "/in/photo.jpg",
         "png",
         2,
         {{"photo.png", "old"}, {"photo1.png", "old1"}},
         nullptr,
         0,
         {{"photo.png", "old"}, {"photo1.png", "old1"}, {"photo2.png", "PNG"}},
         nullptr},
        {"only the last extension goes",
         "a.b.c",
         "png",
         0,
         {},
         nullptr,
         0,
         {{"a.b.png", "PNG"}},
         nullptr},
        {"no writer for the extension",
         "/in/photo.jpg",
         "xyz",
         0,
         {},
         nullptr,
         ERR_UNSUPPORTED,
         {},
         "photo.xyz"},
        {"keep: the name taken during the write",
         "/in/photo.jpg",
         "png",
         0,
         {},
         SaveWhileTheNameIsTaken,
         ERROR_ALREADY_EXISTS,
         {{"photo.png", "theirs"}},
         "photo.png"},
        {"numbered: the name taken during the write moves on",
         "/in/photo.jpg",
         "png",
         2,
         {},
         SaveWhileTheNameIsTaken,
         0,
         {{"photo.png", "theirs"}, {"photo1.png", "ours"}},
         nullptr},
    };
    for (const OutputCase& c : cases) {
        std::string folder = UniqueTestPath(".out");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (const auto& [name, bytes] : c.before)
            ASSERT_TRUE(WriteWholeFile(folder + "/" + name, bytes));
        // The log lies outside the output folder, so it does not show up in the folder comparison.
        std::string logPath = UniqueTestPath(".log");
        HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(log, INVALID_HANDLE_VALUE);
        OutputSpec spec;
        spec.extension = c.extension;
        spec.existsMode = c.mode;
        spec.save = c.save;
        // Only rows with the substitute writer arm the path; it must name the same file the call
        // will choose first.
        g_takenPath = c.save != nullptr ? folder + "/photo.png" : "";
        EXPECT_EQ(WriteBatchOutput(folder.c_str(), c.source, image.get(), &spec, log), c.code)
            << c.name;
        CloseHandle(log);
        std::map<std::string, std::string> after = FolderFiles(folder);
        // Encoded bytes are reduced to a token so the table need not spell them out. Texts such as
        // "old" and "theirs" stay literal, which shows whether a file was left alone.
        for (auto& [name, bytes] : after)
            if (IsPng(bytes))
                bytes = "PNG";
        EXPECT_EQ(after, c.after) << c.name;
        // An entry is two lines, the full output path and then the message; a successful call must
        // leave the log empty.
        std::string expectedLog =
            c.logged == nullptr ? ""
                                : folder + "/" + c.logged + "\n" + LoadErrorMessage(c.code) + "\n";
        EXPECT_EQ(FileBytes(logPath), expectedLog) << c.name;
    }
}

// A write that the system stops (a file-size limit, a folder without write permission) leaves
// no file of the output's name and no temporary file.
TEST(WriteBatchOutput, FailedWritesLeaveNoFile) {
    // Noise hardly compresses, so the 270000 bytes of pixels give a PNG far above the 4096-byte
    // limit. A plain picture could fit under it and the write would succeed.
    std::string noise = RandomBytes(300 * 300 * 3, 5);
    auto image =
        MakeImage(PIXEL_RGB, 0, 300, 300, std::vector<uint8_t>(noise.begin(), noise.end()));
    struct Case {
        const char* name;
        int settings;
        mode_t folderMode;
        rlim_t sizeLimit;
    };
    const Case cases[] = {
        {"file-size limit", CHILD_PLAIN, 0755, 4096},
        {"read-only folder", CHILD_NO_READ_PRIVILEGE, 0555, RLIM_INFINITY},
    };
    for (const Case& c : cases) {
        std::string folder = UniqueTestPath(".out");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        std::string logPath = UniqueTestPath(".log");
        // Set by chmod because the mode given to mkdir is reduced by the process's umask.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        int status = RunInChild(c.settings, [&]() -> int {
            // By default this signal ends the process. Ignored, it turns the oversized write into
            // an ordinary error that WriteBatchOutput can return and clean up after.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {c.sizeLimit, c.sizeLimit};
            // 100 differs from both results below, so a failed set-up cannot pass for the expected
            // failed write.
            if (c.sizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 100;
            HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            OutputSpec spec;
            spec.extension = "png";
            uint32_t code =
                WriteBatchOutput(folder.c_str(), "/in/photo.jpg", image.get(), &spec, log);
            CloseHandle(log);
            // Folded to 0 or 1 because a process exit status keeps only eight bits: a code of 256
            // would come back as 0.
            return code != 0 ? 1 : 0;
        });
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_TRUE(FolderFiles(folder).empty()) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The message after the path is left open, as the two rows fail for different
        // reasons.
        EXPECT_EQ(FileBytes(logPath).rfind(folder + "/photo.png\n", 0), 0u) << c.name;
    }
}

} // namespace batch_output_test
} // namespace
