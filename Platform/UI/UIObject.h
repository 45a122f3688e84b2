#pragma once

#include "Platform/Export.h"

namespace platform {

// The common base of what an interface file creates and connects (views, layout constraints), so an
// outlet can hold any of them and be checked for its type.
class PLATFORM_EXPORT UIObject {
  public:
    virtual ~UIObject() = default;
};

// Tag of the constructors the interface loader calls: the object is being built from an interface file
// (its properties follow, then `awakeFromNib`).
struct FromInterface {};

}  // namespace platform
