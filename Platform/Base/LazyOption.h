#pragma once

#include <optional>
#include <utility>

namespace platform {

// A setting that takes its built-in default at its first read and keeps it. Reading it (call it:
// `option()`) makes and stores the default when nothing is stored yet; assigning stores the value
// and never makes the default. The reference a read returns allows an in-place change, which so
// completes the read first. A plain value: a copy carries what is stored at that moment, so a copy
// taken before the first read makes its own default. No locking: the owner's queue only.
template <class T>
class LazyOption {
  public:
    using MakeDefault = T (*)();
    explicit LazyOption(MakeDefault makeDefault) : makeDefault_(makeDefault) {}

    T& operator()() {
        if (!value_) value_ = makeDefault_();
        return *value_;
    }
    LazyOption& operator=(T value) {
        value_ = std::move(value);
        return *this;
    }
    // True once the option was read or written.
    bool hasValue() const { return value_.has_value(); }

  private:
    std::optional<T> value_;
    MakeDefault makeDefault_;
};

}  // namespace platform
