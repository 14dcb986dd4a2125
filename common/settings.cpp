/*
 * Keeps the settings private; the rest reads them through a const reference.
 */
#include "common/settings.h"

namespace kavrel {
namespace {

DoorSettings settings;

}  // namespace

const DoorSettings& Settings = settings;

void SetSettings(const DoorSettings& run) { settings = run; }

}  // namespace kavrel
