// Another program's request for a large form of what the program put on the clipboard (a
// copied picture's BMP, a long file list), answered in small pieces. The toolkit answers with
// pieces as large as the X server's largest request (16 MB), each written out on the interface
// thread in one turn of its loop while the server takes it in: that held the window for tens of
// milliseconds a piece, and for hundreds on a busy machine. Here a piece is 256 KB, written as
// the other program asks for the next (the X selection protocol's incremental transfer), and the
// window answers between the pieces. Smaller forms, and every request the filter does not take
// (the list of types, MULTIPLE, the primary selection), stay the toolkit's.
#pragma once

#include <cstddef>

// Installs the filter on the application's X events, once; nothing without an X display.
// Interface thread.
void InstallSelectionPieces();
// The size from which a form goes in pieces, and a piece's.
constexpr size_t kSelectionPieceThreshold = size_t{1} << 20;
constexpr size_t kSelectionPiece = size_t{256} << 10;
