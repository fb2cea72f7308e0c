// NtxFile's change: its state and the steps of the index seam (ntx_file.h
// lists them with the states they pass through): taking the lock, writing
// the new pages, switching the header to them, taking a switch back or
// forgetting a change, and settling it. Copy on write: until the switch the
// old tree is whole.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_format.h"

namespace kuvo::table::ntx {

// ---- the change's state ----------------------------------------------------

namespace {

const char* nameOf(NtxFile::ChangeState state) {
  switch (state) {
    case NtxFile::ChangeState::kIdle: return "idle";
    case NtxFile::ChangeState::kBegun: return "begun";
    case NtxFile::ChangeState::kWritten: return "written";
    case NtxFile::ChangeState::kSwitched: return "switched";
    case NtxFile::ChangeState::kAbandoned: return "abandoned";
  }
  return "?";
}

}  // namespace

void NtxFile::requireState(const char* step, ChangeState state) const {
  if (state_ != state)
    throw std::logic_error(file_.path() + ": " + step + " in a change that is " + nameOf(state_) + ", not " +
                           nameOf(state));
}

void NtxFile::enterState(const char* step, std::initializer_list<ChangeState> from, ChangeState to) {
  if (std::find(from.begin(), from.end(), state_) == from.end())
    throw std::logic_error(file_.path() + ": " + step + " in a change that is " + nameOf(state_));
  state_ = to;
  checkState();
}

void NtxFile::checkState() const {
  auto disagree = [&](const char* what) {
    throw std::logic_error(file_.path() + ": the change is " + nameOf(state_) + " but " + what);
  };
  const bool locked = lock_.state() == IndexLock::State::kUpdate;
  const bool pagesKept = !pending_.empty() || !fresh_.empty() || !takenFree_.empty();
  switch (state_) {
    case ChangeState::kIdle:
      if (locked) disagree("the lock is held for a change");
      if (pagesKept) disagree("pages of a change are kept");
      if (switched_ || intentWritten_) disagree("a switch or an intent is unsettled");
      break;
    case ChangeState::kBegun:
    case ChangeState::kWritten:
      if (!locked) disagree("the lock is not held");
      if (switched_) disagree("the header names the new tree");
      break;
    case ChangeState::kSwitched:
      if (!locked) disagree("the lock is not held");
      break;
    case ChangeState::kAbandoned:
      if (!locked) disagree("the lock is not held");
      if (pagesKept) disagree("pages of it are kept");
      if (switched_) disagree("the header names its tree");
      break;
  }
}

// ---- one change -------------------------------------------------------------

void NtxFile::beginChange() {
  requireState("beginChange", ChangeState::kIdle);
  if (!writable()) throw StoreRefused(file_.path() + ": the index is open read-only");
  if (!header_.forCondition.empty())
    throw StoreRefused(file_.path() + ": this index has a FOR condition, which this program does not maintain");
  if (lock_.scanning()) lock_.endScan();  // a scan's kept lock gives way to the change
  lock_.beginUpdate(kIndexLockWait);
  try {
    refresh();
    {
      // The free chain's head as it is now: chaining freed pages rewrites
      // it without a new version, so a header read before may hold an old
      // one.
      std::uint8_t p[4];
      file_.readExact(8, p, sizeof p, "the index header");
      header_.freePage = le32(p);
    }
    cache_.clear();  // read every page fresh under the lock
    stack_.clear();
    pending_.clear();
    fresh_.clear();
    freedLater_.clear();
    takenFree_.clear();
    // What a change before this one left unfinished with its pages (it
    // stopped, or its chaining failed) is finished first.
    try {
      finishPages();
    } catch (const IoError&) {
    }
    freedLater_.clear();
    tailBefore_.assign(kPageSize - kIntentAt, '\0');
    file_.readExact(kIntentAt, tailBefore_.data(), tailBefore_.size(), "the index header");
  } catch (...) {
    lock_.endUpdate();
    throw;
  }
  sizeBefore_ = file_.size();
  nextFreeOffset_ = (sizeBefore_ + kPageSize - 1) / kPageSize * kPageSize;
  freeHeadBefore_ = header_.freePage;
  headerBefore_ = header_;  // the tree as it stands: the edits move the root in memory
  intentWritten_ = false;
  switched_ = false;
  enterState("beginChange", {ChangeState::kIdle}, ChangeState::kBegun);
}

void NtxFile::noteIntent(bool append, std::uint32_t recno, std::string_view oldKey) {
  requireState("noteIntent", ChangeState::kBegun);
  std::string old(oldKey);
  if (!append) old.resize(header_.keyLength, ' ');
  writeIntent(append ? Intent::Kind::kAppend : Intent::Kind::kEdit, recno, old);
}

void NtxFile::writeChange() {
  requireState("writeChange", ChangeState::kBegun);
  writeChangedPages();
  enterState("writeChange", {ChangeState::kBegun}, ChangeState::kWritten);
}

void NtxFile::switchChange() {
  requireState("switchChange", ChangeState::kWritten);
  switchHeader();
  enterState("switchChange", {ChangeState::kWritten}, ChangeState::kSwitched);
}

void NtxFile::unswitchChange() {
  requireState("unswitchChange", ChangeState::kSwitched);
  if (switched_) {
    // The old tree's pages are untouched until the change settles: the old
    // header names them again.
    std::uint8_t p[10];
    putLe16(p, headerBefore_.version);
    putLe32(p + 2, headerBefore_.root);
    putLe32(p + 6, freeHeadBefore_);
    file_.writeAt(2, p, sizeof p);
    header_.version = headerBefore_.version;
    header_.root = headerBefore_.root;
    switched_ = false;
  }
  state_ = ChangeState::kWritten;  // the old tree is the index again: the change is forgotten as one not switched
  abandonChange();
}

void NtxFile::abandonChange() {
  if (state_ == ChangeState::kAbandoned) return;
  if (state_ != ChangeState::kWritten) requireState("abandonChange", ChangeState::kBegun);
  abandon();
  intentWritten_ = false;
  // The header's tail (the intent) as it was.
  try {
    file_.writeAt(kIntentAt, tailBefore_.data(), tailBefore_.size());
  } catch (...) {
  }
  enterState("abandonChange", {ChangeState::kBegun, ChangeState::kWritten}, ChangeState::kAbandoned);
}

void NtxFile::endChange() {
  if (state_ == ChangeState::kBegun || state_ == ChangeState::kWritten) abandonChange();  // neither switched nor forgotten
  if (state_ == ChangeState::kIdle) requireState("endChange", ChangeState::kBegun);
  if (switched_) {
    settleSwitch();
    try {
      chainFreedPages();
    } catch (...) {
      // The new tree stands; pages that could not join the chain are leaked.
    }
  }
  switched_ = false;
  pending_.clear();
  fresh_.clear();
  takenFree_.clear();
  cache_.clear();
  stack_.clear();
  lock_.endUpdate();
  enterState("endChange", {ChangeState::kSwitched, ChangeState::kAbandoned}, ChangeState::kIdle);
}

void NtxFile::update(const std::function<void()>& change) {
  beginChange();
  struct End {
    NtxFile& file;
    ~End() { file.endChange(); }
  } end{*this};
  try {
    change();
    commit();
  } catch (...) {
    abandonChange();
    throw;
  }
}

void NtxFile::commit() {
  writeChange();
  switchChange();
}

void NtxFile::writeChangedPages() {
  moved_.clear();
  if (pending_.empty() && !intentWritten_) return;  // nothing changed
  // Every page of the old tree that the change touched moves to a new
  // place (the operations store every page on their path, so the pages
  // above a changed one are among them); pages taken for the change stay.
  std::map<std::uint32_t, std::uint32_t>& moved = moved_;
  for (const auto& [offset, node] : pending_)
    if (!fresh_.count(offset)) moved[offset] = 0;
  for (auto& [from, to] : moved) {
    to = allocatePage();
    freedLater_.push_back(from);
  }
  auto placed = [&](std::uint32_t offset) {
    auto it = moved.find(offset);
    return it == moved.end() ? offset : it->second;
  };
  // What the change does with pages, for the next program should it stop
  // here; then the new pages, their children where the change moved them,
  // written where they go (in file order). The header is switched to them
  // by switchHeader.
  writePages(placed(header_.root));
  std::map<std::uint32_t, std::string> images;
  for (const auto& [offset, node] : pending_) {
    Node n = node;
    n.offset = placed(offset);
    for (Item& item : n.items)
      if (item.child) item.child = placed(item.child);
    if (n.extra) n.extra = placed(n.extra);
    images[n.offset] = encodeNode(n, header_);
  }
  for (const auto& [offset, raw] : images) file_.writeAt(offset, raw.data(), raw.size());
  newRoot_ = placed(header_.root);
}

void NtxFile::switchHeader() {
  if (pending_.empty() && !intentWritten_) return;  // nothing changed
  const std::uint32_t root = newRoot_;
  const std::uint16_t version = static_cast<std::uint16_t>(header_.version + 1);
  std::uint8_t p[10];
  putLe16(p, version);
  putLe32(p + 2, root);
  putLe32(p + 6, header_.freePage);
  file_.writeAt(2, p, sizeof p);
  header_.root = root;
  header_.version = version;
  switched_ = true;
}

void NtxFile::settleSwitch() {
  if (!switched_) return;
  // The switch is made: the change stands, whatever fails from here on
  // (an intent left behind is finished by the next program, harmlessly).
  pending_.clear();
  fresh_.clear();
  takenFree_.clear();
  if (intentWritten_) {
    intentWritten_ = false;
    try {
      const char zeros[8] = {};
      file_.writeAt(kIntentAt, zeros, sizeof zeros);
    } catch (const IoError&) {
    }
  }
}

void NtxFile::abandon() {
  pending_.clear();
  fresh_.clear();
  freedLater_.clear();
  header_.freePage = freeHeadBefore_;
  header_.root = headerBefore_.root;
  header_.version = headerBefore_.version;
  cache_.clear();
  stack_.clear();
  try {
    // Free pages the change wrote into take their old bytes (the chain
    // stays whole), and the file its old end.
    for (const auto& [page, raw] : takenFree_) file_.writeAt(page, raw.data(), raw.size());
    if (file_.size() > sizeBefore_) file_.truncate(sizeBefore_);
  } catch (...) {
    // Unused by the old tree either way: they only waste room.
  }
  takenFree_.clear();
}

}  // namespace kuvo::table::ntx
