/*
 * Runs a private smbd on a loopback port for as long as a SambaShare lives. The constructor lays
 * out the scratch folder, then for each try picks a port, writes the configuration and calls
 * start(), which forks smbd and polls the port until it answers. The password is added once, after
 * the first configuration is written, because smbpasswd reads that file to find its database. The
 * destructor ends the server through stop(); port_ and pid_ carry the state between these steps,
 * and a pid_ of -1 means no server.
 */
#include "share/samba_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/run_command.h"

namespace kuvo::testing {
namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kSmbpasswd = "/usr/bin/smbpasswd";
constexpr const char* kPython = "/usr/bin/python3";
// Seconds allowed for each try, so three silent tries wait about a minute in all.
constexpr double kAnswerWait = 20.0;
constexpr int kStartTries = 3;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kAddress, &a.sin_addr);
  return a;
}

// A port of 127.0.0.1 that nobody listens on now: the system's choice for
// a socket bound to port 0. Another program could take it before smbd
// does; start() then fails and is tried again on another.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof a;
  int port = 0;
  // bind() does not write the chosen port back into the address, so getsockname() has to fetch it;
  // a port still 0 afterwards marks a failure of any step.
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
  return port;
}

// A completed connect shows that something listens on the port; nothing is sent, so it says
// nothing about the share itself.
bool answers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a = loopback(port);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

std::string userName() {
  // Null when the effective user has no passwd entry; the name then falls back to root.
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "root";
}

}  // namespace

// Returns the first reason found, and looks for the smbd file before going to the cost of starting
// Python.
std::optional<std::string> SambaShare::unavailable() {
  if (::access(kSmbd, X_OK) != 0) return std::string("smbd is not installed (Debian package samba)");
  if (runCommand(std::string(kPython) + " -c 'import impacket' 2>&1").status != 0)
    return std::string("impacket is not installed (Debian package python3-impacket)");
  if (::geteuid() != 0) return std::string("smbd serves a user's files only when started as root");
  return std::nullopt;
}

SambaShare::SambaShare(std::vector<std::string> shareSettings, const std::string& address) : user_(userName()) {
  if (address != kAddress)
    throw std::invalid_argument("the test share is served on 127.0.0.1 only, not on " + address);
  // The folders must be there before smbpasswd runs, since its database goes into private.
  for (const char* sub : {"data", "private", "lock", "state", "cache", "pid", "ncalrpc"})
    std::filesystem::create_directories(dir_.path(sub));
  // Each try takes a fresh port and so needs a fresh configuration; the user stays in the database
  // from the first one.
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    port_ = freePort();
    writeConfiguration(shareSettings);
    if (attempt == 0) {
      // With -s smbpasswd reads the new password and its repetition from standard input, hence the
      // two lines; -c points it at the scratch configuration instead of the system's.
      const CommandResult added = runCommand("printf '%s\\n%s\\n' " + shellQuoted(password_) + " " +
                                             shellQuoted(password_) + " | " + kSmbpasswd + " -c " +
                                             shellQuoted(dir_.path("smb.conf")) + " -a -s " + shellQuoted(user_));
      if (added.status != 0) throw std::runtime_error("smbpasswd could not add " + user_ + ": " + added.err);
    }
    if (start()) return;
  }
  // No destructor runs for an object whose constructor throws, but a start() that returned false
  // has already ended its server.
  throw std::runtime_error("smbd did not answer on 127.0.0.1; its log:\n" + log());
}

SambaShare::~SambaShare() { stop(); }

void SambaShare::writeConfiguration(const std::vector<std::string>& shareSettings) {
  const auto at = [&](const char* sub) { return dir_.path(sub); };
  std::string conf = "[global]\n";
  // A braced list in a range-for must have a single element type, so the plain literals are
  // wrapped in std::string.
  for (const std::string& line : {
           std::string("smb ports = ") + std::to_string(port_),
           std::string("interfaces = ") + kAddress,
           std::string("bind interfaces only = yes"),
           "private dir = " + at("private"),
           "lock directory = " + at("lock"),
           "state directory = " + at("state"),
           "cache directory = " + at("cache"),
           "pid directory = " + at("pid"),
           "ncalrpc dir = " + at("ncalrpc"),
           "passdb backend = tdbsam:" + at("private/passdb.tdb"),
           std::string("server role = standalone server"),
           std::string("disable netbios = yes"),
           std::string("load printers = no"),
           std::string("printcap name = /dev/null"),
           std::string("disable spoolss = yes"),
           std::string("log level = 1"),
       })
    conf += "  " + line + "\n";
  conf += std::string("[") + kShareName + "]\n  path = " + dataDir() + "\n  read only = no\n";
  // Follows the share's own header, so these lines belong to the share and not to [global].
  for (const std::string& line : shareSettings) conf += "  " + line + "\n";
  writeFile(dir_.path("smb.conf"), conf);
}

// Returns true once the port answers, false when smbd ended or the time ran out. Parent and child
// both call setpgid, so the group exists whichever of them runs first and stop() can signal it.
bool SambaShare::start() {
  const std::string conf = dir_.path("smb.conf"), logFile = dir_.path("smbd.log");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Its own process group, so that stop() reaches the servers it forks
    // for each connection; SIGTERM should the test process die.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; a changed parent id shows that
    // it died before.
    if (::getppid() != parent) ::_exit(127);
    // Appending keeps the output of earlier tries, so the constructor's error shows them all.
    const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::execl(kSmbd, kSmbd, "-s", conf.c_str(), "--foreground", "--no-process-group", "--debug-stdout", "-d1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kAnswerWait);
  while (std::chrono::steady_clock::now() < deadline) {
    if (answers(port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its number may be reused and must not be signalled again.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return false;
}

void SambaShare::stop() {
  // Without a server the negated id would hit others: -1 would become process 1, and 0 would mean
  // the test's own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // 0 means still running; the loop ends when the child is reaped or waitpid fails.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);  // a connection's server still ending
  pid_ = -1;
}

std::string SambaShare::log() const { return readFile(dir_.path("smbd.log")); }

}  // namespace kuvo::testing
