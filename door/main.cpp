/*
 * Sets the out-of-memory handler and the sysop channel before the door runs.
 */
#include <new>

#include "door/main_loop.h"
#include "platform/process.h"
#include "platform/sysop.h"

int main(int argc, char** argv) {
  std::set_new_handler(kavrel::platform::OutOfMemory);
  kavrel::platform::ChooseSysopChannel();
  return kavrel::RunDoor(argc, argv);
}
