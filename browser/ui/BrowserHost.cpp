/*
 * Keeps one call table for the whole program, created on first use.
 */
#include "browser/ui/BrowserHost.h"

BrowserHostCalls& GetBrowserHostCalls() {
    static BrowserHostCalls calls;
    return calls;
}
