/*
 * Hands out one shared EditingHostCalls, constructed on the first call.
 */
#include "editing/ui/EditingHost.h"

EditingHostCalls& GetEditingHostCalls() {
    static EditingHostCalls calls;
    return calls;
}
