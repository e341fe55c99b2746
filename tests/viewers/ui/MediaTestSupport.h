// What the media tests share: waiting for the player while messages run, and reading a grab of
// the video for its picture and its black bands.
#pragma once

#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QImage>

// Pumps messages until done() answers true or the time is up; done()'s last answer.
template <class Done> bool WaitUntil(Done done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ScaledTestTime(milliseconds))
        PumpFor(20);
    return done();
}

// The pixels that are not black in row y, sampled every 16 pixels.
inline int LitPixelsInRow(const QImage& image, int y) {
    int lit = 0;
    for (int x = 0; x < image.width(); x += 16)
        lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return lit;
}
