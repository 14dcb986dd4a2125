/*
 * Runs the door's own loaders over questionnaire and menu files and compares what they kept with
 * the raw text, to warn of lines the door would take differently from what was meant. RunCheck
 * works through a queue of names, and a menu puts the questionnaires it could open at the front of
 * it. A fresh Report passes through the checks of one file, and PrintReport then sorts and prints
 * it. The loaded questions, menu entries and counters are shared state outside the Report, so a
 * file's checks must finish before the next file is loaded.
 */
#include "tools/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <limits>
#include <set>

#include "base/ascii.h"
#include "base/error.h"
#include "door/menu.h"
#include "platform/files.h"
#include "questionnaire/model.h"
#include "records/journal.h"
#include "records/log.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/poll.h"

namespace kavrel::tool {

namespace {

// RunCheck takes the value of whatever option it is given as the data folder. A second entry in
// this table would need a test there of which option was given.
const platform::OptionSpec kCheckOptions[] = {
    {"data", 'D', "PATH",
     "the data folder of the questionnaires that menus\nname (default: "
     "each menu's own folder)"},
};

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kPrefixLength = 8;
// A caller's screen of 24 lines holds the menu's four heading lines, its
// entries, the Q)uit line, the empty line after it and the prompt.
constexpr int kScreenLines = 24;
constexpr int kMenuLinesBesideEntries = 7;
// 24 - 7 = 17 entries fit. CheckMenu also uses this number as an index, where 17 is the 18th
// entry, the first one too many.
constexpr int kEntriesOnAScreen = kScreenLines - kMenuLinesBesideEntries;

enum class Severity { kWarning, kError };

struct Diagnostic {
  int line;  // 0 for the file as a whole
  Severity severity;
  std::string message;
};

// Findings are kept in the order in which the checks make them, which need not be line order;
// PrintReport sorts them.
struct Report {
  std::vector<Diagnostic> diagnostics;
  void Error(int line, std::string message) {
    diagnostics.push_back({line, Severity::kError, std::move(message)});
  }
  void Warning(int line, std::string message) {
    diagnostics.push_back({line, Severity::kWarning, std::move(message)});
  }
};

std::string Number(int n) { return std::to_string(n); }

// The file's lines in full, split as the door's text reader splits them.
std::vector<std::string> FullLines(const std::string& name) {
  // A file that can't be opened gives an empty vector, the same as an empty file, so users of the
  // result test their index against its size.
  std::vector<std::string> lines;
  platform::TextReader reader;
  Error err;
  if (!platform::OpenText(name, &reader, &err)) return lines;
  while (!platform::TextAtEnd(&reader)) {
    // Reading without a limit is what lets the checks see that a line goes past the 80 characters
    // the door takes.
    lines.push_back(platform::TextReadLine(
        &reader, std::numeric_limits<std::size_t>::max()));
  }
  platform::CloseText(&reader);
  return lines;
}

// The full length of line `line` (from 1), 0 past the end.
std::size_t LineLength(const std::vector<std::string>& full, int line) {
  std::size_t index = static_cast<std::size_t>(line) - 1;
  return index < full.size() ? full[index].size() : 0;
}

// A true result also promises at least four characters. The questionnaire checks rely on that when
// they cut the last four off to get the base name.
bool EndsWithQnr(const std::string& name) {
  if (name.size() < 4) return false;
  return UpperAsciiText(name.substr(name.size() - 4)) == ".QNR";
}

// A choice line as the door reads it: the next-question number is the
// one to three digits directly in front of the first comma.
void CheckChoiceLine(const std::string& full, int line, Report* report) {
  // Only what the door reads counts: a comma in column 81 or later is reported as no comma at all.
  // The search starts at index 1, so there is a character before any comma found and seen[comma -
  // 1] is valid.
  std::string seen = full.substr(0, kLineLength);
  std::size_t comma = seen.find(',', 1);
  if (comma == std::string::npos) {
    report->Error(line,
                  "choice line without a comma; the choice gets no text and "
                  "ends the questionnaire");
  } else if (!IsDecimalDigit(seen[comma - 1])) {
    report->Error(line,
                  "no next-question number directly before the first comma; "
                  "the door reads 0 and ends the questionnaire after this "
                  "choice");
  } else if (comma >= 5 && IsDecimalDigit(seen[comma - 2]) &&
             IsDecimalDigit(seen[comma - 3]) &&
             IsDecimalDigit(seen[comma - 4])) {
    // The first character of the line is never counted as part of the number, so index 5 is the
    // earliest comma that can have four digits before it. In "x1234,Yes" the comma is at 5 and the
    // door reads 234; in "x123,Yes" it is at 4 and nothing is reported.
    report->Error(line,
                  "next-question number of more than three digits; the door "
                  "reads only the last three");
  }
}

// A control character in a text goes to the caller as it is, where it
// moves the cursor, clears the screen or starts an escape sequence; the
// results that kavrel-tool writes show it in its caret form instead.
void CheckControlChars(const std::string& full, int line, Report* report) {
  // Collects a space and the caret form for each different control character, so a line with ten
  // equal ones names it once.
  std::string shown;
  for (char c : std::string_view(full).substr(0, kLineLength)) {
    if (IsControlChar(c) && shown.find(CaretForm(c)) == std::string::npos) {
      shown += " " + CaretForm(c);
    }
  }
  if (shown.empty()) return;
  // One entry is a space and a two-character caret form, as in " ^G", so a length of 3 means a
  // single character and 6 means two. The wording of the message hangs on this.
  bool one = shown.size() == 3;
  report->Warning(
      line,
      std::string(one ? "control character" : "control characters") + shown +
          " in the text; the door sends " +
          (one ? "it to callers as it is" : "them to callers as they are") +
          ", and the bulletin, the web page and the CSV show " +
          (one ? "it as" : "them as") + shown);
}

// What the loader made of one questionnaire, question by question.
struct QuestionLines {
  // Stays 0 until CheckLines meets the first text line of the question; that is how it knows the
  // line is the first.
  int first_line = 0;             // the line that begins the question
  // Runs parallel to the question's Choices: CheckQuestions uses the same index for both, so a
  // choice the loader discarded must not keep its line here.
  std::vector<int> choice_lines;  // the lines of its choices
};

// Goes through the loader's record line by line.
void CheckLines(const LoadRecord& record, const std::vector<std::string>& full,
                QuestionLines* questions, Report* report) {
  // Uses and Questions run in parallel, with index i for line i + 1. A question number counts from
  // 1, and 0 means that no question has begun yet.
  std::size_t count = record.Uses.size();
  for (std::size_t i = 0; i < count; ++i) {
    int line = static_cast<int>(i) + 1;
    LineUse use = record.Uses[i];
    int q = record.Questions[i];
    // The conditional gives a temporary string, whose life the reference extends to the end of
    // this pass. A record longer than the text read back is therefore treated as ending in empty
    // lines.
    const std::string& text = i < full.size() ? full[i] : std::string();
    LineUse before = i > 0 ? record.Uses[i - 1] : LineUse::kIgnored;
    if ((use == LineUse::kText || use == LineUse::kChoice) &&
        text.size() > kLineLength) {
      report->Warning(line,
                      "line longer than 80 characters; the door reads only "
                      "the first 80");
    }
    if (use == LineUse::kText || use == LineUse::kChoice) {
      CheckControlChars(text, line, report);
    }
    switch (use) {
      case LineUse::kText:
        if (questions[q - 1].first_line == 0) {
          questions[q - 1].first_line = line;
        }
        break;
      case LineUse::kChoice:
        if (before != LineUse::kChoice) {
          if (!questions[q - 1].choice_lines.empty()) {
            report->Error(line,
                          "choice lines after the separator of question " +
                              Number(q) +
                              " replace its earlier choices; a "
                              "question's choices must follow one "
                              "another");
          }
          questions[q - 1].choice_lines.clear();
        }
        questions[q - 1].choice_lines.push_back(line);
        CheckChoiceLine(text, line, report);
        break;
      case LineUse::kSeparator:
        // A separator need not be an empty line, so a new question's '*' line can be used up as
        // one when it directly follows the choices.
        if (!text.empty() && text[0] == '*') {
          report->Error(line,
                        "question text taken as the separator of the choice "
                        "lines before it, and lost; put an empty line before "
                        "it");
        }
        break;
      case LineUse::kDropped:
        if (q == 0) {
          report->Error(line,
                        "choice line before the first question; the door "
                        "passes it over");
        } else if (before != LineUse::kDropped) {
          // Only the first line of a dropped run is reported, since the message speaks for the
          // rest of the block. Choices before the first question are reported line by line
          // instead.
          report->Error(line, "more than ten choices for question " +
                                  Number(q) +
                                  "; the door passes over this line and the "
                                  "rest of the block");
        }
        break;
      case LineUse::kUnread:
        report->Error(line,
                      "a 51st question begins here; the door loads at most 50 "
                      "questions and reads no further");
        break;
      case LineUse::kIgnored:
        break;
    }
  }
  // An empty file counts as ending in an ignored line and gets no warning here.
  LineUse last = count > 0 ? record.Uses[count - 1] : LineUse::kIgnored;
  if (last == LineUse::kText || last == LineUse::kChoice ||
      last == LineUse::kDropped) {
    report->Warning(static_cast<int>(count),
                    "the file ends without a separator line after the last "
                    "question");
  }
}

// A walk ends at a choice that leads to 0, and, as the door ends it, at a
// question that cannot be answered: one without choices or past the file.
bool EndsHere(int q) {
  const Question& question = QuestionAt(q);
  if (question.ChoiceCount == 0) return true;
  for (int c = 0; c < question.ChoiceCount; ++c) {
    int next = question.Choices[c].NextQuestion;
    // A target past the last question counts as an end, because the door stops there too.
    // CheckQuestions reports it as an error of its own, so it is not reported again as a loop.
    if (next <= 0 || next > QuestionCount) return true;
  }
  return false;
}

// Works backwards from the questions that end a walk themselves: a question can end when one of
// its choices leads to one that can. Passes repeat until one changes nothing; since entries only
// turn from false to true, that must happen. If 1 leads to 2, 2 to 3 and 3 to 0, then 3 is marked
// at the start, 2 in the first pass, 1 in the second, and the third finds no change. Entry 0 is
// unused, so that questions can be indexed by number.
std::vector<bool> CanEnd() {
  std::vector<bool> can_end(QuestionCount + 1, false);
  for (int q = 1; q <= QuestionCount; ++q) can_end[q] = EndsHere(q);
  for (bool changed = true; changed;) {
    changed = false;
    for (int q = 1; q <= QuestionCount; ++q) {
      const Question& question = QuestionAt(q);
      for (int c = 0; c < question.ChoiceCount && !can_end[q]; ++c) {
        int next = question.Choices[c].NextQuestion;
        if (next >= 1 && next <= QuestionCount && can_end[next]) {
          can_end[q] = true;
          changed = true;
        }
      }
    }
  }
  return can_end;
}

// Questions count from 1 but choices from 0: ChoiceName(3, 1) is "choice B of question 3".
std::string ChoiceName(int q, int c) {
  return "choice " + std::string(1, static_cast<char>('A' + c)) +
         " of question " + Number(q);
}

// Needs at least one loaded question, and the line numbers that CheckLines has gathered in
// `questions`.
void CheckQuestions(const QuestionLines* questions, Report* report) {
  for (int q = 1; q <= QuestionCount; ++q) {
    const Question& question = QuestionAt(q);
    int line = questions[q - 1].first_line;
    if (question.ChoiceCount == 0) {
      report->Error(line, "question " + Number(q) + " has no choices");
    }
    for (int c = 0; c < question.ChoiceCount; ++c) {
      int next = question.Choices[c].NextQuestion;
      if (next > QuestionCount) {
        // The finding goes to the line of the choice itself, not to the start of its question;
        // this lookup is why choice_lines must match the loaded choices one for one.
        report->Error(questions[q - 1].choice_lines[c],
                      ChoiceName(q, c) + " leads to question " + Number(next) +
                          ", which the file does not hold (it " + "has " +
                          Number(QuestionCount) + ")");
      }
    }
  }
  std::vector<bool> reached = ReachedFrom(1);
  std::vector<bool> can_end = CanEnd();
  for (int q = 1; q <= QuestionCount; ++q) {
    int line = questions[q - 1].first_line;
    // A question that is not reached gets the warning alone, even if it lies on a loop, because no
    // caller coming from question 1 can be caught there. If 4 and 5 lead only to each other, both
    // are errors when reached and both are mere warnings when not.
    if (!reached[q]) {
      report->Warning(
          line, "question " + Number(q) + " is not reached from question 1");
    } else if (!can_end[q]) {
      report->Error(line, "no walk from question " + Number(q) +
                              " can end: its choices lead only round a loop");
    }
  }
}

// Counters of questions and choices that the questionnaire no longer has.
void CheckRemovedCounts(const QuestionLines* questions, Report* report) {
  const char kEdited[] =
      ": the questionnaire was edited after callers answered";
  // Goes over the whole table and not just the loaded questions, since leftover counters lie past
  // the present end of the questionnaire.
  for (int q = 1; q <= kMaxQuestions; ++q) {
    long removed = 0;
    for (int c = 0; c < kMaxChoices; ++c) {
      long count = StatsTable[q - 1][c];
      // The question number is tested first, so QuestionAt is asked only for questions that are
      // loaded. If question 1 has two choices and its third counter holds 4, the warning speaks of
      // 4 answers to choice C.
      if (q <= QuestionCount && c >= QuestionAt(q).ChoiceCount && count != 0) {
        report->Warning(questions[q - 1].first_line,
                        "the stats file holds " + std::to_string(count) +
                            " answers to " + ChoiceName(q, c) +
                            ", which has no such choice now" + kEdited);
      }
      removed += count;
    }
    if (q > QuestionCount && removed != 0) {
      report->Warning(0, "the stats file holds " + std::to_string(removed) +
                             " answers to question " + Number(q) +
                             ", which the file no longer has" + kEdited);
    }
  }
}

// Drift between the counters and the exclusion list and records beside
// the questionnaire `base` + ".QNR", where they are.
void CheckDataFiles(const std::string& base, const QuestionLines* questions,
                    Report* report) {
  // A save stopped midway left the files between two states; the journal
  // and the log are reported on their own.
  if (NeedsRecovery(base)) return;
  DataBytes data;
  Error err;
  if (!ReadDataFiles(base, false, &data, &err)) {
    report->Warning(0, err.message);
    return;
  }
  // The comparisons below all set something against the counters, so without a stats file there is
  // nothing to check.
  if (!data.present[kStatsFile]) return;
  // Has to come before the checks that follow, which read the counters from StatsTable and not
  // from `data`.
  LoadCounters(data);
  CheckRemovedCounts(questions, report);
  PollReach reach = ReachOf(false, "", -1);
  // With a loop back to question 1 its answers are no count of callers.
  long names = ListLines(data.bytes[kListFile]);
  if (data.present[kListFile] && !OnLoop(1) && reach.answerings != names) {
    report->Warning(0, "the stats file counts " +
                           std::to_string(reach.answerings) +
                           " answerings (the answers to question 1), but the "
                           "exclusion list holds " +
                           std::to_string(names) + " names");
  }
  if (!data.present[kResponseFile]) return;
  RecordCount count = CountRecords(data.bytes[kResponseFile]);
  for (int q = 1; q <= QuestionCount; ++q) {
    // The rebuilt flag belongs to the question, not the choice: where it is false the loop ends at
    // once and no count of that question is compared.
    for (int c = 0; c < QuestionAt(q).ChoiceCount && count.rebuilt[q - 1];
         ++c) {
      if (StatsTable[q - 1][c] == count.counts[q - 1][c]) continue;
      report->Warning(questions[q - 1].first_line,
                      "the response records disagree with the stats file at " +
                          ChoiceName(q, c) + ": it counts " +
                          std::to_string(StatsTable[q - 1][c]) +
                          ", the records " +
                          std::to_string(count.counts[q - 1][c]));
    }
  }
}

// `name` must end in .QNR, in either case, which RunCheck tests first: its last four characters
// are cut off to get the base name of the data files. A successful load sets the questions that
// the later checks look up.
void CheckQuestionnaire(const std::string& name, Report* report) {
  LoadRecord record;
  Error err;
  if (!LoadQuestionnaireFile(name, &record, &err)) {
    // The report's line names the file already.
    report->Error(0, "can't open: " + ReasonOf(err.code));
    return;
  }
  // Has room for the most questions the door loads, so index q - 1 fits for any loaded question.
  QuestionLines questions[kMaxQuestions];
  // Runs before the test for no questions, so a file whose choices all come before any question
  // still gets its errors line by line.
  CheckLines(record, FullLines(name), questions, report);
  if (QuestionCount == 0) {
    report->Error(0,
                  "no questions (a question begins with a line starting with "
                  "'*')");
    return;
  }
  CheckQuestions(questions, report);
  CheckDataFiles(name.substr(0, name.size() - 4), questions, report);
}

// The error for a journal or log at `name` that the next run sets aside.
std::string SetAsideNext(std::string_view what, const std::string& name,
                         std::string_view cannot, const std::string& why) {
  return "the " + std::string(what) + " '" + name + "' " + std::string(cannot) +
         ": " + why +
         "; the next run of the door or of a kavrel-tool command that reads "
         "the data files sets it aside unapplied as '" +
         name +
         ".bad', and no answer is saved until that is removed; look at it, "
         "then remove it";
}

// The journal and the log beside the questionnaire: a save that was
// stopped midway, which the next run undoes (journal) or writes again
// (log, read through), or one that cannot be applied; and those set
// aside, which keep every save out until the sysop removes them.
void CheckJournal(const std::string& qnr, Report* report) {
  const std::string base = qnr.substr(0, qnr.size() - 4);
  // Files set aside are reported before the early return below, because they block saves even when
  // no current journal or log is there.
  for (const std::string& aside : SetAsideJournals(base)) {
    report->Error(0, "'" + aside + "' is a " +
                         std::string(SetAsideWhat(aside)) +
                         " set aside unapplied: the data files "
                         "beside it are not changed until it is removed; "
                         "look at it and at them (put them back from a "
                         "backup if a save was stopped midway), then remove "
                         "it");
  }
  const std::string journal = JournalFileName(base);
  const std::string log = LogFileName(base);
  const bool has_journal = platform::NameExists(journal);
  const bool has_log = platform::NameExists(log);
  // Leaves before the lock is asked for when there is nothing to examine.
  if (!has_journal && !has_log) return;
  DataFiles files;
  // Both states start as kNone, so whichever of the two files is absent reports nothing further
  // down.
  JournalState journal_state = JournalState::kNone;
  LogState log_state = LogState::kNone;
  std::string journal_why, log_why;
  Error err;
  // The steps run from left to right and stop at the first failure: the lock comes first, then the
  // journal and the log are examined, each only if it was there. Whichever step fails, its message
  // is taken from `err`.
  bool examined =
      LockDataFiles(base, LockRequest{}, &files, &err) ==
          platform::LockWait::kLocked &&
      (!has_journal ||
       ExamineJournal(files, &journal_state, &journal_why, &err)) &&
      (!has_log || ExamineLog(files, true, &log_state, &log_why, &err));
  // Stands before the test of the outcome, so that the files are let go on the failing path as
  // well.
  UnlockDataFiles(&files);
  if (!examined) {
    report->Error(0, err.message);
    return;
  }
  const std::string journal_name = platform::ResolveDosName(journal);
  const std::string log_name = platform::ResolveDosName(log);
  if (journal_state == JournalState::kBad) {
    // A bad journal or log is an error because it ends up blocking saves until someone removes it.
    // One that the next run can deal with by itself is only a warning.
    report->Error(0, SetAsideNext("journal", journal_name, "cannot be undone",
                                  journal_why));
  } else if (journal_state != JournalState::kNone) {
    report->Warning(0, "the journal '" + journal_name +
                           "' of a save that was stopped is there; the next "
                           "run of the door or of a kavrel-tool command that "
                           "reads the data files undoes that save");
  }
  if (log_state == LogState::kBad) {
    report->Error(0,
                  SetAsideNext("log", log_name, "cannot be applied", log_why));
  } else if (log_state == LogState::kPending) {
    report->Warning(0, "the log '" + log_name +
                           "' holds a save that the data files may lack (a "
                           "save was stopped, or the machine since); the "
                           "next run of the door or of a kavrel-tool command "
                           "that reads the data files writes it again");
  }
}

// "chown bbs:bbs 'POLL.STS' && chmod u+w 'POLL.STS'": what lets the owner
// of the folder write the file.
std::string MendingCommand(const std::string& name,
                           const platform::FileAccess& access) {
  // Stays empty when the owner, the group and the owner's write bit are all as they should be.
  std::string command;
  if (access.owner != access.folder_owner ||
      access.group != access.folder_group) {
    command = "chown " + access.folder_owner + ":" + access.folder_group +
              " '" + name + "'";
  }
  // 0200 is the owner's write bit. The " && " is added only after a chown, so a file of mode 0440
  // with the right owner and group gives just the chmod.
  if ((access.mode & 0200) == 0) {
    command += (command.empty() ? "" : " && ") + std::string("chmod u+w '") +
               name + "'";
  }
  return command;
}

// The data files that the door, run as the owner of their folder, cannot
// write, and those it refuses to write: links.
void CheckDataAccess(const std::string& qnr, Report* report) {
  const std::string base = qnr.substr(0, qnr.size() - 4);
  for (int i = 0; i < kDataFileCount; ++i) {
    const std::string name = platform::ResolveDosName(DataFileName(base, i));
    platform::FileAccess access;
    Error err;
    if (!platform::ExamineAccess(name, &access, &err)) {
      // A data file that does not exist is no finding; other failures to examine it are passed on
      // as warnings.
      if (err.code != ENOENT) report->Warning(0, err.message);
      continue;
    }
    // Tested ahead of the write permission, because the door refuses a link whatever its mode, and
    // a chown or chmod would not help.
    if (access.link) {
      report->Error(0, "'" + name +
                           "' is a symbolic link: link the data folder, not "
                           "its files; the door saves nothing through it");
    } else if (!access.owner_writes) {
      // Holds the mode as at least four octal digits, such as "0444", and the closing null.
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", access.mode);
      report->Error(0, "'" + name + "' (owner " + access.owner + ", group " +
                           access.group + ", mode " + mode +
                           ") cannot be written by " + access.folder_owner +
                           ", the owner of its folder, so saves into it "
                           "fail; mend it with: " +
                           MendingCommand(name, access));
    }
  }
}

// The folder part of `name`, with its "/", or "".
std::string FolderOf(const std::string& name) {
  // Takes either kind of slash, so "menus/MAIN.MNU" and "menus\MAIN.MNU" both keep their folder.
  // Without a slash the result is empty, and a name joined to it stays relative to the current
  // folder.
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// Checks a menu file; the questionnaires it names go into `*listed`.
void CheckMenu(const std::string& name, const std::string& data_path,
               std::vector<std::string>* listed, Report* report) {
  MenuRecord record;
  Error err;
  if (!LoadMenuFile(name, &record, &err)) {
    report->Error(0, "can't open: " + ReasonOf(err.code));
    return;
  }
  std::vector<std::string> full = FullLines(name);
  if (MenuCount == 0) {
    report->Warning(0, "no entries; callers see only Q)uit");
  }
  // LinesRead is a count, so as an index it is the first line the loader left alone. Only the
  // first entry found from there on is reported, as one message covers the rest.
  for (std::size_t i = record.LinesRead; i < full.size(); ++i) {
    if (!full[i].empty() && (full[i][0] == '*' || full[i][0] == '+')) {
      report->Error(static_cast<int>(i) + 1,
                    "a 21st entry begins here; the door reads at most 20 "
                    "entries and no further");
      break;
    }
  }
  if (MenuCount > kEntriesOnAScreen) {
    // The index is valid because there are more than 17 entries. With 18 the menu is 18 + 7 = 25
    // lines tall, and the warning goes to the title of the 18th.
    report->Warning(record.TitleLines[kEntriesOnAScreen],
                    "with its heading, the Q)uit line and the prompt the menu "
                    "is " +
                        Number(MenuCount + kMenuLinesBesideEntries) +
                        " lines tall, more than a 24-line screen, whose "
                        "callers see its first lines scroll away; " +
                        Number(kEntriesOnAScreen) + " entries fit");
  }
  for (int i = 0; i < MenuCount; ++i) {
    const MenuEntry& entry = Menu[i];
    int line = record.TitleLines[i];
    // The prefix stands on the line after the title. When the title is the last line of the file
    // there is no such line, and findings about the prefix go to the title line instead.
    int prefix_line =
        static_cast<std::size_t>(line) < full.size() ? line + 1 : line;
    if (LineLength(full, line) > kLineLength) {
      report->Warning(line,
                      "title line longer than 80 characters; the door shows "
                      "only the first 80");
    }
    // `full` was read separately from the loader's record, so the line number is tested before it
    // is used as an index.
    if (static_cast<std::size_t>(line) <= full.size()) {
      CheckControlChars(full[static_cast<std::size_t>(line) - 1], line, report);
    }
    // Must be tested first, since the branches below read Title[0] as the hot key.
    if (entry.Title.empty()) {
      report->Error(line, "entry without a hot key; no key chooses it");
    } else if (entry.Title[0] == 'Q') {
      report->Error(line,
                    "hot key Q hides Q)uit; callers can no longer leave the "
                    "menu");
    } else {
      // Looks only at earlier entries, because the first one with a key is the one that gets
      // chosen; the error belongs to the later entry. Stopping at the first match gives one error
      // even when several earlier entries share the key.
      for (int j = 0; j < i; ++j) {
        if (!Menu[j].Title.empty() && Menu[j].Title[0] == entry.Title[0]) {
          report->Error(line, "hot key " + std::string(1, entry.Title[0]) +
                                  " is taken by the entry on line " +
                                  Number(record.TitleLines[j]) +
                                  "; this entry can never be chosen");
          break;
        }
      }
    }
    // When both numbers are equal there is no prefix line, and the length measured would be that
    // of the title.
    if (prefix_line != line && LineLength(full, prefix_line) > kPrefixLength) {
      report->Warning(prefix_line,
                      "prefix longer than 8 characters; the door uses '" +
                          entry.Prefix.str() + "'");
    }
    // Joined without a separator, so `data_path` has to bring its own, as the result of FolderOf
    // does.
    std::string qnr = data_path + entry.Prefix.str() + ".QNR";
    platform::TextReader file;
    if (!platform::OpenText(qnr, &file, &err)) {
      report->Error(prefix_line, "no questionnaire file '" + qnr +
                                     "' for prefix '" + entry.Prefix.str() +
                                     "': " + ReasonOf(err.code));
      continue;
    }
    // Only questionnaires that could be opened are passed on; a missing one is reported here, at
    // the menu line that names it, and not a second time as a file of its own.
    listed->push_back(qnr);
  }
}

// Prints a file's diagnostics in line order; true when one is an error.
bool PrintReport(const std::string& name, Report* report) {
  // The sort is stable, so findings on the same line stay in the order in which the checks made
  // them.
  std::stable_sort(
      report->diagnostics.begin(), report->diagnostics.end(),
      [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  bool error = false;
  for (const Diagnostic& d : report->diagnostics) {
    std::string where = name + ":";
    // Gives "POLL.QNR:12: error: ..." for a line and "POLL.QNR: error: ..." for the file as a
    // whole.
    if (d.line > 0) where += Number(d.line) + ":";
    bool is_error = d.severity == Severity::kError;
    std::fprintf(stderr, "%s %s: %s\n", where.c_str(),
                 is_error ? "error" : "warning", d.message.c_str());
    error = error || is_error;
  }
  return error;
}

}  // namespace

const CommandSpec kCheckCommand = {
    "check", "FILE...",
    "Checks questionnaire files (.QNR) and menu files (any other name)\n"
    "with the door's own loaders and reports what the door would make of\n"
    "them differently from what they mean, as FILE:LINE: error: ... or\n"
    "FILE:LINE: warning: ... on standard error. A menu's questionnaires are\n"
    "checked with it. The exit code is 1 when there is an error.\n",
    kCheckOptions};

// Returns 0 when there were only warnings or nothing at all, and kFailed when some file had an
// error. A command line that can't be used ends it before any file is checked.
int RunCheck(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kCheckCommand, args, &line, &exit_code)) return exit_code;
  std::string data_path;
  bool have_data_path = false;
  // If the option is given more than once, the last value wins. The flag is kept apart from the
  // path, so a value that comes out empty would still count as given.
  for (const platform::GivenOption& option : line.Options) {
    data_path = FolderPrefix(option.Value);
    have_data_path = true;
  }
  std::vector<std::string> operands = AllOperands(line);
  // A deque, because names are taken from the front and a menu's questionnaires are put in there
  // too.
  std::deque<std::string> files(operands.begin(), operands.end());
  if (files.empty()) return CommandUsageFail(kCheckCommand, "no files given");
  // Holds resolved names, so two spellings that resolve to the same file count as one.
  std::set<std::string> checked;
  bool error = false;
  while (!files.empty()) {
    std::string name = files.front();
    files.pop_front();
    // A questionnaire that a menu names and the command line names too is
    // checked once.
    if (!checked.insert(platform::ResolveDosName(name)).second) continue;
    Report report;
    if (EndsWithQnr(name)) {
      // The three checks do not depend on each other's outcome: journal and access problems are
      // reported even if the questionnaire itself can't be opened.
      CheckQuestionnaire(name, &report);
      CheckJournal(name, &report);
      CheckDataAccess(name, &report);
    } else {
      std::vector<std::string> listed;
      CheckMenu(name, have_data_path ? data_path : FolderOf(name), &listed,
                &report);
      // Put in at the front, so a menu's questionnaires are reported right after it and before the
      // remaining operands: MAIN.MNU naming A and B, followed by C.QNR, leaves A, B, C. These
      // names end in .QNR and add nothing to the queue themselves, so the loop comes to an end.
      files.insert(files.begin(), listed.begin(), listed.end());
    }
    // PrintReport must stand on the left of the ||; the other way round, the first error would
    // keep all later reports from being printed.
    error = PrintReport(name, &report) || error;
  }
  return error ? kFailed : 0;
}

}  // namespace kavrel::tool
