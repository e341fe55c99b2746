/*
 * Keeps the process-wide settings and objects in separate atomic variables behind plain getters
 * and setters. Each access is atomic by itself, but nothing ties two of them together. The
 * pointers are only stored here: replacing one does not free the old object.
 */
#include "core/AppServices.h"

#include <atomic>

namespace {
std::atomic<CTempStorage*> g_tempStorage{nullptr};
std::atomic<int32_t> g_pagingSwitch{1};
std::atomic<int32_t> g_loadAllPagesSwitch{0};
std::atomic<AppStringSource> g_stringSource{nullptr};
std::atomic<sqlite3*> g_catalog{nullptr};
std::atomic<ResampleFilterSource> g_resampleFilterSource{nullptr};
} // namespace

CTempStorage* GetAppTempStorage() {
    return g_tempStorage.load();
}
void SetAppTempStorage(CTempStorage* storage) {
    g_tempStorage.store(storage);
}

int32_t GetPagingSwitch() {
    return g_pagingSwitch.load();
}
void SetPagingSwitch(int32_t value) {
    g_pagingSwitch.store(value);
}

int32_t GetLoadAllPagesSwitch() {
    return g_loadAllPagesSwitch.load();
}
void SetLoadAllPagesSwitch(int32_t value) {
    g_loadAllPagesSwitch.store(value);
}

AppStringSource GetAppStringSource() {
    return g_stringSource.load();
}
void SetAppStringSource(AppStringSource source) {
    g_stringSource.store(source);
}

sqlite3* GetAppCatalog() {
    return g_catalog.load();
}
void SetAppCatalog(sqlite3* connection) {
    g_catalog.store(connection);
}

int32_t GetResampleFilterSetting() {
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
    // source in between. Without a source the result is 2, cubic.
    const ResampleFilterSource source = g_resampleFilterSource.load();
    return source != nullptr ? source() : 2;
}
void SetResampleFilterSource(ResampleFilterSource source) {
    g_resampleFilterSource.store(source);
}
