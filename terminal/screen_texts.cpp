#include "terminal/screen_texts.h"

#include <string>

#include "terminal/state.h"

namespace kavrel {
namespace {

ScreenTexts texts;

const std::string kEsc = "\x1b";

// The five colour changes of the banner, as (position, colour) from the
// highest position down, so that each insertion keeps the lower positions
// valid. Positions count from 1 in the plain banner.
std::string ColourBannerText() {
  std::string banner = kBanner;
  const std::pair<std::size_t, std::string_view> kChanges[] = {
      {52, texts.ColourCyan},
      {48, texts.ColourYellow},
      {17, texts.ColourCyan},
      {3, texts.ColourWhite},
      {1, texts.ColourMagenta}};
  for (const auto& [position, colour] : kChanges) {
    banner.insert(position - 1, colour);
  }
  return banner;
}

}  // namespace

const ScreenTexts& Texts = texts;

void InitScreenTexts() {
  texts.ColourYellow = kEsc + "[1;33;40m";
  texts.ColourCyan = kEsc + "[0;40;36m";
  texts.ColourWhite = kEsc + "[0;40;37m";
  texts.ColourMagenta = kEsc + "[1;40;35m";
  texts.ColourGreen = kEsc + "[1;40;32m";
  texts.ColourTitle = kEsc + "[1;44;33m";
  texts.ColourBanner = ColourBannerText();
  texts.MenuTitle = "-= Questionnaire Menu =-";
  texts.MenuTitleColour = texts.ColourTitle.str() + texts.MenuTitle.str();
  texts.PreviewTitle = "-= Preview Mode =-";
  texts.PreviewTitleColour = texts.ColourTitle.str() + texts.PreviewTitle.str();
  texts.SelectPromptColour = kEsc + "[1;37;40mSelect: ";
  texts.MorePromptColour = texts.ColourWhite.str() + "More? [Yes]/No";
  texts.PressKeyPromptColour =
      texts.ColourCyan.str() + "Press a key to continue";
  texts.AnsweredTextColour =
      texts.ColourGreen.str() + " user(s) have answered this questionnaire.";
}

}  // namespace kavrel
