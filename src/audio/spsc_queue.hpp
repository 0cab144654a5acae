// A fixed-capacity lock-free queue between exactly one producer thread and one consumer thread, the
// game thread and the audio thread handing playbacks to each other. Neither side ever waits.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tessarix {

template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two, so the indices may wrap");

public:
    // Producer side. The release store publishes the slot's contents together with the new tail.
    [[nodiscard]] bool try_push(const T& value) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Producer side: whether a push would succeed now. It stays true until this producer pushes.
    [[nodiscard]] bool has_room() const noexcept {
        return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) < Capacity;
    }

    // Consumer side. The release store hands the slot back to the producer only after it was read.
    [[nodiscard]] bool try_pop(T& value) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    // Each index on its own cache line, so the two threads do not keep stealing one line from each other.
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the consumer only
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the producer only
    alignas(64) std::array<T, Capacity> slots_{};
};

}  // namespace tessarix
