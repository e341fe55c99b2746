// Messages between a property page and the sheet that holds it, for sheets whose OK (or Next)
// depends on what a page holds.
#pragma once

#include "platform/framework/WinUser.h"

// Sent to a page: answer 1 when the page can be accepted as it stands, else 0.
constexpr UINT UM_QUERY_PAGE_VALID = WM_USER + 50;
// Sent by a page to its sheet: wParam non-zero when the page became acceptable, 0 when it no
// longer is.
constexpr UINT UM_PAGE_VALIDITY_CHANGED = WM_USER + 51;
