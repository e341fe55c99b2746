#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

TEST(Win32Error, ErrnoMapsToWindowsCodes) {
    struct Case {
        int err;
        DWORD code;
    };
    const Case cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {EACCES, 5},   {ENOMEM, 8}, {EEXIST, 80},
                          {EINVAL, 87}, {ENOSPC, 112}, {ENAMETOOLONG, 206}, {EWOULDBLOCK, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

} // namespace
