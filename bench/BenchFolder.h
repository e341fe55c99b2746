// The trees the listing and search benchmarks share. The folder of 100,000 files of the listing
// benchmarks: names IMG_000000.JPG up, sizes
// and times that differ from file to file, so that a comparison that mixes entries up fails.
#pragma once

#include "BenchTiming.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

constexpr int kFolderEntries = 100000;

inline std::string FolderEntryName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
    return name;
}

// Makes the folder unless its last file is there already; a failure ends the program.
inline void MakeListingFolder(const std::string& folder, const char* program) {
    struct stat st;
    if (::stat((folder + "/" + FolderEntryName(kFolderEntries - 1)).c_str(), &st) == 0)
        return;
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < kFolderEntries; ++i) {
        std::string path = folder + "/" + FolderEntryName(i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, (i * 7919) % 100000) != 0)
            BenchFail(program, "cannot make " + path);
        struct timespec times[2] = {{1500000000 + i, (i % 1000) * 1000000L + 100},
                                    {1500000000 + i, (i % 1000) * 1000000L + 100}};
        ::futimens(fd, times);
        ::close(fd);
    }
}

} // namespace bench

namespace bench {

// The search benchmarks' trees: 200,000 files in 2,000 folders (every tenth name a ".jpg", in
// either case), and 1 GB of text in 10,000 files of 100 KB, one in a hundred holding the needle
// (kTextNeedle) and one in two hundred more holding it with capitals.
constexpr int kSearchFolders = 2000;
constexpr int kSearchFilesPerFolder = 100;
constexpr int kTextFolders = 100;
constexpr int kTextFilesPerFolder = 100;
constexpr size_t kTextFileBytes = 100 * 1024;
constexpr const char* kTextNeedle = "zebraquokka";
constexpr const char* kTextNeedleCapitals = "ZebraQuokka";

inline std::string SearchEntryName(int folder, int file) {
    static const char* const kExtensions[] = {"png", "txt", "gif", "tif", "bmp",
                                              "png", "txt", "raw", "dat"};
    char name[48];
    if (file % 10 == 0)
        std::snprintf(name, sizeof name, "d%04d/IMG_%03d.%s", folder, file,
                      file % 20 == 0 ? "JPG" : "jpg");
    else
        std::snprintf(name, sizeof name, "d%04d/IMG_%03d.%s", folder, file, kExtensions[file % 9]);
    return name;
}

// Makes the name tree unless its last file is there already; a failure ends the program.
inline void MakeSearchNameTree(const std::string& root, const char* program) {
    struct stat st;
    if (::stat(
            (root + "/" + SearchEntryName(kSearchFolders - 1, kSearchFilesPerFolder - 1)).c_str(),
            &st) == 0)
        return;
    ::mkdir(root.c_str(), 0755);
    for (int folder = 0; folder < kSearchFolders; ++folder) {
        char name[16];
        std::snprintf(name, sizeof name, "/d%04d", folder);
        ::mkdir((root + name).c_str(), 0755);
        for (int file = 0; file < kSearchFilesPerFolder; ++file) {
            const int i = folder * kSearchFilesPerFolder + file;
            std::string path = root + "/" + SearchEntryName(folder, file);
            int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, (i * 7919) % 100000) != 0)
                BenchFail(program, "cannot make " + path);
            struct timespec times[2] = {{1500000000 + i, (i % 1000) * 1000000L + 100},
                                        {1500000000 + i, (i % 1000) * 1000000L + 100}};
            ::futimens(fd, times);
            ::close(fd);
        }
    }
}

inline std::string TextEntryPath(const std::string& root, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/t%03d/doc%05d.txt", i / kTextFilesPerFolder, i);
    return root + name;
}

// Makes the text tree unless its last file is there already. The text is lower-case words of
// random letters, which never spell the needle by chance.
inline void MakeSearchTextTree(const std::string& root, const char* program) {
    const int files = kTextFolders * kTextFilesPerFolder;
    struct stat st;
    if (::stat(TextEntryPath(root, files - 1).c_str(), &st) == 0)
        return;
    ::mkdir(root.c_str(), 0755);
    std::string words(2 * kTextFileBytes, ' ');
    uint32_t seed = 12345;
    for (size_t i = 0; i < words.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t r = (seed >> 24) % 32;
        words[i] = r < 26 ? static_cast<char>('a' + r) : r < 30 ? ' ' : r == 30 ? '\n' : '.';
    }
    for (int i = 0; i < files; ++i) {
        if (i % kTextFilesPerFolder == 0) {
            char name[16];
            std::snprintf(name, sizeof name, "/t%03d", i / kTextFilesPerFolder);
            ::mkdir((root + name).c_str(), 0755);
        }
        std::string text =
            words.substr((static_cast<size_t>(i) * 7919) % kTextFileBytes, kTextFileBytes);
        const size_t at = (static_cast<size_t>(i) * 104729) % (kTextFileBytes - 64);
        if (i % 100 == 0)
            text.replace(at, std::strlen(kTextNeedle) + 2, std::string(" ") + kTextNeedle + " ");
        else if (i % 200 == 50)
            text.replace(at, std::strlen(kTextNeedle) + 2,
                         std::string(" ") + kTextNeedleCapitals + " ");
        std::string path = TextEntryPath(root, i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            BenchFail(program, "cannot make " + path);
        ::close(fd);
    }
}

} // namespace bench
