/*
 * Keeps a process-wide table of names, each with a reference count, under one lock. An atom is its
 * slot's index plus 0xC000. Adding a name that is already held, compared without regard to case,
 * returns the same atom and counts one more reference; deleting takes one off, and a slot at zero
 * is free for a later name.
 */
#include "platform/win32/WinAtom.h"

#include "platform/win32/WinError.h"

#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr ATOM kFirstAtom = 0xC000;
// 16384 slots, so the last atom is 0xFFFF and the sum fits in 16 bits.
constexpr size_t kSlots = 0x10000 - kFirstAtom;

struct Entry {
    std::string name;
    unsigned references = 0;
};

// Any thread may add, read and delete atoms.
std::mutex g_lock;
std::vector<Entry> g_entries;

} // namespace

ATOM GlobalAddAtom(LPCSTR name) {
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length == 0 || length > static_cast<size_t>(ATOM_NAME_LIMIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // The table's size stands for "no free slot yet". The scan goes on past a free slot, as the
    // name may sit further along: with slot 0 free and "abc" in slot 1, adding "ABC" gives 0xC001.
    size_t freeSlot = g_entries.size();
    for (size_t i = 0; i < g_entries.size(); ++i) {
        Entry& entry = g_entries[i];
        if (entry.references == 0) {
            if (freeSlot == g_entries.size())
                freeSlot = i;
        } else if (::strcasecmp(entry.name.c_str(), name) == 0) {
            ++entry.references;
            return static_cast<ATOM>(kFirstAtom + i);
        }
    }
    if (freeSlot == g_entries.size()) {
        if (g_entries.size() >= kSlots) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        g_entries.emplace_back();
    }
    g_entries[freeSlot] = Entry{name, 1};
    return static_cast<ATOM>(kFirstAtom + freeSlot);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    std::lock_guard<std::mutex> guard(g_lock);
    const size_t slot = static_cast<size_t>(atom) - kFirstAtom;
    if (atom < kFirstAtom || slot >= g_entries.size() || g_entries[slot].references == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    // The entry stays in place, since erasing it would shift later slots and change their atoms.
    if (--g_entries[slot].references == 0)
        g_entries[slot].name.clear();
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
    std::lock_guard<std::mutex> guard(g_lock);
    const size_t slot = static_cast<size_t>(atom) - kFirstAtom;
    if (atom < kFirstAtom || slot >= g_entries.size() || g_entries[slot].references == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string& name = g_entries[slot].name;
    // A cut name would be another path: too small a buffer gets nothing.
    if (buffer == nullptr || size <= 0 || name.size() >= static_cast<size_t>(size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies the terminator too, but the returned length leaves it out: a 5-byte name needs a
    // buffer of 6 and returns 5.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<UINT>(name.size());
}
