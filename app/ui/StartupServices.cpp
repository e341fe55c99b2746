#include "app/ui/StartupServices.h"

void InitScrollMarkers() {}

void EndFrameActivities(CMainFrame*) {}
