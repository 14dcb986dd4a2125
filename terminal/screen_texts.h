#ifndef KAVREL_TERMINAL_SCREEN_TEXTS_H_
#define KAVREL_TERMINAL_SCREEN_TEXTS_H_

#include <string>
#include <string_view>

#include "base/fixed_string.h"

namespace kavrel {

// The plain banner: 68 characters, ending in the program's copyright notice.
inline constexpr char kBanner[] =
    "Kavrel v1.30b - Online Voting System for OPUS, (C) 2026 Kavrel Team.";

// Back to the terminal's default colours: the door's last output to a
// caller who takes colour.
inline constexpr char kColourDefault[] = "\x1b[0m";

// The colour codes and the coloured titles and prompts, built once.
struct ScreenTexts {
  FixedString<20> ColourYellow;
  FixedString<20> ColourCyan;
  FixedString<20> ColourWhite;
  FixedString<20> ColourMagenta;
  FixedString<20> ColourGreen;
  FixedString<20> ColourTitle;
  FixedString<200> ColourBanner;
  FixedString<255> MenuTitle;
  FixedString<255> MenuTitleColour;
  FixedString<255> PreviewTitle;
  FixedString<255> PreviewTitleColour;
  FixedString<200> SelectPromptColour;
  FixedString<200> MorePromptColour;
  FixedString<200> PressKeyPromptColour;
  FixedString<200> AnsweredTextColour;
};

extern const ScreenTexts& Texts;

// Builds every string of `Texts`. Called once at the start of a visit.
void InitScreenTexts();

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_SCREEN_TEXTS_H_
