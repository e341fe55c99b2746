// What the picture windows share to decode off the interface thread: a decode that was given up
// is left to end on its own thread, and a picture that a reader delivered larger than the box
// it is shown in is shrunk there too, so that the interface thread only ever fits a picture of
// about the window's size.
#pragma once

#include "core/ImagePtr.h"
#include "platform/framework/TaskService.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <memory>

class CProgressSink;
class CRasterImage;

// Takes over a task whose owner no longer waits for it: it is cancelled and kept until its
// thread has ended, without the caller waiting. Some readers hear a cancel only between large
// tiles, which can be seconds apart; the interface thread must not stand still for that. Tasks
// that have ended are let go on each call; the rest at the process's end.
void LetTaskEndAlone(std::unique_ptr<CTask> task);
// How many given-up tasks still run (the tests').
size_t TasksEndingAlone();

// A new number for a picture window's decode, the process's: a canvas outlives its viewers in
// the slide show, and the message of a decode given up must not pass for one of the next
// viewer's. Interface thread.
LPARAM NextDecodeNumber();

// The size a picture of source pixels takes when the whole of it is fitted into the box: the
// source size itself when it fits already or there is no box.
SIZE FitIntoBox(SIZE source, SIZE box);

// Shrinks *image to FitIntoBox of its size when it is larger; the progress hears every row and
// stops it. 0, or the code with *image as it was.
[[nodiscard]] uint32_t ShrinkIntoBox(ImagePtr* image, SIZE box, CProgressSink* progress);

// A copy of source no larger than FitIntoBox of its size, source left as it is: shrunk when
// larger, else duplicated. The progress hears every row and stops it. 0, or the code.
[[nodiscard]] uint32_t CopyIntoBox(CRasterImage* source, SIZE box, CProgressSink* progress,
                                   ImagePtr* copy);
