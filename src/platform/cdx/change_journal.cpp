// The journal of index changes and its recovery; see change_journal.h.
#include "platform/cdx/change_journal.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"
#include "platform/files/le.h"

namespace kuvo::table::cdx {
namespace {

// Makes a set of in-place node writes recoverable after a kill. A change is encoded with its old
// and new bytes, flushed to a journal, written to the index, and the journal is then removed;
// recovery decodes the journal, compares it with the index and writes one side of the images. The
// order carries the guarantee: the journal must be on disk before the first index write, and the
// index must be flushed before the journal goes. The journal's presence is the only state shared
// between runs.
constexpr char kMagic[] = "KUVO2IXJ";
constexpr char kEnd[] = "KUVO2END";
constexpr std::uint32_t kVersion = 1;

// Bytes are taken as unsigned, so those above 127 are not sign-extended into the hash; the
// multiplication wraps modulo 2^64 by design.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void append64(std::string& out, std::uint64_t v) {
  std::uint8_t b[8];
  putLe64(b, v);
  out.append(reinterpret_cast<const char*>(b), 8);
}
void append32(std::string& out, std::uint32_t v) {
  std::uint8_t b[4];
  putLe32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

std::string encodeJournal(const ChangeSet& changes) {
  std::string out(kMagic, 8);
  append64(out, changes.sizeBefore);
  append64(out, changes.sizeAfter);
  append32(out, static_cast<std::uint32_t>(changes.images.size()));
  append32(out, kVersion);
  for (const NodeImage& image : changes.images) {
    append64(out, image.offset);
    append32(out, static_cast<std::uint32_t>(image.after.size()));
    // An empty old image marks a node appended by the change. Only one length is stored for both
    // sides, so old bytes, where present, must be as long as the new ones.
    append32(out, image.before.empty() ? 0 : 1);
    out += image.before;
    out += image.after;
  }
  // The hash is computed before its own bytes are appended, so it covers the header and the images
  // only.
  append64(out, fnv1a(out));
  out.append(kEnd, 8);
  return out;
}

// The change set of a whole journal; nullopt for one cut short or damaged.
std::optional<ChangeSet> decodeJournal(const std::string& bytes) {
  // 48 is the 32-byte header plus hash and end mark, the size of a journal with no images. Testing
  // it first keeps the fixed offsets below in range.
  if (bytes.size() < 48 || bytes.compare(0, 8, kMagic) != 0 || bytes.compare(bytes.size() - 8, 8, kEnd) != 0)
    return std::nullopt;
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t body = bytes.size() - 16;
  if (le64(b + body) != fnv1a(bytes.substr(0, body)) || le32(b + 28) != kVersion) return std::nullopt;
  ChangeSet set;
  set.sizeBefore = le64(b + 8);
  set.sizeAfter = le64(b + 16);
  const std::uint32_t n = le32(b + 24);
  std::size_t at = 32;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (at + 16 > body) return std::nullopt;
    NodeImage image;
    image.offset = le64(b + at);
    const std::size_t length = le32(b + at + 8);
    const bool hasBefore = le32(b + at + 12) != 0;
    at += 16;
    // Compared with what remains rather than added to the position. An image with old bytes needs
    // its length twice: 512-byte nodes take 1024 bytes after their 16-byte head.
    if (length > body - at || (hasBefore && 2 * length > body - at)) return std::nullopt;
    if (hasBefore) {
      image.before = bytes.substr(at, length);
      at += length;
    }
    image.after = bytes.substr(at, length);
    at += length;
    set.images.push_back(std::move(image));
  }
  // Bytes left over after the last image mean that the count does not match the contents.
  if (at != body) return std::nullopt;
  return set;
}

std::optional<std::string> readWhole(Environment& env, const std::string& path) {
  if (!env.infoAt(path)) return std::nullopt;
  DbFile file(env, path, DbFile::Mode::kReadOnly);
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  // A short read shrinks the string, so the decoder judges only bytes that were really read.
  bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// The folder is flushed too, or the removed journal could come back after a crash and be applied
// to a later index.
void removeJournal(Environment& env, const std::string& journal) {
  env.remove(journal);
  syncFolderOf(env, journal);
}

void writeImages(DbFile& file, const ChangeSet& changes, bool after) {
  for (const NodeImage& image : changes.images) {
    const std::string& bytes = after ? image.after : image.before;
    if (!after && image.before.empty()) continue;  // a new node: cut off below
    file.writeAt(image.offset, bytes.data(), bytes.size());
  }
  // Appended nodes have no old bytes to restore, so cutting to the earlier size is what removes
  // them.
  if (!after && file.size() > changes.sizeBefore) file.truncate(changes.sizeBefore);
  // Callers remove the journal after this returns, so the writes must have reached the disk by
  // then.
  file.sync();
}

}  // namespace

void writeChange(DbFile& file, const ChangeSet& changes) { writeImages(file, changes, true); }
void undoChange(DbFile& file, const ChangeSet& changes) { writeImages(file, changes, false); }

std::string journalPathOf(const std::string& indexPath) {
  const std::string folder = folderOf(indexPath);
  const std::size_t slash = indexPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? indexPath : indexPath.substr(slash + 1);
  return folder + "/.kuvo2-index-" + name + ".journal";
}

void ChangeJournal::prepare(const ChangeSet& changes) {
  const std::string path = journalPathOf(indexPath_);
  // Tested outside the try block, so this refusal leaves the earlier journal in place for
  // recovery.
  if (env_.infoAt(path))
    throw LockedError(indexPath_ + ": a change of it that another run left unfinished must be recovered first");
  const std::string bytes = encodeJournal(changes);
  try {
    DbFile journal(env_, path, DbFile::Mode::kCreateExclusive, 0644);
    journal.writeAt(0, bytes.data(), bytes.size());
    journal.sync();
    syncFolderOf(env_, path);
  } catch (...) {
    env_.remove(path);
    throw;
  }
}

void ChangeJournal::commit() { removeJournal(env_, journalPathOf(indexPath_)); }

void applyChange(DbFile& file, const ChangeSet& changes) {
  // An empty change leaves without creating a journal.
  if (changes.empty()) return;
  ChangeJournal journal(file.environment(), file.path());
  journal.prepare(changes);
  try {
    writeChange(file, changes);
  } catch (...) {
    // The journal is removed only once the undo has been written and flushed. An error in the undo
    // is swallowed here, so that the caller gets the first error from the rethrow below.
    try {
      undoChange(file, changes);
      journal.commit();
    } catch (const TableError&) {
      // The journal stays: the next recover puts the old images back.
    }
    throw;
  }
  // Outside the try block: a failure to remove the journal does not undo an index that is already
  // whole.
  journal.commit();
}

Recovery recoverChange(Environment& env, const std::string& indexPath, bool finish) {
  const std::string path = journalPathOf(indexPath);
  const std::optional<std::string> bytes = readWhole(env, path);
  if (!bytes) return Recovery::kNothing;
  const std::optional<ChangeSet> changes = decodeJournal(*bytes);
  if (!changes) {
    removeJournal(env, path);  // cut short: the index was never written
    return Recovery::kNothing;
  }
  DbFile file(env, indexPath, DbFile::Mode::kReadWrite);
  // Thrown before the journal is touched, so a later run with write access can still recover.
  if (file.readOnly()) throw IoError(indexPath + ": a stopped change cannot be finished in a file we may only read");
  // All images are checked before the first write, so a foreign index is left unchanged. Images
  // may differ in state: a kill after the first of three replaced nodes leaves new, old, old,
  // which passes.
  for (const NodeImage& image : changes->images) {
    std::string now(image.after.size(), '\0');
    now.resize(file.readAt(image.offset, now.data(), now.size()));
    const bool isOld = !image.before.empty() && now == image.before;
    const bool isNew = now == image.after;
    const bool isPartNew = image.before.empty();  // past the old end: anything the kill left
    if (!isOld && !isNew && !isPartNew) {
      // These images no longer describe the index, and a journal left here would make the next
      // prepare refuse.
      removeJournal(env, path);
      return Recovery::kForeign;
    }
  }
  // Writes the images of the chosen side again, whatever state each was in. A kill during this
  // step leaves the journal, and the next recovery can repeat it with the same result.
  writeImages(file, *changes, finish);
  removeJournal(env, path);
  return finish ? Recovery::kFinished : Recovery::kUndone;
}

}  // namespace kuvo::table::cdx
