#pragma once
// Thread: any. Error types carry one sentence meant for the person.

#include <stdexcept>
#include <string>

namespace brevanto {

// The base of every failure the system reports; what() is one sentence.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace brevanto
