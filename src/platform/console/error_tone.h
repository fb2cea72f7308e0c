// The error tone: the one short tone of a refusal (a key that cannot be
// used where it is pressed, a change that was not stored, a search that
// found nothing), so that every refusal sounds the same.
#pragma once

#include "platform/console/console.h"

namespace kuvo::console {

inline void errorTone(Console& con) { con.tone(300, 2); }

}  // namespace kuvo::console
