// Small text tests that the tests share.
#pragma once

#include <string>

// True when the text holds the part anywhere.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
