// The folder of 100,000 files that the listing benchmarks share: names IMG_000000.JPG up, sizes
// and times that differ from file to file, so that a comparison that mixes entries up fails.
#pragma once

#include "BenchTiming.h"

#include <cstdio>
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
