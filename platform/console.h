#ifndef KAVREL_PLATFORM_CONSOLE_H_
#define KAVREL_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string_view>

namespace kavrel::platform {

// Door mode: the local console is the controlling terminal when it is not
// the caller's line, or when the line was dead at start-up (a local visit).
void ConsoleOpenDoor();

// Report modes: the console is standard output, its keyboard standard input.
void ConsoleOpenReport();

// Puts one byte of code page 437 on the local screen, as UTF-8 when the
// locale's character set is UTF-8 (buffered; written out before every key
// wait and at the end of the program).
void ConsoleWrite(std::uint8_t byte);
void ConsoleWriteText(std::string_view text);
void ConsoleFlush();

// The next local key, left waiting, or -1. At the end of standard input in
// the report modes every key is Enter.
int ConsoleKeyPeek();

// Takes the key that ConsoleKeyPeek shows, if any.
void ConsoleDropKey();

// The descriptor to wait on for local keys, or -1 when there is none.
int ConsoleInputFd();

// What a wait on ConsoleInputFd found: `ready` when it woke for the
// keyboard, so that the next look reads at once, or asks nothing.
void ConsoleNoteWait(bool ready);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_CONSOLE_H_
