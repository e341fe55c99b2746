// For the benchmarks that drive the whole program in their own process: it starts as a user
// starts it, without arguments.
#pragma once

#include "app/ui/ImagoroApp.h"

namespace bench {

// False when the program did not start. The arguments live until the process ends, as the
// application may keep them.
[[nodiscard]] inline bool StartProgram(CImagoroApp& app) {
    static char name[] = "orvalix";
    static char* arguments[] = {name, nullptr};
    app.m_argc = 1;
    app.m_argv = arguments;
    return app.InitInstance() != FALSE;
}

} // namespace bench
