// The process's own threads and open descriptors, read from /proc, for the
// tests that check that work left behind (a worker, a lookup thread, a
// connection) goes away once it is over.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>

namespace pianzhou::testing {

struct ProcessResources {
  size_t threads = 0;
  size_t descriptors = 0;
  bool operator==(const ProcessResources&) const = default;
};

inline size_t directory_entries(const char* directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
    ++count;
  }
  return count;
}

inline ProcessResources process_resources() {
  return {directory_entries("/proc/self/task"), directory_entries("/proc/self/fd")};
}

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& resources) {
  return out << "threads " << resources.threads << ", descriptors " << resources.descriptors;
}

}  // namespace pianzhou::testing
