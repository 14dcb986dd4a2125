/*
 * Builds a questionnaire's results as a single HTML page in memory and writes it in one go.
 * PrepareResults fills the command and the poll, and PageBytes then joins the header, one section
 * per question and, when there are any, the network's boards. Each section takes its counts from
 * ResultCount and its divisor from the poll's reach, so table and chart show the same shares.
 * Texts from the questionnaire and the boards' names go through Escaped on their way into the
 * page.
 */
#include "tools/html.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/cp437.h"
#include "questionnaire/model.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_totals.h"
#include "tools/poll.h"
#include "tools/results_command.h"

namespace kavrel::tool {

namespace {

const platform::OptionSpec kHtmlOptions[] = {kDataOption, kOutputOption,
                                             kMenuOption, kNetworkOption};

// In pixels: the label's baseline is at 13 and the bar runs from 18 to 30, which leaves 4 before
// the next row. Chart's offsets have to change along with it.
constexpr int kRowHeight = 34;  // one choice in the chart: a label, a bar

// Placed inside the page, so that it needs no separate style file. The names reach, track and bar
// must match the class attributes written by PageBytes and Chart. In print the bars turn black and
// the track gets an outline, so the chart doesn't rely on colour.
constexpr char kStyle[] =
    "body{font-family:system-ui,sans-serif;line-height:1.4;color:#1b1b1b;"
    "background:#fff;max-width:48rem;margin:0 auto;padding:1rem}\n"
    "h1,p,tbody th{overflow-wrap:anywhere}\n"
    "h1{font-size:1.5rem;margin:0 0 .25rem}\n"
    "h2{font-size:1.15rem;margin:0}\n"
    "section{margin:1.75rem 0;break-inside:avoid}\n"
    ".reach{color:#555;margin:.25rem 0}\n"
    "table{border-collapse:collapse;width:100%;margin:.5rem 0}\n"
    "th,td{padding:.25rem .4rem;border-bottom:1px solid #ccc;"
    "vertical-align:top}\n"
    "th{text-align:left}\n"
    "thead th{white-space:nowrap}\n"
    "thead th+th,td{text-align:right}\n"
    "tbody th{font-weight:normal;width:100%}\n"
    "td{white-space:nowrap;font-variant-numeric:tabular-nums}\n"
    "svg{display:block;width:100%}\n"
    "svg text{font-size:13px;fill:#1b1b1b}\n"
    ".track{fill:#e6e6e6}\n"
    ".bar{fill:#2b6cb0}\n"
    "@media print{body{max-width:none;padding:0}.track{fill:#fff;"
    "stroke:#000;stroke-width:.5}.bar{fill:#000}}\n";

// Code-page-437 text as UTF-8 with the characters HTML gives a meaning to
// written as references.
std::string Escaped(std::string_view cp437) {
  std::string text;
  // Working byte by byte is sound after the conversion, because the bytes of a multi-byte UTF-8
  // character are all above 127 and can't match a case below. The text must not be escaped
  // already, or "&lt;" would become "&amp;lt;".
  for (char c : Cp437ToUtf8(cp437)) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      default:
        text += c;
    }
  }
  return text;
}

// The question's lines, an empty one beginning a new paragraph.
std::string QuestionText(const Question& question) {
  std::string html;
  // True while a <p> waits for its end tag. The lines "a", "b", "", "c" give one paragraph with a
  // and b parted by <br>, and a second with c. Empty lines at the start or in a row add no empty
  // paragraphs.
  bool open = false;
  for (const std::string& line : QuestionLines(question)) {
    if (line.empty()) {
      if (open) html += "</p>\n";
      open = false;
    } else {
      html += open ? "<br>\n" : "<p>";
      html += Escaped(line);
      open = true;
    }
  }
  // Closes the last paragraph when the text does not end in an empty line.
  return open ? html + "</p>\n" : html;
}

// answers is the number the shares are taken of. PageBytes gives the same one to Chart, so the two
// agree.
std::string ChoiceTable(int q, long answers) {
  const Question& question = QuestionAt(q);
  std::string html =
      "<table>\n<thead><tr><th scope=\"col\">Choice</th>"
      "<th scope=\"col\">Count</th><th scope=\"col\">Share</th></tr></thead>\n"
      "<tbody>\n";
  for (int c = 0; c < question.ChoiceCount; ++c) {
    long count = ResultCount(q, c);
    // The letter and the words are joined before escaping, so the whole label is escaped exactly
    // once.
    html += "<tr><th scope=\"row\">" +
            Escaped(std::string(1, ChoiceLetter(question.Choices[c])) + ") " +
                    std::string(ChoiceWords(question.Choices[c]))) +
            "</th><td>" + std::to_string(count) + "</td><td>" +
            ShareNumber(count, answers) + "%</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// The shares as bars on a scale of 0 to 100 % of the chart's width, each
// under a label with its letter and its share.
std::string Chart(int q, long answers) {
  const Question& question = QuestionAt(q);
  // The height grows with the number of choices: five of them make 5 * 34 = 170 pixels.
  std::string html = "<svg class=\"chart\" width=\"100%\" height=\"" +
                     std::to_string(kRowHeight * question.ChoiceCount) +
                     "\" role=\"img\" aria-label=\"The shares of question " +
                     std::to_string(q) + " as bars\">\n";
  for (int c = 0; c < question.ChoiceCount; ++c) {
    long count = ResultCount(q, c);
    // One string serves as the label and, with a percent sign, as the bar's width, so the bar
    // can't differ from the number above it.
    std::string share = ShareNumber(count, answers);
    // A damaged file's negative count draws no bar.
    std::string width = share[0] == '-' ? "0" : share;
    // For the second choice, c = 1, the bar starts at 34 + 18 = 52 and its label sits at 34 + 13 =
    // 47.
    std::string bar_y = std::to_string(kRowHeight * c + 18);
    html += "<text x=\"0\" y=\"" + std::to_string(kRowHeight * c + 13) + "\">" +
            ChoiceLetter(question.Choices[c]) + ") " + share + "% (" +
            std::to_string(count) + ")</text>\n";
    // The grey track is written before the bar because SVG paints in document order; the other way
    // round it would cover the bar.
    html += "<rect class=\"track\" x=\"0\" y=\"" + bar_y +
            "\" width=\"100%\" height=\"12\"/>\n";
    html += "<rect class=\"bar\" x=\"0\" y=\"" + bar_y;
    html += "\" width=\"" + width + "%\" height=\"12\"/>\n";
  }
  return html + "</svg>\n";
}

std::string PageBytes(const Poll& poll) {
  // Escaped once here and used twice, in the <title> and in the <h1>.
  std::string title = Escaped(poll.title);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>" +
      title + "</title>\n<style>\n" + kStyle +
      "</style>\n</head>\n<body>\n<header>\n<h1>" + title +
      "</h1>\n<p>Results of " + DateText(poll.when) + "." +
      AnsweredText(poll.reach.answerings) + "</p>\n</header>\n<main>\n";
  for (int q = 1; q <= QuestionCount; ++q) {
    // The reach list starts at 0 while questions count from 1, hence q - 1. met.answers is the
    // divisor for the shares, and met as a whole feeds the sentence on the callers reached.
    const QuestionReach& met = poll.reach.questions[q - 1];
    html += "<section id=\"q" + std::to_string(q) + "\">\n<h2>Question " +
            std::to_string(q) + "</h2>\n" + QuestionText(QuestionAt(q)) +
            "<p class=\"reach\">" +
            Capitalised(ReachText(met, poll.reach.answerings)) + ".</p>\n" +
            ChoiceTable(q, met.answers) + Chart(q, met.answers) +
            "</section>\n";
  }
  // With no boards listed the section is left out entirely, so the page shows no heading over an
  // empty list.
  if (!poll.boards.empty()) {
    html +=
        "<section id=\"boards\">\n<h2>The boards of the network</h2>\n<ul>\n";
    for (const std::string& board : poll.boards) {
      html += "<li>" + Escaped(board) + "</li>\n";
    }
    html += "</ul>\n</section>\n";
  }
  return html + "</main>\n</body>\n</html>\n";
}

}  // namespace

const CommandSpec kHtmlCommand = {
    "html", "PREFIX",
    "Writes a questionnaire's results as one self-contained HTML page in\n"
    "UTF-8: for each question its text, the callers who reached it, a table\n"
    "of the choices with their counts and shares, and a bar chart of the\n"
    "shares. It needs no other file, works opened from the disk, fits a\n"
    "phone's screen and prints.\n",
    kHtmlOptions};

int RunHtml(const std::vector<std::string>& args) {
  ResultsCommand command;
  Poll poll;
  int exit_code = 0;
  // On false the run has ended already and exit_code holds the result to return; command and poll
  // are then not used.
  if (!PrepareResults(kHtmlCommand, args, &command, &poll, &exit_code)) {
    return exit_code;
  }
  // The page is complete before WriteOutput is called, so no fault in gathering the results can
  // leave part of a page.
  return WriteOutput(command.output, PageBytes(poll), "html");
}

}  // namespace kavrel::tool
