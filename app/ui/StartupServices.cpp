#include "app/ui/StartupServices.h"

#include <array>

namespace {
std::array<bool, 256> g_leadBytes = {};
} // namespace

void BuildLeadByteTable() {
    g_leadBytes.fill(false);
}

bool IsLeadByte(uint8_t byte) {
    return g_leadBytes[byte];
}

void InitScrollMarkers() {}

void EndFrameActivities(CMainFrame*) {}
