/*
 * Keeps a Json value behind an owning pointer and treats null as an empty object. Reading through
 * a null pointer allocates nothing; the non-const get creates the object on first use, and
 * operator[] and at go through get.
 */
#include "foundation/StoredJson.h"

#include "foundation/Json.h"

namespace brevanto {

namespace {

// One object shared by all empty values, const so that nobody can write into it.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

StoredJson::StoredJson() = default;
StoredJson::StoredJson(const Json& value) : value_(std::make_unique<Json>(value)) {}
StoredJson::StoredJson(Json&& value) : value_(std::make_unique<Json>(std::move(value))) {}
StoredJson::StoredJson(const StoredJson& other)
    : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}
StoredJson::StoredJson(StoredJson&& other) noexcept = default;
StoredJson& StoredJson::operator=(const StoredJson& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
  return *this;
}
StoredJson& StoredJson::operator=(StoredJson&& other) noexcept = default;
StoredJson::~StoredJson() = default;

const Json& StoredJson::get() const { return value_ ? *value_ : emptyObject(); }

// The object is created even if the caller only reads, since the reference returned may be written
// through.
Json& StoredJson::get() {
  if (!value_) value_ = std::make_unique<Json>(Json::object());
  return *value_;
}

Json& StoredJson::operator[](const std::string& key) { return get()[key]; }
const Json& StoredJson::at(const std::string& key) const { return get().at(key); }
Json& StoredJson::at(const std::string& key) { return get().at(key); }

bool StoredJson::operator==(const StoredJson& other) const {
  // Owners never share a value, so equal pointers mean the same object or two nulls. A null and a
  // stored empty object are compared by value below, and are equal.
  if (value_ == other.value_) return true;
  return get() == other.get();
}

}  // namespace brevanto
