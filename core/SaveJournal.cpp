#include "core/SaveJournal.h"

#include "core/ScopeGuard.h"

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
#include <utility>

namespace {

// Taken by every thread that saves, and by start-up and exit, which set the folder.
std::mutex g_journalLock;
// The journal folder, open: notes are written into and removed from the folder it names, never
// through a path that another process may have pointed elsewhere since.
int g_journalFolder = -1;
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
    const int opened = folder != nullptr && folder[0] != '\0'
                           ? ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                           : -1;
    int previous;
    {
        const std::lock_guard<std::mutex> hold(g_journalLock);
        previous = g_journalFolder;
        g_journalFolder = opened;
    }
    // Notes still open hold folders of their own.
    if (previous >= 0)
        ::close(previous);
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
    int folder;
    {
        const std::lock_guard<std::mutex> hold(g_journalLock);
        if (g_journalFolder < 0)
            return;
        // The note keeps the folder it goes into: the journal may be set to another folder, or
        // none, before the note is forgotten.
        folder = ::fcntl(g_journalFolder, F_DUPFD_CLOEXEC, 0);
    }
    if (folder < 0)
        return;
    // Handed to the note once it is written; closed on every other way out.
    ScopeGuard closeFolder([&folder] {
        if (folder >= 0)
            ::close(folder);
    });
    const std::string note = kNotePrefix + std::to_string(::getpid()) + "-" +
                             std::to_string(g_noteNumber.fetch_add(1)) + kNoteSuffix;
    const int descriptor =
        ::openat(folder, note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    const bool written = WriteNoteText(descriptor, head + absolute + "\n");
    ::close(descriptor);
    if (!written) {
        (void)::unlinkat(folder, note.c_str(), 0);
        return;
    }
    m_note = note;
    m_folder = std::exchange(folder, -1);
}

void CSaveJournalNote::Forget() {
    if (m_folder < 0)
        return;
    (void)::unlinkat(m_folder, m_note.c_str(), 0);
    ::close(m_folder);
    m_folder = -1;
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
