#include "tools/bulletin.h"

#include <cstdint>
#include <cstdio>

#include "base/ascii.h"
#include "base/coding.h"
#include "questionnaire/model.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_totals.h"
#include "tools/poll.h"
#include "tools/results_command.h"

namespace kavrel::tool {

namespace {

const platform::OptionSpec kBulletinOptions[] = {
    kDataOption,  kOutputOption,    kMenuOption,
    kPlainOption, kPageLinesOption, kNetworkOption};

// Lines use 79 columns: a character in the 80th makes some terminals wrap
// at once, and the line end then adds an empty line.
constexpr std::size_t kWidth = 79;
constexpr std::size_t kTextWidth = 34;  // a choice's text column
constexpr long kBarCells = 26;          // the longest bar, in characters
constexpr std::size_t kHeadingLines = 3;
// After the number of a question that a page break has split.
constexpr char kContinued[] = "(continued)";

constexpr char kFullBlock = '\xDB';
constexpr char kHalfBlock = '\xDD';  // the left half of a cell
constexpr char kRuleLine = '\xC4';

// Every colour comes with its background, black but for the title's: a
// terminal's own background may be light, and white or cyan on it would
// not show.
constexpr char kReset[] = "\x1b[0m";
constexpr char kClear[] = "\x1b[0m\x1b[2J\x1b[H";
constexpr char kTitleColour[] = "\x1b[1;37;44m";
constexpr char kRuleColour[] = "\x1b[0;36;40m";
constexpr char kInfoColour[] = "\x1b[0;37;40m";
constexpr char kQuestionColour[] = "\x1b[1;35;40m";
constexpr char kNumberColour[] = "\x1b[1;33;40m";
constexpr char kTextColour[] = "\x1b[1;36;40m";
constexpr char kChoiceColour[] = "\x1b[0;36;40m";
constexpr char kFigureColour[] = "\x1b[1;37;40m";
constexpr char kBarColour[] = "\x1b[1;32;40m";
constexpr char kLeadingBarColour[] = "\x1b[1;33;40m";

struct Painter {
  bool plain = false;
  std::string Colour(const char* code) const { return plain ? "" : code; }
  // What ends every line: the colour back to normal.
  std::string End() const { return plain ? "" : kReset; }
};

std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

// `text` broken at spaces into lines of at most `width`; a word longer
// than a line is cut.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty() && !line.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    for (; word.size() > width; word.remove_prefix(width)) {
      lines.emplace_back(word.substr(0, width));
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// The bar of `count` scaled so that `largest` fills it, in half cells
// rounded to the nearest.
long BarHalves(long count, long largest) {
  if (count <= 0 || largest <= 0) return 0;
  return (2 * count * 2 * kBarCells + largest) / (2 * largest);
}

std::string Bar(long halves, bool plain) {
  std::string bar(static_cast<std::size_t>(halves / 2),
                  plain ? '#' : kFullBlock);
  if (halves % 2 != 0) bar += plain ? '+' : kHalfBlock;
  return bar;
}

using Page = std::vector<std::string>;

// A question's lines, and the line that heads the rest of them on the
// next page when a page cannot hold them all.
struct Block {
  std::vector<std::string> lines;
  std::string continued;
};

Block QuestionBlock(int q, const PollReach& reach, const Painter& paint) {
  const Question& question = QuestionAt(q);
  const QuestionReach& met = reach.questions[q - 1];
  char number[16];
  std::snprintf(number, sizeof number, "%2d", q);
  std::string reached = ReachText(met, reach.answerings);
  std::size_t gap = kWidth - 1 - 9 - 2 - reached.size();
  std::string heading = " " + paint.Colour(kQuestionColour) + "Question " +
                        paint.Colour(kNumberColour) + number;
  Block block;
  block.lines.push_back(heading + std::string(gap, ' ') +
                        paint.Colour(kInfoColour) + reached + paint.End());
  block.continued =
      heading + " " + paint.Colour(kInfoColour) + kContinued + paint.End();
  for (const std::string& text : QuestionLines(question)) {
    for (const std::string& line : Wrap(text, kWidth - 2)) {
      block.lines.push_back(" " + paint.Colour(kTextColour) + line +
                            paint.End());
    }
  }
  block.lines.emplace_back();
  long largest = 0;
  for (int c = 0; c < question.ChoiceCount; ++c) {
    largest = std::max<long>(largest, ResultCount(q, c));
  }
  for (int c = 0; c < question.ChoiceCount; ++c) {
    long count = ResultCount(q, c);
    std::vector<std::string> words =
        Wrap(ChoiceWords(question.Choices[c]), kTextWidth);
    const char* bar_colour = count == largest ? kLeadingBarColour : kBarColour;
    block.lines.push_back(
        " " + paint.Colour(kFigureColour) + ChoiceLetter(question.Choices[c]) +
        ") " + paint.Colour(kChoiceColour) + Padded(words[0], kTextWidth) +
        " " + paint.Colour(kFigureColour) +
        RightAligned(std::to_string(count), 5) + " " +
        RightAligned(ShareNumber(count, met.answers) + "%", 7) + " " +
        paint.Colour(bar_colour) + Bar(BarHalves(count, largest), paint.plain) +
        paint.End());
    for (std::size_t i = 1; i < words.size(); ++i) {
      block.lines.push_back("    " + paint.Colour(kChoiceColour) + words[i] +
                            paint.End());
    }
  }
  return block;
}

// With --network: the boards whose counts the totals add up.
Block BoardsBlock(const std::vector<std::string>& boards,
                  const Painter& paint) {
  Block block;
  block.lines.push_back(" " + paint.Colour(kQuestionColour) +
                        "The boards of the network" + paint.End());
  block.continued = block.lines.front();
  for (const std::string& board : boards) {
    block.lines.push_back(" " + paint.Colour(kInfoColour) +
                          board.substr(0, kWidth - 1) + paint.End());
  }
  return block;
}

Page Heading(const Poll& poll, std::size_t page, std::size_t pages,
             const Painter& paint) {
  std::string right;
  if (pages > 1) {
    right = "page " + std::to_string(page) + " of " + std::to_string(pages);
  }
  std::size_t room = kWidth - 2 - right.size() - 1;
  std::string title = " " + Padded(poll.title, room) + " " + right + " ";
  std::string rule(kWidth, paint.plain ? '-' : kRuleLine);
  return {paint.Colour(kTitleColour) + title + paint.End(),
          " " + paint.Colour(kInfoColour) + "Results of " +
              DateText(poll.when) + "." + AnsweredText(poll.reach.answerings) +
              paint.End(),
          paint.Colour(kRuleColour) + rule + paint.End()};
}

// Lays the blocks out on pages of `room` lines, with an empty line between
// two blocks of a page; a block goes whole onto the next page when it does
// not fit, and only one longer than a page is split, each page after its
// first part headed by its `continued` line and none begun with an empty
// line. REQUIRES: `room` >= 2.
std::vector<Page> Paginate(const std::vector<Block>& blocks, std::size_t room) {
  std::vector<Page> pages(1);
  for (const Block& block : blocks) {
    std::size_t needed = block.lines.size() + (pages.back().empty() ? 0 : 1);
    if (pages.back().size() + needed > room && !pages.back().empty()) {
      pages.emplace_back();
    }
    if (!pages.back().empty()) pages.back().emplace_back();
    for (const std::string& line : block.lines) {
      if (pages.back().size() == room) {
        if (line.empty()) continue;  // the gap before the choices
        pages.push_back({block.continued});
      }
      pages.back().push_back(line);
    }
  }
  return pages;
}

// The 128-byte SAUCE record that board art files end with, after a
// Ctrl-Z: the title, the date, the data's size, a character file of 80
// columns and `lines` lines, ANSI or plain text.
std::string Sauce(const Poll& poll, std::size_t data_size, std::size_t lines,
                  bool plain) {
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", poll.when.Year % 10000u,
                poll.when.Month % 100u, poll.when.Day % 100u);
  std::string sauce = "SAUCE00" + Padded(poll.title, 35) +
                      std::string(40, ' ') + std::string(date, 8);
  auto size = static_cast<std::uint32_t>(data_size);
  AppendLittleEndian(&sauce, size, 4);
  sauce.push_back(1);                 // data type: character
  sauce.push_back(plain ? 0 : 1);     // file type: ASCII or ANSi
  AppendLittleEndian(&sauce, 80, 2);  // columns
  AppendLittleEndian(&sauce, lines < 0xFFFF ? lines : 0xFFFF, 2);
  AppendLittleEndian(&sauce, 0, 2);
  AppendLittleEndian(&sauce, 0, 2);
  sauce.push_back(0);  // no comment lines
  sauce.push_back(0);  // flags: none
  std::string font = "IBM VGA";
  font.resize(22, '\0');
  return kCtrlZ + sauce + font;
}

std::string BulletinBytes(const Poll& poll, const ResultsCommand& command) {
  Painter paint{command.plain};
  std::vector<Block> blocks;
  for (int q = 1; q <= QuestionCount; ++q) {
    blocks.push_back(QuestionBlock(q, poll.reach, paint));
  }
  if (!poll.boards.empty()) blocks.push_back(BoardsBlock(poll.boards, paint));
  // A page takes the screen but its last line, where the cursor waits.
  std::size_t page_lines = static_cast<std::size_t>(command.lines) - 1;
  std::vector<Page> pages = Paginate(blocks, page_lines - kHeadingLines);
  // Only the first page clears the screen, and every page fills its
  // lines: a board that pauses after every screenful of lines then pauses
  // between two pages, and a viewer of the whole file scrolls through them
  // all.
  std::string bytes = command.plain ? "\f" : kClear;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    Page page = Heading(poll, p + 1, pages.size(), paint);
    page.insert(page.end(), pages[p].begin(), pages[p].end());
    page.resize(page_lines);
    for (const std::string& line : page) bytes += line + "\r\n";
  }
  return bytes +
         Sauce(poll, bytes.size(), pages.size() * page_lines, command.plain);
}

}  // namespace

const CommandSpec kBulletinCommand = {
    "bulletin", "PREFIX",
    "Writes a questionnaire's results as a board display file: 80 columns,\n"
    "code page 437, ANSI colour, each choice with its count, its share of\n"
    "the question's answers and a bar, each question with the callers who\n"
    "reached it; a SAUCE record at the end. Every page fills N - 1 lines,\n"
    "so that a board that pauses after each N - 1 lines pauses between\n"
    "pages; only the first clears the screen. A question longer than a\n"
    "page goes on under its number and \"(continued)\".\n",
    kBulletinOptions};

int RunBulletin(const std::vector<std::string>& args) {
  ResultsCommand command;
  Poll poll;
  int exit_code = 0;
  if (!PrepareResults(kBulletinCommand, args, &command, &poll, &exit_code)) {
    return exit_code;
  }
  return WriteOutput(command.output, BulletinBytes(poll, command), "bulletin");
}

}  // namespace kavrel::tool
