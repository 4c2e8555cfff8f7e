// http_fetch against a name that the resolver never answers in time. This
// executable defines its own getaddrinfo: lookups of kHangingName sleep for
// kLookupTime and then fail, without ever reaching a real resolver; every
// other lookup goes on to the next definition (the sanitizer's or libc's).
// The fetch must end at its deadline with the failed send, and the lookup
// thread left behind must go away, with its descriptors, once the lookup
// has ended.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/loopback_server.h"
#include "support/process_resources.h"
#include "web_access/fetch_errors.h"
#include "web_access/http_fetch.h"

namespace {

constexpr const char* kHangingName = "hang.invalid";
constexpr auto kLookupTime = std::chrono::seconds(8);

std::atomic<int> hanging_lookups_begun{0};
std::atomic<int> hanging_lookups_ended{0};

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  if (node && std::strcmp(node, kHangingName) == 0) {
    ++hanging_lookups_begun;
    std::this_thread::sleep_for(kLookupTime);
    ++hanging_lookups_ended;
    return EAI_NONAME;
  }
  static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next ? next(node, service, hints, result) : EAI_SYSTEM;
}

namespace pianzhou {
namespace {

using testing::refused_port;

template <typename Condition>
bool wait_until(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(LookupDeadline, ALookupThatNeverAnswersEndsTheFetchAtTheDeadline) {
  // libcurl must look names up on a thread of its own (not c-ares, not a
  // blocking call), and every lookup must reach the getaddrinfo above.
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  ASSERT_TRUE(curl->features & CURL_VERSION_ASYNCHDNS);
  ASSERT_EQ(curl->ares, nullptr);
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "getaddrinfo"), reinterpret_cast<void*>(&getaddrinfo));

  // One fetch first, so that what the first fetch sets up for the process
  // is in the count.
  GbkText status;
  http_fetch("http://127.0.0.1:" + std::to_string(refused_port()) + "/",
             {.timeout_seconds = 2, .status_text = &status});
  ASSERT_EQ(status, fetch_error_text(FetchError::kSendRequest));
  const testing::ProcessResources before = testing::process_resources();

  constexpr int32_t kTimeoutSeconds = 2;
  const auto began = std::chrono::steady_clock::now();
  const GbkText result =
      http_fetch(std::string("http://") + kHangingName + ":" + std::to_string(refused_port()) + "/",
                 {.timeout_seconds = kTimeoutSeconds, .status_text = &status});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(hanging_lookups_begun.load(), 1);
  EXPECT_LT(took, std::chrono::seconds(kHttpFetchDeadlineFactor * kTimeoutSeconds + 2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(status, fetch_error_text(FetchError::kSendRequest));
  EXPECT_EQ(result.str(), "");

  // The lookup runs on by itself; once it has ended, its thread and the
  // descriptors it held are gone.
  ASSERT_TRUE(wait_until([] { return hanging_lookups_ended.load() == 1; }, kLookupTime * 3));
  EXPECT_TRUE(
      wait_until([&] { return testing::process_resources() == before; }, std::chrono::seconds(10)))
      << testing::process_resources() << " (before: " << before << ")";
}

}  // namespace
}  // namespace pianzhou
