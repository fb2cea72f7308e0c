// Another machine's program on a table of the test share: the impacket
// client (share_client.py) run as a co-process, one command a line on its
// standard input and one reply a line back. The commands are listed in
// the script; ask() waits for each reply.
#pragma once

#include <sys/types.h>

#include <string>

#include "share/samba_share.h"

namespace kuvo::testing {

class ShareClient {
 public:
  // Connects to `share` as its user, following `convention`'s lock offsets.
  // Throws std::runtime_error when the client does not come up.
  explicit ShareClient(const SambaShare& share, const std::string& convention = "classic");
  ~ShareClient();
  ShareClient(const ShareClient&) = delete;
  ShareClient& operator=(const ShareClient&) = delete;

  // Sends one command and returns its reply ("timeout" when none comes
  // within `seconds`, "ended" when the client is gone).
  std::string ask(const std::string& command, double seconds = 20.0);
  // Sends a command without waiting; its reply is read by reply().
  void send(const std::string& command);
  std::string reply(double seconds = 20.0);
  // What the client wrote to standard error (its failures).
  std::string errors() const;

 private:
  ScratchDir dir_;  // its standard error
  pid_t pid_ = -1;
  int channel_ = -1;  // the client's standard input and output
  std::string pending_;  // read and not yet returned
};

// The bytes of a hex text, and back.
std::string fromHex(const std::string& hex);
std::string toHex(const std::string& bytes);

}  // namespace kuvo::testing
