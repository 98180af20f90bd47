#pragma once
// Failing comparisons of records print the record's JSON, indented, rather than
// gtest's raw bytes. Found by argument-dependent lookup for every type of namespace
// brevanto with a toJson(); a type with a PrintTo of its own keeps that one. Every
// test source sees this header (cmake/Brevanto.cmake includes it with the
// precompiled headers), so one record prints the same way in every suite.

#include <exception>
#include <ostream>

#include <nlohmann/json.hpp>

namespace brevanto {

template <class T>
  requires requires(const T& value) { value.toJson().dump(2); }
void PrintTo(const T& value, std::ostream* out) {
  try {
    *out << value.toJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    // A value its writer refuses (a time that is not finite, say) is still told apart.
    *out << "(a record its writer refuses: " << e.what() << ")";
  }
}

}  // namespace brevanto
