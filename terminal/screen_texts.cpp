#include "terminal/screen_texts.h"

#include <string>

#include "terminal/output.h"

namespace kavrel {

ScreenTexts Texts;

namespace {

const std::string kEsc = "\x1b";

// The five colour changes of the banner, as (position, colour) from the
// highest position down, so that each insertion keeps the lower positions
// valid. Positions count from 1 in the plain banner.
std::string ColourBannerText() {
  std::string banner = kBanner;
  const std::pair<std::size_t, std::string_view> kChanges[] = {
      {52, Texts.ColourCyan},
      {48, Texts.ColourYellow},
      {17, Texts.ColourCyan},
      {3, Texts.ColourWhite},
      {1, Texts.ColourMagenta}};
  for (const auto& [position, colour] : kChanges) {
    banner.insert(position - 1, colour);
  }
  return banner;
}

}  // namespace

void InitScreenTexts() {
  Texts.ColourYellow = kEsc + "[1;33;40m";
  Texts.ColourCyan = kEsc + "[0;40;36m";
  Texts.ColourWhite = kEsc + "[0;40;37m";
  Texts.ColourMagenta = kEsc + "[1;40;35m";
  Texts.ColourGreen = kEsc + "[1;40;32m";
  Texts.ColourTitle = kEsc + "[1;44;33m";
  Texts.ColourBanner = ColourBannerText();
  Texts.MenuTitle = "-= Questionnaire Menu =-";
  Texts.MenuTitleColour = Texts.ColourTitle.str() + Texts.MenuTitle.str();
  Texts.PreviewTitle = "-= Preview Mode =-";
  Texts.PreviewTitleColour = Texts.ColourTitle.str() + Texts.PreviewTitle.str();
  Texts.SelectPromptColour = kEsc + "[1;37;40mSelect: ";
  Texts.MorePromptColour = Texts.ColourWhite.str() + "More? [Yes]/No";
  Texts.PressKeyPromptColour =
      Texts.ColourCyan.str() + "Press a key to continue";
  Texts.AnsweredTextColour =
      Texts.ColourGreen.str() + " user(s) have answered this questionnaire.";
}

}  // namespace kavrel
