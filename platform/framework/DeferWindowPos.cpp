/*
 * Gathers window moves in a heap batch and replays them through SetWindowPos in one pass. Each add
 * hands back the same pointer, or frees the batch and answers null; the later calls accept that
 * null, so a caller must go on with the returned pointer and never the earlier one. The end call
 * frees the batch whether or not the moves succeeded.
 */
#include "platform/framework/DeferWindowPos.h"

#include <new>
#include <vector>

struct DeferredWindowMoves {
    struct Move {
        HWND window;
        HWND insertAfter;
        int x, y, width, height;
        UINT flags;
    };
    std::vector<Move> moves;
};

HDWP BeginDeferWindowPos(int count) {
    auto* batch = new (std::nothrow) DeferredWindowMoves;
    if (batch == nullptr)
        return nullptr;
    try {
        // Zero or a negative count reserves nothing, since a negative one cast to size_t would ask
        // for an enormous block.
        batch->moves.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    } catch (const std::bad_alloc&) {
        delete batch;
        return nullptr;
    }
    return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height,
                    UINT flags) {
    if (batch == nullptr)
        return nullptr;
    if (!IsWindow(window)) {
        delete batch;
        return nullptr;
    }
    const DeferredWindowMoves::Move move = {window, insertAfter, x, y, width, height, flags};
    try {
        batch->moves.push_back(move);
    } catch (const std::bad_alloc&) {
        delete batch;
        return nullptr;
    }
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    if (batch == nullptr)
        return FALSE;
    BOOL all = TRUE;
    for (const auto& move : batch->moves)
        if (!SetWindowPos(move.window, move.insertAfter, move.x, move.y, move.width, move.height,
                          move.flags))
            all = FALSE;
    delete batch;
    return all;
}
