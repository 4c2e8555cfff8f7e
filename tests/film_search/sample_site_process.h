// The sample site (tools/sample-site/sample_site.py) as a child process of a
// test or benchmark: started on loopback with ports picked by the system,
// stopped by the destructor. The child also stops by itself when its stdin
// reaches its end, so a crashed test leaves no server behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace pianzhou::testing {

class SampleSiteProcess {
 public:
  // Starts python3 on the script with its certificates in state_dir (made on
  // first use) and waits for the line naming its addresses. ok() tells
  // whether that worked; error() says why not.
  SampleSiteProcess(const std::string& python, const std::string& script,
                    const std::string& state_dir, int slow_ms = 1500);
  ~SampleSiteProcess();
  SampleSiteProcess(const SampleSiteProcess&) = delete;
  SampleSiteProcess& operator=(const SampleSiteProcess&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& search_host() const { return search_host_; }  // "http://127.0.0.1:P"
  const std::string& main_host() const { return main_host_; }      // "https://127.0.0.1:Q"
  const std::string& ca_file() const { return ca_file_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string error_, search_host_, main_host_, ca_file_;
};

}  // namespace pianzhou::testing
