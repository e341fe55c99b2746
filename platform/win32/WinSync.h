// Critical sections: recursive locks owned by one thread, as on Windows.
#pragma once

#include "platform/win32/WinTypes.h"

#include <pthread.h>

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
[[nodiscard]] BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Waits up to the time for the section, blocked on the section itself (Windows has no timed
// enter: ours, for waits that must also hear a stop). TRUE once entered.
[[nodiscard]] BOOL TryEnterCriticalSectionFor(LPCRITICAL_SECTION section, DWORD milliseconds);

// Holds a critical section for the lifetime of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(LPCRITICAL_SECTION section) : m_section(section) {
        EnterCriticalSection(m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    LPCRITICAL_SECTION m_section;
};
