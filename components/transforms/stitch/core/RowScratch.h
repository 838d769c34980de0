#pragma once
// Scratch tables for the rows of one operation shared out to threads (ForEachRow): a row takes a
// free slot without a lock and gives it back when it ends; a slot's tables are made by the first
// row that takes it and kept to the end of the operation, so rows take no heap block (under Wine
// the heap's lock, taken by every thread at once, makes the threads wait on each other). No more
// rows run at once than threads; a row that finds every slot taken has tables of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace kuvo {

template <class T>
class RowScratch {
public:
    // The tables of one row, until the row ends.
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept
            : owner_(other.owner_), slot_(other.slot_), tables_(other.tables_), own_(std::move(other.own_)) {
            other.slot_ = -1;
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (slot_ >= 0) owner_->free_.fetch_or(uint32_t(1) << slot_, std::memory_order_release);
        }
        T& operator*() const { return *tables_; }
        T* operator->() const { return tables_; }

    private:
        friend class RowScratch;
        Lease(RowScratch* owner, int slot, T* tables) : owner_(owner), slot_(slot), tables_(tables) {}
        explicit Lease(std::unique_ptr<T> own)
            : owner_(nullptr), slot_(-1), tables_(own.get()), own_(std::move(own)) {}
        RowScratch* owner_;
        int slot_;
        T* tables_;
        std::unique_ptr<T> own_;  // every slot taken
    };

    // Throws std::bad_alloc when the tables cannot be had.
    Lease Take() {
        uint32_t open = free_.load(std::memory_order_acquire);
        while (open && !free_.compare_exchange_weak(open, open & (open - 1), std::memory_order_acquire)) {
        }
        if (!open) return Lease(std::make_unique<T>());
        const int slot = __builtin_ctz(open);
        if (!slots_[slot]) {
            try {
                slots_[slot] = std::make_unique<T>();
            } catch (...) {
                free_.fetch_or(uint32_t(1) << slot, std::memory_order_release);
                throw;
            }
        }
        return Lease(this, slot, slots_[slot].get());
    }

private:
    static constexpr int kSlots = 32;
    std::unique_ptr<T> slots_[kSlots];
    std::atomic<uint32_t> free_{~uint32_t(0)};
};

}  // namespace kuvo
