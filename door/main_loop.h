#ifndef KAVREL_DOOR_MAIN_LOOP_H_
#define KAVREL_DOOR_MAIN_LOOP_H_

namespace kavrel {

// The program: start-up, then the sysop's report or a caller's visit.
// Returns the exit code.
int RunDoor(int argc, const char* const* argv);

// Sets `NoCarrier` from the driver and `LocalMode`: a caller at 9600 with
// no carrier is the sysop at the local keyboard.
void DetectLocalMode();

// The D command: every question of the loaded questionnaire.
void PreviewQuestions();

}  // namespace kavrel

#endif  // KAVREL_DOOR_MAIN_LOOP_H_
