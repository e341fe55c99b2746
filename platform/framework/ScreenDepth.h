#pragma once

// The screen's colour depth, in one place: the list's sort shade, the thumbnails' slots, the
// slide transitions, the previews and the print dialogs all ask here, and the tests of the
// shallow depths set it here.

// The screen's bits per pixel (BITSPIXEL times PLANES), or what the tests set.
int ScreenBitsPerPixel();
// The class of a number of bits per pixel: at most 1 gives 1, up to 4 gives 4, up to 8 gives 8,
// up to 16 gives 16, up to 24 gives 24, above that 32; no class above highestClass.
int ColorDepthClassOf(int bits, int highestClass = 32);
// The class of the screen's depth.
int ScreenColorDepth();
// Makes the screen count as that many bits per pixel; 0 returns to the screen's own.
void SetScreenBitsForTesting(int bits);
