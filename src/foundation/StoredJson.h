#pragma once
// Thread: any. A JSON value a record keeps whole without reading it, held behind a
// pointer so that the record's header needs only foundation/JsonFwd.h. A plain
// value: copies are deep, equality compares the JSON values.

#include <memory>
#include <string>

#include "foundation/JsonFwd.h"

namespace brevanto {

class StoredJson {
 public:
  StoredJson();  // an empty object
  // Implicit: a stored value is given as the JSON it holds.
  StoredJson(const Json& value);
  StoredJson(Json&& value);
  StoredJson(const StoredJson& other);
  StoredJson(StoredJson&& other) noexcept;
  StoredJson& operator=(const StoredJson& other);
  StoredJson& operator=(StoredJson&& other) noexcept;
  ~StoredJson();

  const Json& get() const;
  Json& get();

  // An object's members, as on Json itself.
  Json& operator[](const std::string& key);
  const Json& at(const std::string& key) const;
  Json& at(const std::string& key);

  bool operator==(const StoredJson& other) const;

 private:
  std::unique_ptr<Json> value_;  // null stands for an empty object (a moved-from value)
};

}  // namespace brevanto
