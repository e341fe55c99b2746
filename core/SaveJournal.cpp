#include "core/SaveJournal.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Taken by every thread that saves, and by start-up and exit, which set the folder.
std::mutex g_journalLock;
std::string g_journalFolder;
std::atomic<unsigned> g_noteNumber{0};

constexpr char kNotePrefix[] = "save-";
constexpr char kNoteSuffix[] = ".note";
// A note holds a path, its device and inode: a path longer than the system takes is none.
constexpr size_t kNoteLimit = 4096 + 64;

bool WriteNoteText(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool IsNoteName(const char* name) {
    const size_t length = std::strlen(name);
    const size_t prefix = sizeof kNotePrefix - 1, suffix = sizeof kNoteSuffix - 1;
    return length > prefix + suffix && std::strncmp(name, kNotePrefix, prefix) == 0 &&
           std::strcmp(name + length - suffix, kNoteSuffix) == 0;
}

// Removes the file the note names, when it is still the file noted.
void SweepNote(int folder, const char* note) {
    const int descriptor = ::openat(folder, note, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return;
    char text[kNoteLimit + 1];
    size_t got = 0;
    for (ssize_t n;
         got < kNoteLimit && (n = ::read(descriptor, text + got, kNoteLimit - got)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(descriptor);
    text[got] = '\0';
    uintmax_t device = 0, inode = 0;
    int offset = 0;
    if (std::sscanf(text, "%" SCNuMAX " %" SCNuMAX "\n%n", &device, &inode, &offset) != 2 ||
        offset <= 0 || text[offset] != '/')
        return;
    std::string path(text + offset);
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        static_cast<uintmax_t>(info.st_dev) == device &&
        static_cast<uintmax_t>(info.st_ino) == inode)
        (void)::unlink(path.c_str());
}

} // namespace

void SetSaveJournalFolder(const char* folder) {
    const std::lock_guard<std::mutex> hold(g_journalLock);
    g_journalFolder = folder != nullptr ? folder : "";
}

void CSaveJournalNote::Note(const char* path) {
    Forget();
    struct stat info;
    if (path == nullptr || path[0] == '\0' || ::lstat(path, &info) != 0)
        return;
    std::string absolute = path;
    if (absolute[0] != '/') {
        char folder[4096];
        if (::getcwd(folder, sizeof folder) == nullptr)
            return;
        absolute = std::string(folder) + "/" + absolute;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%ju %ju\n", static_cast<uintmax_t>(info.st_dev),
                  static_cast<uintmax_t>(info.st_ino));
    std::string note;
    {
        const std::lock_guard<std::mutex> hold(g_journalLock);
        if (g_journalFolder.empty())
            return;
        note = g_journalFolder + "/" + kNotePrefix + std::to_string(::getpid()) + "-" +
               std::to_string(g_noteNumber.fetch_add(1)) + kNoteSuffix;
    }
    const int descriptor =
        ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    const bool written = WriteNoteText(descriptor, head + absolute + "\n");
    ::close(descriptor);
    if (!written) {
        (void)::unlink(note.c_str());
        return;
    }
    m_note = std::move(note);
}

void CSaveJournalNote::Forget() {
    if (m_note.empty())
        return;
    (void)::unlink(m_note.c_str());
    m_note.clear();
}

void SweepSaveJournal(const char* folder) {
    if (folder == nullptr)
        return;
    const int descriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return;
    DIR* entries = ::fdopendir(descriptor);
    if (entries == nullptr) {
        ::close(descriptor);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsNoteName(entry->d_name))
            continue;
        SweepNote(descriptor, entry->d_name);
        (void)::unlinkat(descriptor, entry->d_name, 0);
    }
    ::closedir(entries);
}
