#include "table_tools/table_export.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/files/errors.h"
#include "table_tools/exported_value.h"

namespace kuvo::tools {
namespace {

// The export's output: room is made before each record (and before each
// value of unknown size), then bytes are put without further checks, and
// written out in blocks of about a megabyte.
class Output {
 public:
  explicit Output(ToolOutput& out) : out_(out), bytes_(2u << 20, '\0') {}

  void room(std::size_t more) {
    if (used_ + more > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, used_ + more));
  }
  void put(char c) { bytes_[used_++] = c; }
  void put(std::string_view s) {
    std::memcpy(bytes_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  // Writes what is held when it passes a megabyte (or always, at the end).
  void flush(bool always = false) {
    if (used_ == 0 || (!always && used_ < (1u << 20))) return;
    out_.write(std::string_view(bytes_.data(), used_));
    used_ = 0;
  }

 private:
  ToolOutput& out_;
  std::string bytes_;
  std::size_t used_ = 0;
};

// U+FFFD in UTF-8: what a byte the code page leaves undefined becomes. No
// defined byte of any code page reads as it.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// At most how many bytes a value of `length` bytes of text becomes: three
// bytes of UTF-8 each, doubled when every one needs quoting or escaping.
std::size_t textBound(std::size_t length) { return length * 6 + 8; }

void putCsvField(Output& out, std::string_view value) {
  out.room(textBound(value.size()));
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.put(value);
    return;
  }
  out.put('"');
  for (char c : value) {
    if (c == '"') out.put('"');
    out.put(c);
  }
  out.put('"');
}

void putJsonString(Output& out, std::string_view value) {
  std::string quoted;
  appendJsonString(quoted, value);
  out.room(quoted.size());
  out.put(quoted);
}

// The common field types written straight from the record's bytes: what
// exportField gives, without building a value. Room for textBound of the
// field's length is made by the caller. Returns false (having put
// nothing) for a value it leaves to exportField.
class FastField {
 public:
  FastField(const CodePageText& text, bool csv) : text_(text), csv_(csv) {}

  // Whether the last text put held a byte the code page leaves undefined.
  bool undefinedByte = false;

  bool put(Output& out, char type, std::string_view raw) {
    switch (type) {
      case 'C': return putText(out, raw);
      case 'N':
      case 'F': return putNumber(out, raw);
      case 'D': return putDate(out, raw);
      case 'L': {
        const char c = raw.empty() ? ' ' : raw[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') out.put("true");
        else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') out.put("false");
        else null(out);
        return true;
      }
      default: return false;
    }
  }

 private:
  void null(Output& out) const {
    if (!csv_) out.put("null");
  }

  bool putText(Output& out, std::string_view raw) {
    std::size_t end = raw.size();
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
    raw = raw.substr(0, end);
    bool plain = true;  // printable ASCII with nothing to quote or escape
    for (const char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F || c == '"' || c == ',' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      if (!csv_) out.put('"');
      out.put(raw);
      if (!csv_) out.put('"');
      return true;
    }
    scratch_.clear();
    text_.appendUtf8(scratch_, raw);
    undefinedByte = scratch_.find(kReplacement) != std::string::npos;
    if (csv_) putCsvField(out, scratch_);
    else putJsonString(out, scratch_);
    return true;
  }

  bool putNumber(Output& out, std::string_view raw) {
    if (raw.find_first_not_of(' ') == std::string_view::npos) {
      null(out);
      return true;
    }
    const std::optional<NumberParts> parts = storedNumberParts(raw);
    if (!parts) return false;  // no number: exportField says why
    if (parts->negative) out.put('-');
    if (parts->zeroFirst) out.put('0');
    out.put(parts->digits);
    return true;
  }

  bool putDate(Output& out, std::string_view raw) {
    if (raw.find_first_not_of(' ') == std::string_view::npos || raw == "00000000") {
      null(out);
      return true;
    }
    if (!storedDate(raw)) return false;
    if (!csv_) out.put('"');
    out.put(raw.substr(0, 4));
    out.put('-');
    out.put(raw.substr(4, 2));
    out.put('-');
    out.put(raw.substr(6, 2));
    if (!csv_) out.put('"');
    return true;
  }

  const CodePageText& text_;
  bool csv_;
  std::string scratch_;
};

// What the export needs of each field, worked out once.
struct FieldPlan {
  int index;
  char type;
  std::size_t offset, length;
  bool fast;             // a type FastField writes, not in the memo file
  bool nullable;
  std::string jsonKey;   // "\"NAME\":"
};

}  // namespace

std::vector<std::string> exportedNames(const table::Table& table) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (int i = 1; i <= table.fieldCount(); ++i) taken.insert(table.fieldName(i));
  std::set<std::string> used;
  for (int i = 1; i <= table.fieldCount(); ++i) {
    std::string name = table.fieldName(i);
    if (used.count(name)) {
      // NAME_2, NAME_3, ...: the first that no field has and none before took.
      for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!taken.count(candidate) && !used.count(candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    used.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

ExportReport exportTable(table::Table& table, const CodePageText& text, const ExportOptions& options, ToolOutput& file) {
  ExportReport report;
  const bool csv = options.format == ExportFormat::kCsv;
  const bool markDeleted = options.deleted == DeletedRecords::kInclude;
  Output out(file);

  const std::vector<std::string> names = exportedNames(table);
  std::vector<int> chosen = options.fields;
  if (chosen.empty())
    for (int i = 1; i <= table.fieldCount(); ++i) chosen.push_back(i);
  std::vector<FieldPlan> plans;
  std::size_t recordBound = 64;
  for (const int i : chosen) {
    const table::FieldDesc& f = table.fieldDesc(i);
    FieldPlan plan{i, f.type, static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length),
                   !f.inMemoFile && (f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L'),
                   f.nullBit >= 0, {}};
    // Field names are ASCII in every table this reads; a stray byte is
    // carried over as its character.
    appendJsonString(plan.jsonKey, text.toUtf8(names[static_cast<std::size_t>(i - 1)]));
    plan.jsonKey += ':';
    recordBound += plan.jsonKey.size() + textBound(plan.length) + 8;
    plans.push_back(std::move(plan));
  }

  if (csv) {
    bool first = true;
    if (markDeleted) {
      putCsvField(out, "_deleted");
      first = false;
    }
    for (const int i : chosen) {
      out.room(2);
      if (!first) out.put(',');
      putCsvField(out, text.toUtf8(names[static_cast<std::size_t>(i - 1)]));
      first = false;
    }
    out.room(2);
    out.put("\r\n");
  }
  const std::uint64_t total = table.recordCount();
  std::uint64_t visited = 0;
  std::string problem;
  FastField fast(text, csv);
  // The first byte of text the code page leaves undefined is named once.
  bool undefinedNamed = false;
  auto noteUndefined = [&](table::Table& t, int index) {
    if (undefinedNamed) return;
    undefinedNamed = true;
    report.notes.push_back("record " + std::to_string(t.recno()) + ", field " + t.fieldName(index) +
                           ": a byte that code page " + std::to_string(text.number()) +
                           " does not define is exported as U+FFFD (the first such byte; others are not named)");
  };
  table.forEachWholeRecord([&](table::Table& t) {
    if (options.progress && ++visited % 65536 == 0) options.progress(visited, total);
    const bool deleted = t.deleted();
    if ((deleted && options.deleted == DeletedRecords::kSkip) || (!deleted && options.deleted == DeletedRecords::kOnly))
      return;
    const std::string_view record = t.recordBytes();
    out.room(recordBound);
    if (!csv) out.put('{');
    bool first = true;
    if (markDeleted) {
      out.put(csv ? (deleted ? "true" : "false") : (deleted ? "\"_deleted\":true" : "\"_deleted\":false"));
      first = false;
    }
    for (const FieldPlan& plan : plans) {
      if (!first) out.put(',');
      first = false;
      if (!csv) out.put(plan.jsonKey);
      if (plan.fast && !(plan.nullable && t.fieldNull(plan.index))) {
        fast.undefinedByte = false;
        const bool put = fast.put(out, plan.type, record.substr(plan.offset, plan.length));
        if (fast.undefinedByte) noteUndefined(t, plan.index);
        if (put) continue;
      }
      problem.clear();
      const ExportedValue v = exportField(t, plan.index, text, problem);
      if (!problem.empty()) report.problems.push_back("record " + std::to_string(t.recno()) + ": " + problem);
      switch (v.kind) {
        case ExportedValue::Kind::kNull:
          if (!csv) out.put("null");
          break;
        case ExportedValue::Kind::kNumber:
          out.room(v.text.size());
          out.put(v.text);
          break;
        case ExportedValue::Kind::kTrue: out.put("true"); break;
        case ExportedValue::Kind::kFalse: out.put("false"); break;
        case ExportedValue::Kind::kText:
          if (v.text.find(kReplacement) != std::string::npos) noteUndefined(t, plan.index);
          if (csv) putCsvField(out, v.text);
          else putJsonString(out, v.text);
          break;
      }
      // Room for the rest of the record again, past a value of any size.
      out.room(recordBound);
    }
    out.put(csv ? "\r\n" : "}\n");
    ++report.written;
    out.flush();
  });
  out.flush(true);
  if (options.progress) options.progress(total, total);
  return report;
}

}  // namespace kuvo::tools
