// How the engine spreads the copies of small files over threads. The program always runs with
// the defaults; the copy benchmark and the tests set the other forms, to measure one against
// another on the same machine and to run the same cases through each.
#pragma once

struct FileCopyTuning {
    // Copy workers: -1 as many as the processors allow (one left to the operation's thread, at
    // most two); 0 none, every file copied on the operation's thread; else that many.
    int workers = -1;
    // Waits of the operation's thread and of idle workers sleep at once instead of spinning and
    // yielding first (the spinning cost a third more processor time for no speed).
    bool waitsWithoutSpinning = true;
    // The workers make their files one at a time (a lock of their own around the create), so
    // that at most one of them waits on the kernel's lock of the destination folder's entries.
    bool oneCreateAtATime = false;
    // With the window of copies under way full, the operation's thread lets it drain to half
    // before handing out more, instead of handing out one more as each copy ends (one wake-up
    // of the operation's thread for sixteen copies).
    bool refillInBatches = true;
    // A folder that holds only a few small files goes to one worker whole (made, filled and
    // given its times there) while the walk goes on to the next, so that the workers make their
    // files in different folders instead of waiting on one folder's lock side by side. Measured
    // against the workers filling one folder side by side, 10,000 files in 100 folders, 8
    // processors under load 8-23, three runs: wall time 0.65-0.69 times, processor time 0.86-0.96
    // times.
    bool wholeFoldersToOneWorker = true;
};

// Takes effect from the next operation; only while none runs.
void SetFileCopyTuning(const FileCopyTuning& tuning);
FileCopyTuning GetFileCopyTuning();
