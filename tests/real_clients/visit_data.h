#ifndef KAVREL_TESTS_REAL_CLIENTS_VISIT_DATA_H_
#define KAVREL_TESTS_REAL_CLIENTS_VISIT_DATA_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/real_clients/programs.h"

namespace kavrel::testing {

inline constexpr char kCarrierLost[] = "\nCarrier Lost - Forced Exit!\n\n";
inline constexpr char kCallerName[] = "John Doe";

// Lays out a board's data in `dir`: a menu of a short poll ("1", POLL, two
// questions) and a long one ("2", LONG, ten questions of two choices),
// and the caller's record.
void WriteVisitData(const std::string& dir, unsigned rate, bool ansi,
                    unsigned screen_length);

// The lines that the preview of LONG shows for question `number`.
std::string LongQuestionLines(int number, std::string_view line_end);

// The menu's rows as a caller with colours sees them from the top of the
// screen, and whether `row` shows a hot key in bright yellow followed by
// cyan text.
std::vector<std::string> MenuRows();
bool ShowsHotKey(const std::vector<Cell>& row);

// Every file in `dir` with its contents.
std::map<std::string, std::string> DirectoryFiles(const std::string& dir);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_REAL_CLIENTS_VISIT_DATA_H_
