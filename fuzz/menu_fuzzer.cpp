// The menu loader on any file: at most 20 entries, each within its
// field's capacity and with the hot key's ")" in place.
#include <cstddef>
#include <cstdint>

#include "door/menu.h"
#include "door/settings.h"
#include "fuzz/fuzz_file.h"

using kavrel::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kavrel::fuzz::FuzzFile(data, size);
  kavrel::DoorSettings settings;
  settings.DataPath = kavrel::fuzz::FuzzFileFolder();
  settings.MenuFileName = kavrel::fuzz::FuzzFileLeaf();
  kavrel::SetSettings(settings);
  kavrel::LoadMenu();
  Check(kavrel::MenuCount <= kavrel::kMaxMenuEntries);
  for (int i = 0; i < kavrel::MenuCount; ++i) {
    const kavrel::MenuEntry& entry = kavrel::Menu[i];
    Check(entry.Title.size() <= 79 && entry.Prefix.size() <= 8);
    if (entry.Title.size() >= 2) Check(entry.Title[1] == ')');
    if (!entry.Title.empty()) {
      Check(entry.Title[0] < 'a' || entry.Title[0] > 'z');
    }
  }
  return 0;
}
