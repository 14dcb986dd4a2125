#ifndef KAVREL_TERMINAL_REPORT_FILE_H_
#define KAVREL_TERMINAL_REPORT_FILE_H_

#include <cstdint>
#include <string_view>

namespace kavrel {

// The report file of write mode: the third output device of SendLine,
// beside the line and the local screen.

// Creates (or empties) the report file; a failure ends the program with a
// message naming the file.
void CreateReportFile(std::string_view name);

// Takes room for a report of about `size` bytes ahead, before the first
// text; what the report does not fill is given back when it is closed.
void ReserveReportRoom(std::uint64_t size);

// A text, and what follows it when given (a line end), into the report
// file.
void ReportPut(std::string_view text, std::string_view more = {});

// Writes out what the report file's buffer holds, if it is open.
void FlushReportFile();

// Writes out the rest and closes the report file.
void CloseReportFile();

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_REPORT_FILE_H_
