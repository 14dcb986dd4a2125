#include "bench/bench_support.h"

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "questionnaire/model.h"

namespace kavrel::bench {
namespace {

constexpr std::size_t kResponseRecordBytes = 50;
constexpr std::size_t kStatsFileBytes = 1000;

std::string TextLine(int question, int line) {
  char text[96];
  std::snprintf(text, sizeof text,
                "* Question %2d, line %6d: how would you rate this part of "
                "the board?\r\n",
                question, line);
  return text;
}

std::string ChoiceLine(int question, int choice, int next) {
  char text[96];
  std::snprintf(text, sizeof text,
                "+%d,Choice %c of question %2d: yes, more or less, now and "
                "then\r\n",
                next, 'A' + choice, question);
  return text;
}

}  // namespace

std::string QuestionnaireText(int questions, int choices, int text_lines) {
  std::string text = "A questionnaire laid out for the benchmarks.\r\n\r\n";
  for (int q = 1; q <= questions; ++q) {
    int next = q < questions ? q + 1 : 0;
    for (int l = 1; l <= text_lines; ++l) text += TextLine(q, l);
    for (int c = 0; c < choices; ++c) text += ChoiceLine(q, c, next);
    text += "\r\n";
  }
  return text;
}

int TextLinesForSize(int questions, int choices, std::size_t bytes) {
  // Every text line has the same length, so the size grows by the same
  // step with each line added to every question.
  std::size_t base = QuestionnaireText(questions, choices, 0).size();
  std::size_t step = QuestionnaireText(questions, choices, 1).size() - base;
  if (bytes <= base) return 0;
  return static_cast<int>((bytes - base + step - 1) / step);
}

std::string ExclusionText(int names) {
  std::string text;
  char line[32];
  for (int i = 1; i <= names; ++i) {
    std::snprintf(line, sizeof line, "Caller %06d\r\n", i);
    text += line;
  }
  return text;
}

std::string ResponseBytes(int records) {
  std::string bytes(kResponseRecordBytes * static_cast<std::size_t>(records),
                    '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(1 + (i / kResponseRecordBytes + i) % 10);
  }
  return bytes;
}

std::string StatsBytes(int questions, int choices) {
  std::string bytes(kStatsFileBytes, '\0');
  for (int q = 0; q < questions; ++q) {
    for (int c = 0; c < choices; ++c) {
      std::uint16_t count =
          static_cast<std::uint16_t>(1 + (q * 7 + c * 3) % 40);
      bytes[20 * q + 2 * c] = static_cast<char>(count & 0xFF);
      bytes[20 * q + 2 * c + 1] = static_cast<char>(count >> 8);
    }
  }
  return bytes;
}

void LoadBenchQuestionnaire(const std::string& path) {
  Error unread;
  LoadQuestionnaireFile(path, nullptr, &unread);
}

}  // namespace kavrel::bench
