// For the benchmarks that show a window: the Qt application, offscreen unless another platform
// is asked for, and the 13-pixel fixed-pitch font the views are shown in.
#pragma once

#include "platform/framework/WinGdi.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

namespace bench {

// Made once; it lives until the process ends.
inline void StartWindowApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    if (QApplication::instance() != nullptr)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

inline HFONT MonoFont() {
    LOGFONT logFont = {};
    logFont.lfHeight = -13;
    std::strcpy(logFont.lfFaceName, "DejaVu Sans Mono");
    return CreateFontIndirect(&logFont);
}

} // namespace bench
