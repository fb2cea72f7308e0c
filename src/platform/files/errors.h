// Typed failures of the table engine. Every message names the file and what
// is wrong, in words a user can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace kuvo::table {

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file (or its memo file) does not exist.
class FileNotFound : public TableError {
 public:
  using TableError::TableError;
};

// The file exists but is not a dBASE table / index of a kind we read.
class NotATable : public TableError {
 public:
  using TableError::TableError;
};

// The file ends before its own header says it should.
class TruncatedFile : public TableError {
 public:
  using TableError::TableError;
};

// The header, a descriptor, a memo pointer or an index page contradicts
// itself or the file size.
class CorruptFile : public TableError {
 public:
  using TableError::TableError;
};

// Another program holds a lock we need.
class LockedError : public TableError {
 public:
  using TableError::TableError;
};

// A value that cannot be stored: too wide for its field, wrong type, or a
// field that is read-only.
class StoreRefused : public TableError {
 public:
  using TableError::TableError;
};

// A key or search expression that cannot be parsed or evaluated.
class ExpressionError : public TableError {
 public:
  using TableError::TableError;
};

// The operating system refused a read, write, lock or rename.
class IoError : public TableError {
 public:
  using TableError::TableError;
};

}  // namespace kuvo::table
