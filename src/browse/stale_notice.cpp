#include "browse/stale_notice.h"

#include <filesystem>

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
  if (ctx.env.set.catalan()) return index + " no \xC3\xA9" "s al dia; refeu-lo: " + command;
  return index + " no est\xC3\xA1 al d\xC3\xAD" "a; reh\xC3\xA1" "galo: " + command;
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
