/*
 * Holds an empty body, so calling it changes nothing.
 */
#include "app/ui/StartupServices.h"

void InitScrollMarkers() {}
