/*
 * Drives a Python share client as a child process that takes commands and gives answers as lines
 * of text. The constructor forks it with one end of a socket pair as its standard input and output
 * and waits for the line "ready"; after that ask() sends a command and reads the next line.
 * reply() keeps bytes beyond that line in pending_ for the next call, and reports "timeout" or
 * "ended" in place of an answer. The hex functions turn bytes into plain digits and back.
 */
#include "share/share_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kuvo::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

ShareClient::ShareClient(const SambaShare& share, const std::string& convention) {
  // One socket pair carries both ways: a write to a client that is gone
  // then fails instead of raising SIGPIPE in the test.
  int ends[2];
  // Close-on-exec keeps the test's end out of the client, which would otherwise hold its own
  // channel open and never see it end; the dup2 copies on 0 and 1 do not inherit the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("no socket pair for the share client");
  const std::string errors = dir_.path("stderr");
  const std::vector<std::string> args = {kPython,
                                         KUVO2_SOURCE_DIR "/tests/share/share_client.py",
                                         "--port",
                                         std::to_string(share.port()),
                                         "--user",
                                         share.user(),
                                         "--password",
                                         share.password(),
                                         "--share",
                                         SambaShare::kShareName,
                                         "--convention",
                                         convention};
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Catches a parent that died before prctl took effect.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(ends[1], 0);
    ::dup2(ends[1], 1);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null; the pointers stay valid because args
    // outlives them.
    argv.push_back(nullptr);
    ::execv(kPython, argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  channel_ = ends[0];
  // Also catches "timeout" and "ended", which then appear in the error beside the client's stderr.
  const std::string ready = reply(30.0);
  if (ready != "ready") throw std::runtime_error("the share client did not come up (" + ready + "): " + this->errors());
}

ShareClient::~ShareClient() {
  if (channel_ >= 0) {
    send("quit");
    ::shutdown(channel_, SHUT_WR);
  }
  // Five seconds to leave by itself after "quit" and the end of its input, then SIGKILL.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (channel_ >= 0) ::close(channel_);
}

void ShareClient::send(const std::string& command) {
  const std::string line = command + "\n";
  std::size_t done = 0;
  // A stream socket may take only part of the line, so the rest is sent from where it stopped.
  while (done < line.size()) {
    const ssize_t n = ::send(channel_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client is gone: reply() says so
    done += static_cast<std::size_t>(n);
  }
}

std::string ShareClient::reply(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Looks in the buffer before the clock, so a line already received is returned even when time
    // is up. Reading "a\nb" returns "a" and keeps "b" until its newline comes.
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "timeout";
    pollfd p{channel_, POLLIN, 0};
    // Neither a quiet interval nor an interrupted poll ends the wait; the next turn checks the
    // deadline.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(channel_, buf, sizeof buf);
    if (n <= 0) return "ended";
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Answers are matched to commands by order alone, so after a bare send() its reply must be taken
// before asking again.
std::string ShareClient::ask(const std::string& command, double seconds) {
  send(command);
  return reply(seconds);
}

std::string ShareClient::errors() const { return readFile(dir_.path("stderr")); }

std::string fromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make a byte: "4f4b" gives "OK", and "4f4" gives "O", as an odd last digit is
  // dropped. stoi throws on a pair that does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a negative char would give a negative index; 0xE9 yields digits 14 and 9,
  // "e9".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace kuvo::testing
