// Running a job that may take from milliseconds to minutes on a worker thread, behind a small
// progress dialog that appears only when the job still runs after a second and then stays at
// least a second; and waiting for a handle while the calling thread's messages flow.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinSync.h"

#include <cstdint>

class CancelToken;

// To the progress dialog: its job has ended.
constexpr UINT UM_JOB_DONE = WM_APP + 2;

struct DelayedJob;
// The job: reads the user record, polls the cancel flag and stores its result in the record.
typedef void (*DelayedJobFn)(DelayedJob* job);
// Called with the user record when the user presses Cancel.
typedef void (*DelayedCancelFn)(void* user);

// The record the caller, the job thread and the dialog share for one run.
struct DelayedJob {
    void* user;
    // The token of the task that runs the job: set by the dialog's Cancel, polled by the job
    // and handed down to what it calls.
    const CancelToken* cancel;
    int32_t done; // under lock
    HWND parent;
    HWND dialog; // under lock; none until shown
    uint32_t result;
    UINT captionId;
    UINT textId;
    DelayedJobFn job;
    DelayedCancelFn cancelFunction;
    CRITICAL_SECTION lock;
};

// Runs the job on a worker thread and returns its result (ERROR_INVALID_PARAMETER without a job).
// The calling thread waits for up to a second; a job still running then gets the modeless progress
// dialog (its caption and text from the two strings) over the disabled parent until it ends, kept
// up at least a second. Cancel in the dialog leaves it up until the job has ended. A thread that
// cannot be started costs only the dialog: the job runs in place.
[[nodiscard]] uint32_t RunWithDelayedProgress(HWND parent, UINT captionId, UINT textId,
                                              DelayedJobFn job, DelayedCancelFn cancelFunction,
                                              void* user);

// Waits for a handle while dispatching the calling thread's messages: the wait's result,
// WAIT_TIMEOUT (258) when the time ran out.
[[nodiscard]] DWORD WaitWithMessages(HANDLE handle, DWORD milliseconds);
