#include "base/error.h"

#include <cstring>

namespace kavrel {

std::string FaultText(std::string_view operation, std::string_view name,
                      int error) {
  return "can't " + std::string(operation) + " '" + std::string(name) +
         "': " + std::strerror(error);
}

int ExitCodeFor(int error) { return error > 0 && error < 256 ? error : 1; }

}  // namespace kavrel
