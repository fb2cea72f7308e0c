#include "browse/stale_notice.h"

#include <filesystem>

#include "browse/notice_text.h"
#include "platform/files/errors.h"

namespace kuvo {

namespace {

// A path as the user would type it here: without the current folder.
std::string fromHere(const std::string& path) {
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string() + "/";
  return !error && path.compare(0, here.size(), here) == 0 ? path.substr(here.size()) : path;
}

}  // namespace

std::string staleNotice(const Context& ctx, const table::StaleIndex& stale) {
  // Short enough for the bottom row with the command whole; what is
  // missing goes to standard error after the session (the table's words).
  const std::string index = fromHere(stale.path);
  const std::string command = "kuvo2-index reindex " + fromHere(ctx.table.path()) + " " + index;
  const bool catalan = ctx.env.set.catalan();
  std::string line = catalan ? index + " no \xC3\xA9" "s al dia; refeu-lo: " + command
                             : index + " no est\xC3\xA1 al d\xC3\xAD" "a; reh\xC3\xA1" "galo: " + command;
  if (characters(line) <= 80) return line;
  // Long paths: the command's name, and its whole form on standard error.
  line = catalan ? index + " no \xC3\xA9" "s al dia; refeu-lo amb kuvo2-index reindex"
                 : index + " no est\xC3\xA1 al d\xC3\xAD" "a; reh\xC3\xA1" "galo con kuvo2-index reindex";
  return fitted(line, 80);
}

void lookForStaleIndexes(Context& ctx) {
  std::vector<table::StaleIndex> stale;
  try {
    stale = ctx.table.checkIndexesCurrent();
  } catch (const table::TableError&) {
    return;
  }
  ctx.staleNotice = stale.empty() ? std::string() : staleNotice(ctx, stale.front());
  if (ctx.staleNotice.empty()) return;
  if (ctx.notice)
    for (const table::StaleIndex& one : stale) ctx.notice->keep(table::staleIndexMessage(ctx.table, one));
  ctx.tell(ctx.staleNotice);
}

}  // namespace kuvo
