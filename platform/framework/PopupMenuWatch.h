// Tells how a pop-up menu shown meanwhile was closed: whether the Esc key closed it (the menu
// of a window forgets what it was opened for then, while a click elsewhere keeps it).
#pragma once

#include "platform/framework/WinUser.h"

#include <memory>

class CPopupMenuWatch {
public:
    // Watches the keys that reach pop-up menus from now until destruction.
    CPopupMenuWatch();
    ~CPopupMenuWatch();
    CPopupMenuWatch(const CPopupMenuWatch&) = delete;
    CPopupMenuWatch& operator=(const CPopupMenuWatch&) = delete;

    // TRUE when Esc was pressed in a pop-up menu while watched.
    BOOL ClosedWithEscape() const;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};
