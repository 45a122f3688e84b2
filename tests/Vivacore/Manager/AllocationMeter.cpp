// Replaces the global operator new and delete of this test program to count the bytes they hold.
#include "tests/Vivacore/Manager/AllocationMeter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, at an offset that keeps the default alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<long long> held{0};
std::atomic<long long> peakHeld{0};
std::atomic<bool> metering{false};

void* allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const long long now = held.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    if (metering.load(std::memory_order_relaxed)) {
        long long seen = peakHeld.load();
        while (now > seen && !peakHeld.compare_exchange_weak(seen, now)) {
        }
    }
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    held.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(block)));
    std::free(block);
}

long long baseline = 0;

}  // namespace

// Every plain and nothrow form: a sanitizer runtime supplies each one it is not given here.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace vivacore::test {

AllocationMeter::AllocationMeter() {
    baseline = held.load();
    peakHeld = baseline;
    metering = true;
}

AllocationMeter::~AllocationMeter() { metering = false; }

long long AllocationMeter::peak() const { return peakHeld.load() - baseline; }

}  // namespace vivacore::test
