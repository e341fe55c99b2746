// A process's or a thread's line of /proc (/proc/<pid>/stat, /proc/<pid>/task/<tid>/stat):
// "pid (command) state parent ...", the command in parentheses and free to hold spaces and
// parentheses of its own, so the fields are counted from the last closing one.
#pragma once

#include <string>
#include <sys/types.h>

struct ProcessStat {
    std::string command;
    char state = 0;
    pid_t parent = 0;
    // Processor time so far, in clock ticks (sysconf(_SC_CLK_TCK) a second).
    long long userTicks = 0;
    long long systemTicks = 0;
    int nice = 0;
};

// False when the file cannot be read or holds no such line (the process has ended).
[[nodiscard]] bool ReadProcessStat(const std::string& path, ProcessStat* stat);
// The processor time of a stat file's process or thread in seconds; 0 when it cannot be read.
double ProcessStatSeconds(const std::string& path);
