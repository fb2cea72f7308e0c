// A long run of whole steps (an import's rows) that a termination signal
// ends between two steps instead of inside one: while a StopRequest lives,
// the termination signals only raise its flag, which the loop looks at
// before each step; it then stops and says how far it got. Only one lives
// at a time; the handlers before it come back when it ends.
#pragma once

#include <csignal>

namespace kuvo::system {

class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Whether a termination signal came; which one (0: none).
  bool requested() const;
  int signal() const;
};

}  // namespace kuvo::system
