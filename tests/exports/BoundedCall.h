// An exported call run on a thread of its own and waited for within a
// bound, so that a call that hangs fails its test instead of holding the
// suite: the thread is left to end with the library's shutdown, and nothing
// of the test's stack is touched by it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace boundedcall {

template <typename T>
class Call {
 public:
  explicit Call(std::function<T()> fn) {
    auto promise = std::make_shared<std::promise<T>>();
    result_ = promise->get_future();
    std::thread([promise, fn = std::move(fn)] { promise->set_value(fn()); }).detach();
  }
  // The call's result once it has returned; nothing after bound.
  std::optional<T> Within(std::chrono::milliseconds bound) {
    if (result_.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

 private:
  std::future<T> result_;
};

}  // namespace boundedcall
