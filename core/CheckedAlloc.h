// Memory for the work of one call, asked for in a form that answers "no memory" instead of
// throwing: the call then returns ERROR_NOT_ENOUGH_MEMORY (8) before it has touched its outputs.
// Library code returns codes to C-style callers, so no std::bad_alloc may leave it; the buffers
// of an operation are taken here once per call, never per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// count elements of size bytes each, zero-filled; null when either is negative, the product
// overflows or does not fit an allocation, or memory runs out. A count of 0 gives a valid block
// of no usable bytes. Large blocks come from the image memory arena (core/ImageMemory.h); every
// block is freed with CheckedFree.
void* CheckedAllocate(int64_t count, int64_t size);
void CheckedFree(void* block);

// Test hook: on the calling thread, after `successes` more CheckedAllocate calls have succeeded
// the following ones fail as if memory had run out, until the hook is turned off with a negative
// count (its state at the start of every thread).
void FailCheckedAllocationsAfter(int32_t successes);

// A buffer of plain elements owned by one call. Allocate answers false (and leaves the buffer
// empty) where a std::vector would throw.
template <typename T> class CheckedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the buffer holds plain elements: they are zero-filled and freed unconstructed");

public:
    CheckedBuffer() = default;
    CheckedBuffer(const CheckedBuffer&) = delete;
    CheckedBuffer& operator=(const CheckedBuffer&) = delete;
    CheckedBuffer(CheckedBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    CheckedBuffer& operator=(CheckedBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ~CheckedBuffer() { CheckedFree(m_data); }

    // count elements, all bits zero; the previous contents are released first.
    [[nodiscard]] bool Allocate(int64_t count) {
        Release();
        m_data = static_cast<T*>(CheckedAllocate(count, int64_t{sizeof(T)}));
        if (m_data == nullptr)
            return false;
        m_size = static_cast<size_t>(count);
        return true;
    }
    // count elements, each a copy of value.
    [[nodiscard]] bool Allocate(int64_t count, const T& value) {
        if (!Allocate(count))
            return false;
        for (size_t i = 0; i < m_size; ++i)
            m_data[i] = value;
        return true;
    }
    void Release() {
        CheckedFree(m_data);
        m_data = nullptr;
        m_size = 0;
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    T* m_data = nullptr;
    size_t m_size = 0;
};

// Runs work (which returns a code) and answers code instead where a standard container inside
// it ran out of memory: the boundary of a function whose small strings and lists come from the
// standard library.
template <typename Work> uint32_t CatchNoMemory(uint32_t code, Work&& work) {
    try {
        return static_cast<uint32_t>(work());
    } catch (const std::bad_alloc&) {
        return code;
    }
}
