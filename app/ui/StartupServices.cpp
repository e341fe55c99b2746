#include "app/ui/StartupServices.h"

void InitScrollMarkers() {}

void EndFrameActivities(CMainFrame*) {}

CMFCToolBarComboBoxButton MakeZoomBoxButton(UINT command) {
    return CMFCToolBarComboBoxButton(command, -1, 0, 90);
}
