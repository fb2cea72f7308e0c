// The words after a tool's subcommand, read the way command-line programs
// are: options as --name VALUE, --name=VALUE or -x VALUE, flags as --name
// or -x, "--" ending the options, "-" a plain word (standard input or
// output), and the rest kept in order. A word that fits nothing is a
// ToolUsageError that names it, so the user sees which word was wrong.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kuvo::app {

// Wrong usage: the message names the word at fault.
class ToolUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ToolOption {
  std::string name;         // "--format"
  char shortName = 0;       // 'o' for -o, 0 for none
  bool takesValue = false;
};

class ToolArguments {
 public:
  // Reads `words` by `options`; "--help"/"-h" and "--quiet"/"-q" are known
  // to every subcommand. Throws ToolUsageError.
  ToolArguments(const std::vector<std::string>& words, const std::vector<ToolOption>& options);

  const std::vector<std::string>& rest() const { return rest_; }
  bool flag(const std::string& name) const { return flags_.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  bool help() const { return flag("--help"); }
  bool quiet() const { return flag("--quiet"); }

  // The value of `name` when given, which must be one of `allowed`; else
  // `fallback`. Throws ToolUsageError naming the option and the value.
  std::string choice(const std::string& name, const std::vector<std::string>& allowed,
                     const std::string& fallback) const;
  // Throws ToolUsageError unless every one of `needed` ("TABLE") has its
  // word and at most `most` words came; names the first word missing, or
  // the first one too many.
  void expectWords(const std::vector<std::string>& needed, std::size_t most) const;

 private:
  std::vector<std::string> rest_;
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
};

}  // namespace kuvo::app
