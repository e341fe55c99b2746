// What a helper file may define outside its own namespace: what its header declares.
#pragma once

namespace sharedhelper {
int Shared();
struct Holder {
    int Get() const;
};
} // namespace sharedhelper

int GlobalShared();
