/*
 * Runs the sample site script as a child under the given interpreter, with its stdin and stdout on
 * pipes. The constructor reads the child's first stdout line, takes the three addresses from it,
 * and keeps the write end of the stdin pipe open for as long as the object lives. Failures never
 * throw; they are left in error_ for ok() and error(). The destructor closes that stdin end first,
 * then waits for the child and kills it if it does not exit.
 */
#include "sample_site_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace pianzhou::testing {
namespace {

// The value after "key=" up to the next blank, or "".
std::string field(std::string_view line, std::string_view key) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = line.find_first_of(" \r\n", begin);
  // Without a following blank or line end, npos as the length takes the rest of the line.
  return std::string(line.substr(begin, end == std::string_view::npos ? end : end - begin));
}

}  // namespace

SampleSiteProcess::SampleSiteProcess(const std::string& python, const std::string& script,
                                     const std::string& state_dir, int slow_ms) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps these ends out of other programs; the child's dup2 copies onto 0 and 1 do
  // not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    error_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);

  const std::string slow = std::to_string(slow_ms);
  std::vector<std::string> args = {python,      script, "--state",          state_dir,
                                   "--slow-ms", slow,   "--exit-with-stdin"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn does no PATH search, so python must be a usable path.
  const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that a read on out_pipe[0] sees end of file once the
  // child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  // This is kept even when the spawn fails, so the destructor still closes it.
  stdin_fd_ = in_pipe[1];
  if (spawned != 0) {
    pid_ = -1;
    close(out_pipe[0]);
    error_ = std::string("cannot start ") + python + ": " + std::strerror(spawned);
    return;
  }

  // The first start makes the certificates with openssl; allow for a slow machine.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_pipe[0], POLLIN, 0};
    // The 200 ms poll timeout lets the 60 s deadline be checked even while the child stays silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    // A read of 0 means the child closed its stdout, so the line will not come.
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  search_host_ = field(line, "search=");
  main_host_ = field(line, "main=");
  ca_file_ = field(line, "ca=");
  // pid_ stays set here, so the destructor still stops a child that gave no usable line.
  if (search_host_.empty() || main_host_.empty() || ca_file_.empty()) {
    error_ = "the sample site did not report its addresses: " + line;
  }
}

SampleSiteProcess::~SampleSiteProcess() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the child's signal to stop
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    // The child is given up to 100 × 50 ms = 5 s to exit after seeing end of file on its stdin.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace pianzhou::testing
