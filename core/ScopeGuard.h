// The release of what a function holds on every path out of it: a guard that runs a cleanup
// when its scope ends, and the deleter that hands malloc'd blocks back to free.
#pragma once

#include <cstdlib>
#include <memory>
#include <utility>

// Runs release when the scope ends, so that every early `return ERR_...` frees what the
// function set up: `ScopeGuard guard([&] { FreeCodec(&codec); });`.
template <typename Release> class ScopeGuard {
public:
    explicit ScopeGuard(Release release) : m_release(std::move(release)) {}
    ~ScopeGuard() { m_release(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Release m_release;
};

// std::unique_ptr<T, FreeDeleter> owns a block from malloc, calloc or realloc.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
