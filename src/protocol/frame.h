#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orva {

// Leaves new elements uninitialised when a vector grows, so room claimed for a large payload is
// written once, by whoever fills it, instead of being zeroed first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// One whole frame as it goes on the wire: a u32 little-endian body length, the type byte and the
// body. Only ByteWriter makes them.
using Frame = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace orva
