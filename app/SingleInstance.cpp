/*
 * Keeps one running instance per user and name through an advisory file lock, and passes a file
 * path from a later start to the instance already running over a Unix socket. The first process
 * calls Claim, which takes the lock and keeps the names that Listen needs, then Listen, then
 * AcceptHandOver for a waiting connection. A later process calls HandOverToRunningInstance, which
 * needs no channel object. Both sides work out the folder with GetInstanceFolder, so they meet
 * only if it gives them the same result.
 */
#include "app/SingleInstance.h"

#include "app/OwnFolder.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// A hand-over is a 32-bit length and the path's bytes; nothing longer than a path is read.
constexpr uint32_t kMessageLimit = PATH_MAX;
// A peer that connects and then sends nothing does not hold the receiver up.
constexpr int kReceiveTimeoutMs = 2000;

// The address of the socket at folder/name. A socket's address holds at most 107 bytes, less
// than a runtime folder deep in a tree may need: a longer path is reached through the folder's
// descriptor in /proc, which the kernel follows to the same folder, with its rights.
class CSocketAddress {
public:
    CSocketAddress(const std::string& folder, const std::string& name) {
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        try {
            std::string path = folder + "/" + name;
            // sun_path has 108 bytes including the terminator: a path of 107 characters is copied
            // as it is, one of 108 takes the /proc route.
            if (path.size() >= sizeof m_address.sun_path) {
                m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (m_folder < 0)
                    return;
                // With descriptor 5 the address becomes /proc/self/fd/5/ and the name, so the
                // folder's length no longer counts, but a very long name can still fail.
                path = "/proc/self/fd/" + std::to_string(m_folder) + "/" + name;
                if (path.size() >= sizeof m_address.sun_path)
                    return;
            }
            std::memcpy(m_address.sun_path, path.c_str(), path.size() + 1);
            m_valid = true;
        } catch (const std::bad_alloc&) {
            m_valid = false;
        }
    }
    // The /proc address resolves only while the folder's descriptor is open, so the object must
    // outlive the bind or connect that uses it. Copying is ruled out because two owners would
    // close the same descriptor.
    ~CSocketAddress() {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    CSocketAddress(const CSocketAddress&) = delete;
    CSocketAddress& operator=(const CSocketAddress&) = delete;

    bool Valid() const { return m_valid; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Size() const { return sizeof m_address; }

private:
    sockaddr_un m_address;
    int m_folder = -1;
    bool m_valid = false;
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a peer that has gone into
// an error return, where SIGPIPE would by default end the process.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t wrote = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, kReceiveTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = ::recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before the full size arrived; a message cut short counts as
        // failed.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A relative path is joined to the sender's working directory, since the receiver may run in
// another one and refuses paths without a leading slash. Dots are not resolved: ../a from /home/x
// gives /home/x/../a. Empty when the working directory cannot be read.
std::string AbsolutePath(const char* path) {
    if (path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr)
        return std::string();
    std::string out = folder;
    if (out.back() != '/')
        out += '/';
    return out + path;
}

} // namespace

std::string GetInstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsOwnPrivateFolder(runtime))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The user id keeps users apart in a shared temporary folder: /var/tmp/ and id 1000 give
    // /var/tmp/orvalix-1000.
    folder += "/orvalix-" + std::to_string(::geteuid());
    // Someone else's folder of that name, or a link, is no place for our socket.
    return PrepareOwnFolder(folder, nullptr) == 0 ? folder : std::string();
}

// The socket is unlinked while the lock is still held. Were the lock released first, a new
// instance could claim it and bind its own socket, which this unlink would then remove. The lock
// file stays on disk; only the lock on it matters.
CInstanceChannel::~CInstanceChannel() {
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

InstanceClaim CInstanceChannel::Claim(const char* windowClass) {
    // The names are made before the lock file is opened, so that running out of memory for them
    // leaves no descriptor behind.
    std::string folder, socketPath, lockPath, name;
    try {
        folder = GetInstanceFolder();
        if (folder.empty())
            return INSTANCE_FAILED;
        name = windowClass;
        socketPath = folder + "/" + name;
        lockPath = socketPath + ".lock";
    } catch (const std::bad_alloc&) {
        return INSTANCE_FAILED;
    }
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock after this process ends. The kernel drops the lock with its last descriptor, so a
    // crash leaves no stale claim.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return INSTANCE_FAILED;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        // Saved at once, because close may overwrite errno before the result is chosen.
        int err = errno;
        if (err == EINTR)
            continue;
        ::close(fd);
        return err == EWOULDBLOCK ? INSTANCE_OTHER_RUNNING : INSTANCE_FAILED;
    }
    m_lock = fd;
    m_socketFolder = std::move(folder);
    m_socketName = std::move(name);
    m_socketPath = std::move(socketPath);
    return INSTANCE_FIRST;
}

// Without the lock no socket is made, and a repeated call returns the descriptor already
// listening.
int CInstanceChannel::Listen() {
    if (m_lock < 0 || m_listen >= 0)
        return m_listen;
    const CSocketAddress address(m_socketFolder, m_socketName);
    if (!address.Valid())
        return -1;
    // Non-blocking, so that accept4 in AcceptHandOver returns at once when no connection is
    // waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Holding the lock makes any socket left at the name a dead instance's.
    ::unlink(m_socketPath.c_str());
    if (::bind(fd, address.Get(), address.Size()) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    m_listen = fd;
    return fd;
}

// True with an empty path means a start that named no file; false means no connection was waiting
// or the message was refused.
bool CInstanceChannel::AcceptHandOver(std::string& path) {
    path.clear();
    if (m_listen < 0)
        return false;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    struct ucred peer;
    socklen_t peerSize = sizeof peer;
    // The kernel records the peer's credentials, so they do not depend on anything the peer sends.
    bool accepted =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == ::geteuid();
    uint32_t length = 0;
    char text[kMessageLimit];
    // The limit is exclusive to leave room for the terminator: with a PATH_MAX of 4096, the
    // longest text is 4095 bytes and its terminator goes to index 4095.
    if (accepted)
        accepted = ReadAll(fd, &length, sizeof length) && length < kMessageLimit;
    if (accepted && length > 0)
        accepted = ReadAll(fd, text, length);
    ::close(fd);
    if (!accepted)
        return false;
    if (length == 0)
        return true;
    text[length] = '\0';
    struct stat info;
    // The strlen comparison refuses a null byte inside the text, with which stat would check a
    // shorter path than the one returned. stat follows links, so a link to a regular file passes
    // and a folder does not.
    if (text[0] != '/' || std::strlen(text) != length || ::stat(text, &info) != 0 ||
        !S_ISREG(info.st_mode))
        return false;
    try {
        path.assign(text, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A null or empty path is sent as length 0. True means the socket took all the bytes, not that the
// receiver accepted the path.
bool HandOverToRunningInstance(const char* windowClass, const char* path, int waitMilliseconds) {
    std::string text, folder;
    try {
        if (path != nullptr && path[0] != '\0') {
            text = AbsolutePath(path);
            if (text.empty())
                return false;
        }
        if (text.size() >= kMessageLimit)
            return false;
        folder = GetInstanceFolder();
        if (folder.empty())
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const CSocketAddress address(folder, windowClass);
    if (!address.Valid())
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        // Each try gets a new socket, since the state of one whose connect failed is unspecified.
        // The deadline is checked after the try, so a wait of 0 still makes one attempt.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, address.Get(), address.Size()) == 0) {
            uint32_t length = static_cast<uint32_t>(text.size());
            bool sent = WriteAll(fd, &length, sizeof length) && WriteAll(fd, text.data(), length);
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // The running instance may still be starting and not listen yet.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
