// Waiting on the event loop in the GUI tests.
//
// QTest's QTRY_ macros are not used here: one that runs out only returns
// from the test body, which gtest counts as a pass. ASSERT_TRUE(wait_for(...))
// fails the test instead.
#pragma once

#include <QTest>
#include <chrono>
#include <functional>

namespace pianzhou::testing {

// Handles events until the condition holds; false once `time` has passed.
inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds time = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QTest::qWait(20);
  }
  return true;
}

}  // namespace pianzhou::testing
