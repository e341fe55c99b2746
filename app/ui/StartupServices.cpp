#include "app/ui/StartupServices.h"

#include <array>

namespace {
std::array<bool, 256> g_leadBytes = {};
bool g_scrollMarkers = false;
} // namespace

void BuildLeadByteTable() {
    g_leadBytes.fill(false);
}

bool IsLeadByte(uint8_t byte) {
    return g_leadBytes[byte];
}

void InitScrollMarkers() {
    g_scrollMarkers = true;
}

bool ScrollMarkersReady() {
    return g_scrollMarkers;
}

void EndFrameActivities(CMainFrame*) {}
