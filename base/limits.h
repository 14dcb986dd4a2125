#ifndef KAVREL_BASE_LIMITS_H_
#define KAVREL_BASE_LIMITS_H_

namespace kavrel {

// The limits of a questionnaire. They also fix the shape of its files: the
// stats file holds 50 x 10 counters, a response record 50 choices.
inline constexpr int kMaxQuestions = 50;
inline constexpr int kMaxChoices = 10;

}  // namespace kavrel

#endif  // KAVREL_BASE_LIMITS_H_
