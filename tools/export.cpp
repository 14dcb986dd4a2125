/*
 * Writes a questionnaire's answers as CSV, either as counts per choice or as one row per stored
 * response record. RunExport loads the questionnaire, since both tables follow its questions, and
 * then lets CountsCsv or ResponsesCsv fill one string. CountsCsv loads the counters that StatsCsv
 * reads back through ResultCount, while ResponsesCsv decodes the record bytes itself. Output
 * starts after the table is complete, so an error leaves no half table behind.
 */
#include "tools/export.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/cp437.h"
#include "platform/sysop.h"
#include "questionnaire/model.h"
#include "questionnaire/results.h"
#include "records/journal.h"
#include "records/response.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_totals.h"
#include "tools/poll.h"

namespace kavrel::tool {

namespace {

const platform::OptionSpec kExportOptions[] = {
    kDataOption,
    {"responses", 0, nullptr,
     "one row per stored response record instead, one\ncolumn per question "
     "holding the letter chosen there,\nor nothing"},
    kNetworkOption,
};

// Ends the heading row and the last row too, not just the rows between.
constexpr char kRowEnd[] = "\r\n";

// The parsed command line. data_path is put straight before prefix to form file names, so it has
// to hold its own separator.
struct ExportCommand {
  std::string data_path;
  std::string prefix;
  bool responses = false;
  std::string network;  // "" for the board's own counts
};

bool ParseExport(const platform::ParsedLine& line, ExportCommand* command,
                 Error* err) {
  for (const platform::GivenOption& option : line.Options) {
    // Whatever is neither -D nor --network is taken as --responses. A new option needs its own
    // branch before the last one.
    if (option.Definition->Short == 'D') {
      command->data_path = FolderPrefix(option.Value);
    } else if (std::string_view(option.Definition->Long) ==
               kNetworkOption.Long) {
      command->network = option.Value;
    } else {
      command->responses = true;
    }
  }
  if (command->responses && !command->network.empty()) {
    return Failed(
        err,
        {0, "--responses lists this board's records; --network gives counts"});
  }
  return OnePrefix(line, &command->prefix, err);
}

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote,
// a CR or an LF, with its quotes doubled.
std::string CsvField(std::string_view text) {
  // A text without these four characters is passed through as it is. Otherwise a "b", c becomes "a
  // ""b"", c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// Converts first and quotes second, so that the check for special characters sees the bytes that
// will be written.
std::string Utf8Field(std::string_view cp437) {
  return CsvField(Cp437ToUtf8(cp437));
}

// A number, or an empty field for one the files cannot tell.
std::string Known(long number) {
  // Zero is a known count and is written as 0; a negative number stands for unknown.
  return number < 0 ? std::string() : std::to_string(number);
}

std::string StatsCsv(const PollReach& reach) {
  std::string csv = "question,choice,text,count,percent,reached,answerings";
  csv += kRowEnd;
  // Questions are numbered from 1, but reach.questions is indexed from 0.
  for (int q = 1; q <= QuestionCount; ++q) {
    const Question& question = QuestionAt(q);
    const QuestionReach& met = reach.questions[q - 1];
    // Shared by the rows of one question, with the row end included. For 12 callers reached and an
    // unknown number of answerings it is ",12," and the line end.
    std::string tail =
        "," + Known(met.reached) + "," + Known(reach.answerings) + kRowEnd;
    for (int c = 0; c < question.ChoiceCount; ++c) {
      // The percentage is taken of the answers to this question, not of the callers who reached
      // it.
      long count = ResultCount(q, c);
      csv += std::to_string(q) + "," +
             std::string(1, ChoiceLetter(question.Choices[c])) + "," +
             Utf8Field(ChoiceWords(question.Choices[c])) + "," +
             std::to_string(count) + "," + ShareNumber(count, met.answers) +
             tail;
    }
  }
  return csv;
}

// The counts, with the callers who reached each question as the response
// records and the exclusion list tell, where they are.
bool CountsCsv(const ExportCommand& command, std::string* csv, Error* err) {
  const std::string base = command.data_path + command.prefix;
  DataBytes data;
  if (!ReadDataFiles(base, true, &data, err)) return false;
  // Must come before StatsCsv, whose ResultCount calls depend on the loaded counters.
  LoadCounters(data);
  PollReach reach = ReachOfFiles(data);
  std::vector<std::string> boards;
  // Network results come after the board's own files, because LoadNetworkResults is handed the
  // reach worked out from them. The list of boards is not used here, as the table has no column
  // for it.
  if (!command.network.empty() &&
      !LoadNetworkResults(command.network, command.data_path, command.prefix,
                          &reach, &boards, err)) {
    return false;
  }
  *csv = StatsCsv(reach);
  return true;
}

// Appends to *csv, which has to be empty at the start for the heading to be its first row.
bool ResponsesCsv(const std::string& base, std::string* csv, Error* err) {
  const std::string name = DataFileName(base, kResponseFile);
  DataBytes data;
  if (!ReadDataFiles(base, true, &data, err)) return false;
  // Without a stats file nobody has answered yet, and no record is
  // missing; with one, the records are.
  if (!data.present[kResponseFile] && data.present[kStatsFile]) {
    // With neither file there, the function goes on and yields the heading row alone.
    return Failed(err, "open response file", name, ENOENT);
  }
  const std::string& bytes = data.bytes[kResponseFile];
  for (int q = 1; q <= QuestionCount; ++q) {
    *csv += (q > 1 ? ",Q" : "Q") + std::to_string(q);
  }
  *csv += kRowEnd;
  // The division rounds down, so a partial record at the end is not read as a row.
  std::size_t records = bytes.size() / kResponseRecordSize;
  for (std::size_t r = 0; r < records; ++r) {
    for (int q = 1; q <= QuestionCount; ++q) {
      // Each question has one byte in the record: 0 for no answer, 1 for A, 3 for C. The cast to
      // an unsigned type matters where char is signed: a byte above 127 would turn negative and
      // slip under the check that follows.
      auto choice = static_cast<std::uint8_t>(
          bytes[r * kResponseRecordSize + static_cast<std::size_t>(q) - 1]);
      if (choice > kMaxChoices) {
        return Failed(
            err, {0, name + ": record " + std::to_string(r + 1) + " holds " +
                         std::to_string(choice) + " for question " +
                         std::to_string(q) + ", which is no choice"});
      }
      // The comma does not depend on an answer, which keeps the columns in place: bytes 1, 0, 2
      // give "A,,B".
      if (q > 1) *csv += ",";
      if (choice != 0) *csv += static_cast<char>('A' + choice - 1);
    }
    *csv += kRowEnd;
  }
  // A partial record costs a warning but not the export. The message goes to the sysop's channel,
  // so it does not mix with the CSV.
  if (bytes.size() % kResponseRecordSize != 0) {
    platform::FaultLine("export: warning: '" + name +
                        "' ends in a part of a record, " +
                        std::to_string(bytes.size() % kResponseRecordSize) +
                        " bytes, which is left out");
  }
  return true;
}

}  // namespace

const CommandSpec kExportCommand = {
    "export", "PREFIX",
    "Writes a questionnaire's answers as CSV (RFC 4180, UTF-8) on standard\n"
    "output: one row per question and choice with the question number, the\n"
    "choice letter, the choice text, the count, the percentage of that\n"
    "question's answers, the callers who reached the question and the\n"
    "callers who answered the questionnaire (empty where the files cannot\n"
    "tell: a question on a loop, without response records).\n",
    kExportOptions};

int RunExport(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kExportCommand, args, &line, &exit_code)) return exit_code;
  ExportCommand command;
  Error err;
  if (!ParseExport(line, &command, &err)) {
    return CommandUsageFail(kExportCommand, err.message);
  }
  std::string base = command.data_path + command.prefix;
  std::string csv;
  // The questionnaire comes first because the tables need its question count and choices. If it
  // fails to load, the second half of the condition is not run.
  if (!LoadQuestionnaireFile(base + ".QNR", nullptr, &err) ||
      !(command.responses ? ResponsesCsv(base, &csv, &err)
                          : CountsCsv(command, &csv, &err))) {
    return Fail("export: " + err.message);
  }
  // The whole table is made before any of it is written.
  return WriteOutput("", csv, "export");
}

}  // namespace kavrel::tool
