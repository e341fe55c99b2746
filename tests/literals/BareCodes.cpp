// What scripts/check-literals refuses and what it lets through (not compiled).
#include "platform/win32/WinError.h"
#include "platform/win32/WinResult.h"

constexpr DWORD ERROR_OF_OUR_OWN = 1234; // refused, but let through by the baseline
constexpr uint32_t ERR_MEMORY_AGAIN = 8; // refused: a code's number written twice
constexpr HRESULT XYZ_E_FAILED = static_cast<HRESULT>(0x80041234u); // refused
#define ERROR_AS_MACRO 12                                           // refused
constexpr uint32_t ERR_NOT_PICTURE = ERROR_BAD_FORMAT; // a second name for a named code
constexpr int ERROR_ROWS = 104;                        // a count, not a code
constexpr uint32_t ERR_GENERIC_MESSAGE_ID = 59398;     // a message id

uint32_t Allocate(Image* image) {
    if (image == nullptr)
        return 87; // refused
    if (!image->Create())
        return image->lastError != 0 ? image->lastError : 8; // refused: the 8
    if (image->pages == 0)
        return ERROR_INVALID_DATA;
    const uint32_t code = image->paged->lastError != 0 ? image->paged->lastError : 8; // refused
    if (code != 0)
        return code;
    return Transfer(image, 1) == 1 ? 0u : image->error; // the 1s are counts
}

void Remember(Buffer* buffer) {
    buffer->lastError = 85; // refused
    SetLastError(5);        // refused
    SetLastError(0);
    if (GetLastError() == 2) // refused
        return;
    if (GetLastError() != 0)
        return;
}

HRESULT Navigate(Viewer* viewer) {
    if (viewer == nullptr)
        return E_POINTER;
    return 1; // refused: S_FALSE
}

// Not codes: sizes, message results, LZW codes, and a lambda's own answer.
int32_t TypeSize(int type) {
    return type == 5 ? 8 : 2;
}

LRESULT OnCreate(CREATESTRUCT* create) {
    const uint32_t code = Build(create);
    if (code != 0)
        return -1;
    return 0;
}

int32_t NextLzwCode(State* state) {
    const int32_t code = state->bits & ((1 << state->width) - 1);
    if (code > 4095)
        return -1;
    return code;
}

uint32_t Count(List* list) {
    auto big = [](Item* item) { return item->size > 4096 ? 1 : 0; };
    uint32_t error = Walk(list, big);
    return error;
}
