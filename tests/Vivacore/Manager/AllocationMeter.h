#pragma once

#include <cstddef>

namespace vivacore::test {

// The peak of bytes held through operator new by all threads while one meter lives, above what was
// held when it began. One meter at a time.
class AllocationMeter {
  public:
    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    long long peak() const;
};

}  // namespace vivacore::test
