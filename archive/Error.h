#pragma once

#include <stdexcept>
#include <string>

namespace sfx {

// The one error type of the core. Its message names the file (and the entry, where there is one)
// and is shown to the user as it stands.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace sfx
