/*
 * Keeps a tree of keys and typed values in one binary file and offers it through registry-style
 * calls. A key handle holds just a lower-cased path, so each value call takes a HiveLock, loads
 * the whole hive, finds the key again by that path and, for a change, hands the edited hive to
 * Store. Parse and Serialise must agree byte for byte on the layout, and the limits checked before
 * a value is written must match those Parse enforces. Handles come from OpenOrCreate and are
 * released by RegCloseKey.
 */
#include "platform/win32/WinRegistry.h"

#include "platform/win32/WinError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct RegistryKeyObject {
    std::string path; // lower-cased, backslash-separated, no leading or trailing separator
    DWORD access;
};

namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'X', 'R', 'E', 'G', '1'};
// A hive larger than this is taken as damaged rather than read into memory.
constexpr size_t kFileLimit = 64u << 20;
// In bytes. It bounds value names, while Parse allows a stored key path four times as much, 65532
// bytes.
constexpr size_t kNameLimit = 16383;

struct Value {
    std::string name; // as it was written
    DWORD type = REG_NONE;
    std::string data;
};
// Keys are not nested: each one, at whatever depth, is its own entry in the Hive map under its
// full path, and its name holds that full path too.
struct Key {
    std::string name;                    // as it was written
    std::map<std::string, Value> values; // by lower-cased name
};
typedef std::map<std::string, Key> Hive; // by lower-cased path

// Taken through HiveLock alone. It is not recursive, so code that already holds a HiveLock must
// not build another on the same thread.
std::mutex g_mutex;

// Changes ASCII letters only and byte for byte, so the result has the same length as the input and
// UTF-8 sequences pass through untouched. OpenOrCreate relies on the equal length.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Joins a key path and a sub-key, dropping empty components, so "A\\\\B\\" and "a\\b" are one key.
std::string JoinKey(const std::string& base, const char* sub) {
    std::string out = base;
    std::string part;
    // Appends the collected component, with a separator only if something stands before it.
    // Doubled, leading and trailing backslashes leave an empty part and add nothing: base "soft"
    // with sub "\\X\\\\Y\\" (C notation) gives "soft\\X\\Y".
    auto flush = [&] {
        if (!part.empty()) {
            if (!out.empty())
                out += '\\';
            out += part;
            part.clear();
        }
    };
    for (const char* p = sub != nullptr ? sub : ""; *p != '\0'; ++p) {
        if (*p == '\\')
            flush();
        else
            part += *p;
    }
    // The last component has no backslash after it to trigger the flush.
    flush();
    return out;
}

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG rules ask, and the home folder is used instead.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string homeText;
    if (home != nullptr && home[0] == '/') {
        homeText = home;
    } else {
        struct passwd entry;
        struct passwd* result = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) != 0 ||
            result == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
            return std::string();
        // pw_dir points into the local buffer, so the text is copied before this block ends.
        homeText = entry.pw_dir;
    }
    return homeText + "/.config";
}

std::string HiveFolder() {
    std::string config = ConfigFolder();
    // An empty result means no home is known, and it is passed on so that callers can tell it from
    // a real folder.
    return config.empty() ? config : config + "/Tessaro/Orvalix";
}

// Creates each level in turn, from the top: for "/a/b" the search starts after the leading slash,
// so it makes "/a" and then, when no slash is left, "/a/b". Levels that exist already are
// accepted, and new ones are open to the user only.
bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Reads the body of a hive in sequence, starting just after the magic. It keeps a reference, so
// the bytes must outlive it, and they must be at least as long as the magic, or the unsigned
// subtraction in the length checks would wrap.
class Reader {
public:
    Reader(const std::string& bytes) : m_bytes(bytes) {}
    bool U32(uint32_t& value) {
        if (m_bytes.size() - m_at < 4)
            return false;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_at;
        // Little-endian whatever the machine: bytes 04 03 02 01 give 0x01020304. The top byte is
        // widened to unsigned first, because shifting a promoted int by 24 could reach the sign
        // bit.
        value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        m_at += 4;
        return true;
    }
    bool Text(std::string& text, size_t limit) {
        uint32_t length;
        // The length is compared with what is left rather than added to the position, so a huge
        // value cannot overflow the test.
        if (!U32(length) || length > limit || m_bytes.size() - m_at < length)
            return false;
        text.assign(m_bytes, m_at, length);
        m_at += length;
        return true;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    const std::string& m_bytes;
    size_t m_at = sizeof kMagic;
};

// Writes the lowest byte first, the order Reader::U32 expects.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutText(std::string& out, const std::string& text) {
    PutU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// A missing file is an empty hive; a damaged one too, since nothing in it can be trusted.
Hive Parse(const std::string& bytes) {
    Hive hive;
    // The length test comes first so that memcmp and the Reader have all 8 bytes of the magic to
    // work with.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return hive;
    Reader reader(bytes);
    uint32_t keyCount;
    if (!reader.U32(keyCount))
        return Hive();
    // The counts come from the file and are not used to reserve memory; a count that is too large
    // simply runs out of bytes and ends in an empty hive.
    for (uint32_t k = 0; k < keyCount; ++k) {
        Key key;
        uint32_t valueCount;
        if (!reader.Text(key.name, 4 * kNameLimit) || !reader.U32(valueCount))
            return Hive();
        for (uint32_t v = 0; v < valueCount; ++v) {
            Value value;
            if (!reader.Text(value.name, kNameLimit) || !reader.U32(value.type) ||
                !reader.Text(value.data, REGISTRY_VALUE_LIMIT))
                return Hive();
            std::string lower = Lower(value.name);
            // The map is keyed by the name in lower case, so if two stored names differ only in
            // case, the later one replaces the earlier.
            key.values[lower] = std::move(value);
        }
        std::string lower = Lower(key.name);
        hive[lower] = std::move(key);
    }
    // Bytes left over after the last key count as damage too. The smallest valid hive is 12 bytes:
    // the magic and a key count of 0.
    return reader.AtEnd() ? hive : Hive();
}

// The maps are walked in sorted order, so the same contents give the same bytes whatever order
// they were added in.
std::string Serialise(const Hive& hive) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, static_cast<uint32_t>(hive.size()));
    for (const auto& [lower, key] : hive) {
        PutText(out, key.name);
        PutU32(out, static_cast<uint32_t>(key.values.size()));
        for (const auto& [valueLower, value] : key.values) {
            PutText(out, value.name);
            PutU32(out, value.type);
            PutText(out, value.data);
        }
    }
    return out;
}

// Holds the process's mutex and an advisory lock on the hive's lock file for one operation.
class HiveLock {
public:
    // With create true the folders and lock file are made as needed and the lock is exclusive, as
    // a load, change and store must be; with false nothing is created and readers share the lock.
    // Callers must test Locked() before touching the hive.
    explicit HiveLock(bool create) : m_guard(g_mutex) {
        m_folder = HiveFolder();
        if (m_folder.empty())
            return;
        if (create && !MakeFolders(m_folder))
            return;
        // The lock has a file of its own because Store replaces the hive file by rename: a lock on
        // the hive itself would stay with the old file while others opened the new one.
        std::string lockPath = m_folder + "/registry.lock";
        m_fd = ::open(lockPath.c_str(), (create ? O_CREAT : 0) | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, create ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
    }
    ~HiveLock() {
        // Closing the descriptor drops the advisory lock. The mutex is released after that, since
        // members are destroyed once this body has run.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Locked() const { return m_fd >= 0; }
    const std::string& Folder() const { return m_folder; }

private:
    std::lock_guard<std::mutex> m_guard;
    std::string m_folder;
    int m_fd = -1;
};

Hive Load(const std::string& folder) {
    std::string path = folder + "/registry";
    // A symbolic link in place of the hive file is refused, and any failure to open counts as an
    // empty hive.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Hive();
    std::string bytes;
    struct stat info;
    // Anything but a regular file, or one above 64 MiB, leaves bytes empty, which Parse turns into
    // an empty hive.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) <= kFileLimit) {
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
            if (bytes.size() > kFileLimit)
                break;
        }
    }
    ::close(fd);
    return Parse(bytes);
}

LONG Store(const std::string& folder, const Hive& hive) {
    std::string bytes = Serialise(hive);
    // The temporary file sits in the same folder because rename replaces a file atomically only
    // within one file system. mkstemp writes the chosen name back over the X's, so temp holds the
    // real path afterwards.
    std::string temp = folder + "/registry.XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return static_cast<LONG>(Win32ErrorFromErrno(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so the loop carries on from done until
        // everything is out.
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno; it is reported as a full disk instead of being
            // retried without end.
            int err = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.c_str());
            return static_cast<LONG>(Win32ErrorFromErrno(err));
        }
        done += static_cast<size_t>(wrote);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return static_cast<LONG>(Win32ErrorFromErrno(err));
    }
    std::string path = folder + "/registry";
    // Readers see either the old hive or the complete new one. The fsync above comes first, so the
    // name is not switched to data that has yet to reach the disk.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return static_cast<LONG>(Win32ErrorFromErrno(err));
    }
    return ERROR_SUCCESS;
}

bool BasePath(HKEY key, std::string& path) {
    // This root is a fixed number cast to a pointer, not an object, so it must be recognised
    // before key is dereferenced.
    if (key == HKEY_CURRENT_USER) {
        path.clear();
        return true;
    }
    if (key == nullptr)
        return false;
    path = key->path;
    return true;
}

LONG OpenOrCreate(HKEY key, LPCSTR subKey, DWORD access, HKEY* result, LPDWORD disposition,
                  bool create) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string base;
    if (!BasePath(key, base))
        return ERROR_INVALID_HANDLE;
    // path keeps the spelling of the sub-key for storing, while lower is used for lookup and for
    // the handle. A null or empty sub-key reopens the key itself.
    std::string path = JoinKey(base, subKey);
    std::string lower = Lower(path);
    if (lower.empty()) {
        // The root itself: nothing to store, always there.
        *result = new RegistryKeyObject{lower, access};
        if (disposition != nullptr)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    HiveLock lock(create);
    // When opening, a missing lock file means no change has been stored yet, so the key is
    // reported as not found.
    if (!lock.Locked())
        return create ? static_cast<LONG>(ERROR_ACCESS_DENIED) : ERROR_FILE_NOT_FOUND;
    Hive hive = Load(lock.Folder());
    bool exists = hive.count(lower) != 0;
    if (!exists && !create)
        return ERROR_FILE_NOT_FOUND;
    if (!exists) {
        // Every key above the new one comes into being with it, as on Windows.
        for (size_t slash = lower.find('\\'); slash != std::string::npos;
             slash = lower.find('\\', slash + 1))
            if (hive.count(lower.substr(0, slash)) == 0)
                hive[lower.substr(0, slash)].name = path.substr(0, slash);
        hive[lower].name = path;
        // The handle is made only after the hive has been saved, so a failed save leaves *result
        // null.
        LONG stored = Store(lock.Folder(), hive);
        if (stored != ERROR_SUCCESS)
            return stored;
    }
    *result = new RegistryKeyObject{lower, access};
    if (disposition != nullptr)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

// The value calls and RegCloseKey accept only handles made by OpenOrCreate. The predefined root
// fails here, as there is no object behind it to read or delete.
bool IsOpenKey(HKEY key) {
    return key != nullptr && key != HKEY_CURRENT_USER;
}

} // namespace

// The unnamed parameters are ignored. An existing key is opened as it is, though still under the
// exclusive lock.
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD desiredAccess,
                    SECURITY_ATTRIBUTES*, HKEY* result, LPDWORD disposition) {
    return OpenOrCreate(key, subKey, desiredAccess, result, disposition, true);
}

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, DWORD desiredAccess, HKEY* result) {
    return OpenOrCreate(key, subKey, desiredAccess, result, nullptr, false);
}

LONG RegCloseKey(HKEY key) {
    if (!IsOpenKey(key))
        return ERROR_INVALID_HANDLE;
    // Frees only the handle; changes were saved when they were made, so nothing is left to flush.
    // The handle must not be used again.
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, BYTE* data,
                     LPDWORD dataSize) {
    if (!IsOpenKey(key))
        return ERROR_INVALID_HANDLE;
    if (data != nullptr && dataSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    HiveLock lock(false);
    if (!lock.Locked())
        return ERROR_FILE_NOT_FOUND;
    Hive hive = Load(lock.Folder());
    auto found = hive.find(key->path);
    if (found == hive.end())
        return ERROR_FILE_NOT_FOUND;
    auto value = found->second.values.find(Lower(valueName != nullptr ? valueName : ""));
    if (value == found->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    // Set before the size check, so a caller whose buffer is too small still learns the type.
    if (type != nullptr)
        *type = value->second.type;
    DWORD size = static_cast<DWORD>(value->second.data.size());
    // For a 10-byte value and *dataSize 4, *dataSize becomes 10 and the buffer is left untouched.
    // With null data the size passed in is not read.
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    // Copies the stored bytes as they are, without adding a terminator.
    if (data != nullptr)
        std::memcpy(data, value->second.data.data(), size);
    if (dataSize != nullptr)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                   DWORD dataSize) {
    if (!IsOpenKey(key))
        return ERROR_INVALID_HANDLE;
    // Parse drops the whole hive when it meets a value or name over its limit, so oversized ones
    // must be refused before they are stored.
    if ((data == nullptr && dataSize != 0) || dataSize > REGISTRY_VALUE_LIMIT)
        return ERROR_INVALID_PARAMETER;
    std::string name = valueName != nullptr ? valueName : "";
    if (name.size() > kNameLimit)
        return ERROR_INVALID_PARAMETER;
    HiveLock lock(true);
    if (!lock.Locked())
        return ERROR_ACCESS_DENIED;
    Hive hive = Load(lock.Folder());
    auto found = hive.find(key->path);
    if (found == hive.end())
        return ERROR_FILE_NOT_FOUND; // the key was deleted by someone else
    // Creates the value if it is new. On an existing one the spelling, type and data are all
    // replaced, so the last spelling written is the one kept.
    Value& value = found->second.values[Lower(name)];
    value.name = name;
    value.type = type;
    if (dataSize != 0)
        value.data.assign(reinterpret_cast<const char*>(data), dataSize);
    else
        value.data.clear();
    return Store(lock.Folder(), hive);
}

LONG RegDeleteValue(HKEY key, LPCSTR valueName) {
    if (!IsOpenKey(key))
        return ERROR_INVALID_HANDLE;
    HiveLock lock(true);
    if (!lock.Locked())
        return ERROR_ACCESS_DENIED;
    Hive hive = Load(lock.Folder());
    auto found = hive.find(key->path);
    // When the key or value is missing the function leaves before Store, so the file is not
    // rewritten for nothing.
    if (found == hive.end() ||
        found->second.values.erase(Lower(valueName != nullptr ? valueName : "")) == 0)
        return ERROR_FILE_NOT_FOUND;
    return Store(lock.Folder(), hive);
}

// The file name must stay the same as the one Load and Store use.
std::string GetRegistryFilePath() {
    std::string folder = HiveFolder();
    return folder.empty() ? folder : folder + "/registry";
}
