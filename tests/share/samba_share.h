// A real Samba file server for the tests: a share of a scratch folder,
// served by the system's smbd, started by the test in the foreground as
// an ordinary child process and bound to 127.0.0.1 alone.
//
// Everything smbd keeps (configuration, passwords, lock and state
// databases, its log) lives in the scratch folder, so it never meets a
// system smbd or another test's. The server is stopped by its process id
// when the object goes, whatever the test's outcome, and gets SIGTERM
// should the test process die first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/table_files.h"

namespace kuvo::testing {

// The share settings the README recommends for tables: no opportunistic
// locks (no client keeps a cached copy the server would not know is
// stale), locks handed to the system (so local programs and remote
// clients see each other's), reads and writes checked against locks.
inline const std::vector<std::string> kRecommendedShareSettings = {
    "oplocks = no", "level2 oplocks = no", "locking = yes", "posix locking = yes", "strict locking = auto"};

class SambaShare {
 public:
  static constexpr const char* kShareName = "tables";

  // Why a share cannot be served here (no smbd or impacket, or not run
  // as root, which smbd needs to serve a user's files); nullopt when it can.
  static std::optional<std::string> unavailable();

  // Starts smbd serving an empty data folder, with `shareSettings` as the
  // share's own lines (none: Samba's defaults). Throws std::invalid_argument
  // for any address but 127.0.0.1, std::runtime_error (with smbd's log)
  // when the server does not answer.
  explicit SambaShare(std::vector<std::string> shareSettings, const std::string& address = "127.0.0.1");
  ~SambaShare();
  SambaShare(const SambaShare&) = delete;
  SambaShare& operator=(const SambaShare&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The shared folder, and a file in it, as local programs see them.
  std::string dataDir() const { return dir_.path("data"); }
  std::string path(const std::string& name) const { return dir_.path("data/" + name); }
  // What smbd logged so far.
  std::string log() const;

 private:
  void writeConfiguration(const std::vector<std::string>& shareSettings);
  bool start();  // false when smbd ended without answering (say, its port was taken)
  void stop();

  ScratchDir dir_;
  std::string user_, password_ = "kuvo2-share";
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kuvo::testing
