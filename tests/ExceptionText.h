// Test helper: the message of what a call raises, or "(no exception)".
#pragma once

#include <exception>
#include <functional>
#include <string>

inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}
