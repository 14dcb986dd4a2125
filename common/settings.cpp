#include "common/settings.h"

namespace kavrel {

DoorSettings Settings;

}  // namespace kavrel
