/*
 * Fills in the settings first, then shows either the about screen or the table; openAndBrowse
 * relies on the row and column limits set here.
 */
#include "app/startup.h"

#include "screens/about.h"

namespace kuvo::app {

void q_confi(Env& env, reader::ReaderSettings& reader) {
  reader.scoreboard = false;
  env.con.setCursorShape(0);
  env.con.setBlink(false);
}

int run(Env& env, system::Environment& system, reader::ReaderSettings& reader, const CommandLine& cl,
        Outcome& outcome) {
  env.set.fv_nTemps = 180;
  q_confi(env, reader);
  env.set.nLang = cl.nLang;
  // Last indices, not counts: 24 on a 25-row screen.
  env.set.nMaxRow = env.con.lastRow();
  env.set.nMaxCol = env.con.lastCol();
  if (cl.info) {
    About(env);
    return 0;
  }
  return openAndBrowse(env, system, reader, cl, outcome);
}

}  // namespace kuvo::app
