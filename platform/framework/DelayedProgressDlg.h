// The progress dialog of work that usually ends at once: it appears only once the work has run
// for a second, and once shown it stays at least a second, so that it never flashes. One
// implementation serves the file operations, the organizer's jobs, the delayed jobs and the
// archive extraction; each brings its own dialog (template, texts, Cancel) through a maker.
//
// Everything here runs on the user-interface thread; the work's own thread never touches it.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>
#include <functional>
#include <memory>

constexpr uint64_t DELAYED_PROGRESS_DELAY = 1000;
constexpr uint64_t DELAYED_PROGRESS_MINIMUM = 1000;

// Milliseconds of a monotonic clock; tests hand in one of their own.
typedef uint64_t (*DelayedProgressClockFn)();

// The two rules alone, over a clock.
class CDelayedProgressTiming {
public:
    explicit CDelayedProgressTiming(uint64_t started) : m_started(started) {}

    // The dialog is due: a full second has passed and it has not been tried yet.
    bool IsDue(uint64_t now) const { return !m_tried && now - m_started >= DELAYED_PROGRESS_DELAY; }
    // Tried once: a dialog that cannot be made leaves the work without one.
    void Tried() { m_tried = true; }
    void Shown(uint64_t now) {
        m_tried = true;
        m_shown = true;
        m_shownAt = now;
    }
    bool IsShown() const { return m_shown; }
    // How much longer a shown dialog must stay; 0 when never shown.
    uint64_t RemainingShown(uint64_t now) const {
        if (!m_shown || now - m_shownAt >= DELAYED_PROGRESS_MINIMUM)
            return 0;
        return DELAYED_PROGRESS_MINIMUM - (now - m_shownAt);
    }

private:
    uint64_t m_started;
    uint64_t m_shownAt = 0;
    bool m_tried = false;
    bool m_shown = false;
};

class CDelayedProgress {
public:
    // Makes the dialog (modeless, owned by owner, not yet shown) or answers null; the maker
    // places it and fills its texts.
    using MakeDialog = std::function<CDialog*(CWnd* owner)>;

    // The work's second counts from here.
    CDelayedProgress(HWND owner, MakeDialog make, DelayedProgressClockFn clock = nullptr);
    // Finishes.
    ~CDelayedProgress();
    CDelayedProgress(const CDelayedProgress&) = delete;
    CDelayedProgress& operator=(const CDelayedProgress&) = delete;

    // From the work's polls or a wait loop: shows the dialog when it is due. The owner is
    // disabled while the dialog is up.
    void Poll();
    // Shows the dialog at once, for work whose dialog carries questions from its first moment.
    void ShowNow();
    CDialog* Dialog() const { return m_dialog.get(); }
    bool IsShown() const { return m_timing.IsShown(); }
    uint64_t Now() const;

    // Keeps a shown dialog up for the rest of its second (messages keep flowing), hides it, gives
    // the owner back its enabled state and, when the dialog was active, the activation, and
    // destroys the dialog. Nothing when no dialog was shown. Safe to call twice.
    void Finish();

private:
    void Show();

    HWND m_owner;
    MakeDialog m_make;
    DelayedProgressClockFn m_clock;
    CDelayedProgressTiming m_timing;
    std::unique_ptr<CDialog> m_dialog;
    bool m_ownerDisabled = false;
};
