// Storage for process-wide objects that outlive every destructor.
#pragma once

namespace kavrel {

// Holds a constant-initialized object that is never destroyed: what it
// holds stays reachable until the process ends.
template <class T>
union never_destroyed {
  constexpr never_destroyed() : value() {}
  ~never_destroyed() {}
  T value;
};

}  // namespace kavrel
