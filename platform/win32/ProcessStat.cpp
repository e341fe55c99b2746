#include "platform/win32/ProcessStat.h"

#include "platform/win32/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

bool ReadProcessStat(const std::string& path, ProcessStat* stat) {
    // Read with the system's calls: a folder of /proc named "stat" (/proc/net/stat, met by a
    // walk of /proc) fails the read here, where a stream would throw.
    const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    char buffer[1024];
    std::string line;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // After the command: the state is field 3, the parent 4, the processor times 14 and 15,
    // the nice value 19.
    std::istringstream fields(line.substr(close + 1));
    ProcessStat read;
    read.command = line.substr(open + 1, close - open - 1);
    long long parent = 0;
    if (!(fields >> read.state >> parent))
        return false;
    read.parent = static_cast<pid_t>(parent);
    std::string skipped;
    for (int field = 5; field < 14 && fields >> skipped; ++field) {
    }
    if (!(fields >> read.userTicks >> read.systemTicks))
        return false;
    for (int field = 16; field < 19 && fields >> skipped; ++field) {
    }
    if (!(fields >> read.nice))
        return false;
    *stat = std::move(read);
    return true;
}

double ProcessStatSeconds(const std::string& path) {
    ProcessStat stat;
    if (!ReadProcessStat(path, &stat))
        return 0;
    return static_cast<double>(stat.userTicks + stat.systemTicks) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}
