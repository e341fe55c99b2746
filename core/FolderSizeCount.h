// Counting the regular files below a folder and the bytes they hold, for the file page's folder
// size. Folders are walked, not counted; links (to folders or files) are neither followed nor
// counted, and FIFOs, sockets and devices have no size of their own. A folder reached twice (a
// bind mount of a folder above it, or the same folder by two names) is walked once, and folders
// more than FOLDER_TREE_DEPTH_LIMIT levels below the root are left out, as the item enumerator
// does. A folder that cannot be opened is passed over.
#pragma once

#include "core/CancelToken.h"

#include <cstdint>
#include <functional>

struct FolderSizeCount {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

// Told the count so far, from the counting thread, at most once per interval.
using FolderSizeReport = std::function<void(const FolderSizeCount&)>;

// Counts below root (a folder; a link to one is followed for the root alone) into *count, telling
// report (when set) at most every intervalMs milliseconds. False when stop was raised, with the
// count as far as it got.
[[nodiscard]] bool CountFolderSize(const char* root, const CancelToken& stop, uint32_t intervalMs,
                                   const FolderSizeReport& report, FolderSizeCount* count);
