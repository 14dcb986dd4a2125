#include "platform/options.h"

#include <getopt.h>

#include <string_view>

#include "platform/subprocess.h"

namespace kavrel::platform {
namespace {

// getopt_long hands back a long option as this plus its index in the
// table, apart from every character of a short option.
constexpr int kLongBase = 256;
// In the order-keeping mode that the leading "-" of the short options
// asks for, an operand comes back as code 1.
constexpr int kOperand = 1;

std::string ShortOptions(std::span<const OptionSpec> table) {
  // "-": operands are handed back in place, so the ones before "--" stay
  // apart from the ones after it; ":": a missing value is told apart from
  // an unknown option, and getopt itself prints nothing.
  std::string text = "-:";
  for (const OptionSpec& option_spec : table) {
    if (option_spec.Short == 0) continue;
    text += option_spec.Short;
    if (option_spec.Value != nullptr) text += ':';
  }
  return text;
}

std::vector<option> LongOptions(std::span<const OptionSpec> table) {
  std::vector<option> options;
  for (std::size_t i = 0; i < table.size(); ++i) {
    options.push_back(
        {table[i].Long,
         table[i].Value != nullptr ? required_argument : no_argument, nullptr,
         kLongBase + static_cast<int>(i)});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

const OptionSpec* SpecOf(std::span<const OptionSpec> table, int code) {
  if (code >= kLongBase) return &table[code - kLongBase];
  for (const OptionSpec& option_spec : table) {
    if (option_spec.Short != 0 && option_spec.Short == code)
      return &option_spec;
  }
  return nullptr;
}

// "--name" as given, without any "=value".
std::string GivenName(const char* arg) {
  std::string_view text(arg);
  return std::string(text.substr(0, text.find('=')));
}

std::string Quoted(const OptionSpec& option_spec, int code) {
  if (code >= kLongBase) return "'--" + std::string(option_spec.Long) + "'";
  return std::string("'-") + option_spec.Short + "'";
}

std::string UnknownLong(std::span<const OptionSpec> table, const char* arg) {
  std::string given = GivenName(arg);
  std::string_view name = std::string_view(given).substr(2);
  int matches = 0;
  for (const OptionSpec& option_spec : table) {
    if (std::string_view(option_spec.Long).starts_with(name)) ++matches;
  }
  if (matches > 1) return "option '" + given + "' is ambiguous";
  return "unknown option '" + given + "'";
}

std::string Fault(std::span<const OptionSpec> table, int result,
                  char* const* argv) {
  const char* arg = argv[optind - 1];
  if (result == ':') {
    return "option " + Quoted(*SpecOf(table, optopt), optopt) +
           " requires an argument";
  }
  if (optopt >= kLongBase) {
    return "option " + Quoted(*SpecOf(table, optopt), optopt) +
           " doesn't allow an argument";
  }
  if (optopt == 0) return UnknownLong(table, arg);
  return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

}  // namespace

bool ParseOptions(std::span<const OptionSpec> table,
                  const std::vector<std::string>& args, ParsedLine* parsed,
                  Error* err) {
  std::vector<std::string> texts = {"kavrel"};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgumentVector(&texts);
  int argc = static_cast<int>(texts.size());
  std::string short_options = ShortOptions(table);
  std::vector<option> long_options = LongOptions(table);

  *parsed = ParsedLine{};
  // 0 starts getopt afresh, whatever an earlier parse left behind.
  optind = 0;
  opterr = 0;
  int result;
  while ((result = getopt_long(argc, argv.data(), short_options.c_str(),
                               long_options.data(), nullptr)) != -1) {
    if (result == kOperand) {
      parsed->Operands.emplace_back(optarg);
    } else if (result == '?' || result == ':') {
      return Failed(err, {0, Fault(table, result, argv.data())});
    } else {
      parsed->Options.push_back(
          {SpecOf(table, result), optarg != nullptr ? optarg : ""});
    }
  }
  parsed->AfterDashDash.assign(texts.begin() + optind, texts.end());
  return true;
}

}  // namespace kavrel::platform
