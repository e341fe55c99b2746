/*
 * Keeps one set of calls, built empty on first use.
 */
#include "editing/EditingHost.h"

EditingHostCalls& GetEditingHostCalls() {
    static EditingHostCalls calls;
    return calls;
}
