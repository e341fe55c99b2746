#include "core/FolderSizeCount.h"

#include "core/FolderWalk.h"
#include "platform/win32/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Large enough that a folder of a few thousand entries is read in one call.
constexpr size_t kEntryBufferBytes = 256 * 1024;
// Files counted between looks at the clock and the cancel flag.
constexpr uint32_t kFilesPerCheck = 512;

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder waiting to be walked: its path in the pending text, and its depth below the root.
struct Pending {
    size_t offset;
    int32_t depth;
};

class Counter {
public:
    Counter(const CancelToken& stop, uint32_t intervalMs, const FolderSizeReport& report,
            FolderSizeCount* count)
        : m_stop(stop), m_interval(intervalMs), m_report(report), m_count(count),
          m_lastReport(std::chrono::steady_clock::now()), m_entries(kEntryBufferBytes) {}

    bool Run(const char* root) {
        std::string start = root;
        while (start.size() > 1 && start.back() == '/')
            start.pop_back();
        PushFolder(start.data(), start.size(), nullptr, 0);
        while (!m_stack.empty()) {
            if (m_stop.IsCancelled())
                return false;
            const Pending next = m_stack.back();
            m_stack.pop_back();
            m_path.assign(m_text, next.offset, std::string::npos);
            m_text.resize(next.offset);
            // The root may be reached through a link; below it a link is never followed, even
            // when a folder was swapped for one since it was listed.
            const int flags =
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (next.depth > 0 ? O_NOFOLLOW : 0);
            if (!WalkFolder(::open(m_path.c_str(), flags), next.depth))
                return false;
        }
        return !m_stop.IsCancelled();
    }

private:
    void PushFolder(const char* parent, size_t parentLength, const char* name, int32_t depth) {
        m_stack.push_back({m_text.size(), depth});
        m_text.append(parent, parentLength);
        if (name != nullptr) {
            if (parentLength != 1 || parent[0] != '/')
                m_text.push_back('/');
            m_text.append(name);
        }
    }

    // Counts the folder's files and queues its folders; false when stop was raised.
    bool WalkFolder(int fd, int32_t depth) {
        if (fd < 0)
            return true;
        const CFileDescriptor folder(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !m_visited.insert({st.st_dev, st.st_ino}).second)
            return true;
        const bool descend = depth < FOLDER_TREE_DEPTH_LIMIT;
        for (;;) {
            const ssize_t got = ::getdents64(fd, m_entries.data(), m_entries.size());
            if (got <= 0)
                return true;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(m_entries.data() + at);
                at += entry->d_reclen;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN || type == DT_REG) {
                    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
                }
                if (type == DT_DIR) {
                    if (descend && !IsDotName(entry->d_name))
                        PushFolder(m_path.data(), m_path.size(), entry->d_name, depth + 1);
                } else if (type == DT_REG) {
                    ++m_count->files;
                    m_count->bytes += static_cast<uint64_t>(st.st_size);
                    if (++m_sinceCheck >= kFilesPerCheck && !Check())
                        return false;
                }
            }
        }
    }

    bool Check() {
        m_sinceCheck = 0;
        if (m_stop.IsCancelled())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (m_report && now - m_lastReport >= std::chrono::milliseconds(m_interval)) {
            m_report(*m_count);
            m_lastReport = now;
        }
        return true;
    }

    const CancelToken& m_stop;
    const uint32_t m_interval;
    const FolderSizeReport& m_report;
    FolderSizeCount* m_count;
    std::chrono::steady_clock::time_point m_lastReport;
    uint32_t m_sinceCheck = 0;
    std::vector<char> m_entries;
    // The paths of the folders still to walk, one after another, each found by its offset.
    std::string m_text;
    std::vector<Pending> m_stack;
    std::string m_path;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

} // namespace

bool CountFolderSize(const char* root, const CancelToken& stop, uint32_t intervalMs,
                     const FolderSizeReport& report, FolderSizeCount* count) {
    if (count == nullptr)
        return false;
    *count = FolderSizeCount{};
    if (root == nullptr || root[0] == '\0')
        return !stop.IsCancelled();
    Counter counter(stop, intervalMs, report, count);
    return counter.Run(root);
}
