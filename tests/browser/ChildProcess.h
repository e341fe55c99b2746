// Running a piece of a test in a child process, for what must not touch the test process: a
// process without the privilege to read every file (so an unreadable folder is unreadable also
// for root), or with a mount namespace of its own.
#pragma once

#include <functional>

enum ChildSetting {
    CHILD_PLAIN = 0,
    // Without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH: file permissions hold even for root.
    CHILD_NO_READ_PRIVILEGE = 1,
    // In a mount namespace of its own (a user namespace too when not root), so it may bind mount.
    CHILD_OWN_MOUNTS = 2,
};

// Runs body in a forked child with the settings; the child's exit status (body's result), or a
// negative value when the child could not be set up or did not exit.
int RunInChild(int settings, const std::function<int()>& body);
