// One running instance per user: the first start takes a lock and listens on a local socket named
// after the main window's class; a later start finds the lock taken and hands its file to the
// running instance through the socket instead of running. Linux form of finding the running
// window by its class and sending it the path as a global atom.
#pragma once

#include <string>

// The per-user folder of the lock and the socket: $XDG_RUNTIME_DIR, else $TMPDIR/orvalix-<uid>
// (else /tmp/orvalix-<uid>) made with mode 0700 and refused unless it is the user's own folder
// that nobody else may enter. Empty when there is none.
std::string GetInstanceFolder();

enum InstanceClaim {
    INSTANCE_FIRST,         // this process is the running instance
    INSTANCE_OTHER_RUNNING, // another process holds the claim
    INSTANCE_FAILED,        // the lock could not be asked for at all
};

class CInstanceChannel {
public:
    CInstanceChannel() = default;
    ~CInstanceChannel();
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // Takes the lock "<window class>.lock" of the instance folder without waiting. The lock is
    // one atomic step, so of two starts at once exactly one gets INSTANCE_FIRST; it is held until
    // the channel is destroyed or the process ends, also by a crash.
    InstanceClaim Claim(const char* windowClass);
    // The first instance: listens on the socket "<window class>" (a stale one of a dead instance
    // is replaced). The listening descriptor, or -1.
    [[nodiscard]] int Listen();
    int ListenDescriptor() const { return m_listen; }

    // Takes one waiting hand-over. True when a peer of the same user connected; path is then the
    // file it handed over, or empty for a plain "show yourself". A path is kept only when it is
    // absolute and names an existing regular file; anything else is dropped (path empty, false).
    [[nodiscard]] bool AcceptHandOver(std::string& path);

private:
    int m_lock = -1;
    int m_listen = -1;
    std::string m_socketFolder, m_socketName, m_socketPath;
};

// The second start's side: hands path (made absolute against the current folder; null or empty
// hands over nothing, which asks the running instance only to show itself) to the instance
// holding the claim, waiting up to waitMilliseconds for it to listen. True when it was delivered.
[[nodiscard]] bool HandOverToRunningInstance(const char* windowClass, const char* path,
                                             int waitMilliseconds);
