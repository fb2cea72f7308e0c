/*
 * Sorts a tool's words in one pass into plain words, flags and option values, which the tool's
 * commands then query. Flags and values are stored under the long option name, so -o and --output
 * fill the same entry. Each misuse found here is thrown as a ToolUsageError.
 */
#include "app/tool_arguments.h"

namespace kuvo::app {
namespace {

const ToolOption* find(const std::vector<ToolOption>& options, const std::string& name) {
  for (const ToolOption& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

const ToolOption* findShort(const std::vector<ToolOption>& options, char letter) {
  for (const ToolOption& o : options)
    if (o.shortName == letter) return &o;
  return nullptr;
}

}  // namespace

ToolArguments::ToolArguments(const std::vector<std::string>& words, const std::vector<ToolOption>& given) {
  std::vector<ToolOption> options = given;
  options.push_back({"--help", 'h', false});
  options.push_back({"--quiet", 'q', false});
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      rest_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const ToolOption* option = nullptr;
    std::optional<std::string> attached;
    if (word.rfind("--", 0) == 0) {
      const std::size_t equals = word.find('=');
      // Without '=' the position is npos and substr keeps the whole word. "--format=csv" splits
      // into "--format" and "csv"; "--output=" attaches an empty value, which still counts as
      // given.
      option = find(options, word.substr(0, equals));
      if (equals != std::string::npos) attached = word.substr(equals + 1);
    } else if (word.size() >= 2) {
      option = findShort(options, word[1]);
      if (word.size() > 2) attached = word.substr(2);  // -o FILE written -oFILE
    }
    if (!option) throw ToolUsageError(word + ": no such option here");
    if (!option->takesValue) {
      // Short flags cannot be bundled: "-qx" is read as -q with the value "x" and refused.
      if (attached) throw ToolUsageError(word + ": " + option->name + " takes no value");
      flags_.insert(option->name);
      continue;
    }
    if (!attached) {
      if (i + 1 >= words.size()) throw ToolUsageError(word + ": a value must follow it");
      // The next word is taken whatever it looks like, so "--output -" works, but "--output
      // --quiet" makes "--quiet" the value. Advancing i keeps it from being read again.
      attached = words[++i];
    }
    // A repeated option keeps its last value.
    values_[option->name] = *attached;
  }
}

std::optional<std::string> ToolArguments::value(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string ToolArguments::choice(const std::string& name, const std::vector<std::string>& allowed,
                                  const std::string& fallback) const {
  const std::optional<std::string> given = value(name);
  if (!given) return fallback;
  for (const std::string& a : allowed)
    if (*given == a) return a;
  std::string list;
  for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
  throw ToolUsageError(name + " " + (given->empty() ? std::string("''") : *given) + ": not one of " + list);
}

void ToolArguments::expectWords(const std::vector<std::string>& needed, std::size_t most) const {
  // The count of words present is also the index of the first one missing: one word against
  // {"TABLE", "FILE.csv"} reports "FILE.csv missing".
  if (rest_.size() < needed.size()) throw ToolUsageError(needed[rest_.size()] + " missing");
  if (rest_.size() > most) throw ToolUsageError(rest_[most] + ": one word too many");
}

}  // namespace kuvo::app
