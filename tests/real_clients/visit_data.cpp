/*
 * Supplies the data folder for a visit and the screen texts expected from it. WriteVisitData lays
 * down a menu, two questionnaires and the caller's record, while the other functions build the
 * expected rows or inspect a result. Questions and titles are written out on both sides, so a
 * change to one needs the same change in the other.
 */
#include "tests/real_clients/visit_data.h"

#include <filesystem>

#include "tests/fixtures.h"

namespace kavrel::testing {
namespace {

constexpr int kLongQuestions = 10;

const char kPollQnr[] =
    "* How old are you?\r\n"
    "+2, Under 30\r\n"
    "+2, 30 or over\r\n"
    "\r\n"
    "* Do you call every day?\r\n"
    "+0,Yes\r\n"
    "+0,No\r\n"
    "\r\n";

std::string LongQnr() {
  std::string qnr;
  for (int q = 1; q <= kLongQuestions; ++q) {
    // Both answers lead to the next question, so the path is the same whatever is chosen: question
    // 3 gets "+4", and question 10 gets "+0", which ends the poll.
    std::string next = std::to_string(q < kLongQuestions ? q + 1 : 0);
    qnr += "* Long question " + std::to_string(q) + "?\r\n+" + next +
           ",Yes\r\n+" + next + ",No\r\n\r\n";
  }
  return qnr;
}

}  // namespace

void WriteVisitData(const std::string& dir, unsigned rate, bool ansi,
                    unsigned screen_length) {
  // Each entry is a title line followed by the base name of its .QNR file.
  WriteFile(dir + "/kavrel.mnu",
            "*1-First poll\r\nPOLL\r\n*2-Long poll\r\nLONG\r\n");
  WriteFile(dir + "/POLL.QNR", kPollQnr);
  WriteFile(dir + "/LONG.QNR", LongQnr());
  WriteFile(dir + "/lastuser.bbs",
            UserRecordBytes(kCallerName, rate, ansi, screen_length));
}

std::string LongQuestionLines(int number, std::string_view line_end) {
  std::string end(line_end);
  // The extra space keeps one-digit numbers in line with 10. Each question makes seven lines, so
  // three of them fill the 21 lines of a 24-row page.
  std::string heading = number < 10 ? "Question  " : "Question ";
  return end + heading + std::to_string(number) + end + "* Long question " +
         std::to_string(number) + "?" + end + end + "A)Yes" + end + "B)No" +
         end + end;
}

std::vector<std::string> MenuRows() {
  return {
      "Kavrel v1.30b - Online Voting System for OPUS, (C) 2026 Kavrel Team.",
      "",
      "-= Questionnaire Menu =-",
      "",
      "1)First poll",
      "2)Long poll",
      "Q)uit this voting system",
      "",
      "Select:"};
}

// The first cell must be bold 33 on 40 and the rest plain 36 on 40. A default background, 49, does
// not pass, nor does a row with nothing after its key.
bool ShowsHotKey(const std::vector<Cell>& row) {
  if (row.size() < 2) return false;
  const Cell& key = row[0];
  if (!key.bold || key.foreground != 33 || key.background != 40) return false;
  for (std::size_t i = 1; i < row.size(); ++i) {
    const Cell& text = row[i];
    if (text.bold || text.foreground != 36 || text.background != 40) {
      return false;
    }
  }
  return true;
}

// Keyed by name, so two snapshots compare equal whatever order the directory is read in, and an
// added, removed or altered file makes them differ.
std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

}  // namespace kavrel::testing
