#pragma once
// Thread: main. Where the recorder keeps the person's recording settings: the
// application shell hands in its settings store; MemoryDefaults keeps them for the
// run only (the command line, tests).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto {

class RecorderDefaults {
 public:
  virtual ~RecorderDefaults() = default;
  // A value that holds while nothing is stored under the key.
  virtual void registerDefault(std::string_view key, bool value) = 0;
  // Stored or registered values; none when absent or not of the type.
  virtual std::optional<bool> boolean(std::string_view key) const = 0;
  virtual std::optional<std::string> text(std::string_view key) const = 0;
  virtual std::optional<std::vector<std::string>> texts(std::string_view key) const = 0;
  virtual void setBoolean(std::string_view key, bool value) = 0;
  virtual void setText(std::string_view key, const std::string& value) = 0;
  virtual void setTexts(std::string_view key, const std::vector<std::string>& value) = 0;
  virtual void remove(std::string_view key) = 0;
};

class MemoryDefaults : public RecorderDefaults {
 public:
  using Value = std::variant<bool, std::string, std::vector<std::string>>;

  void registerDefault(std::string_view key, bool value) override { registered_[std::string(key)] = value; }
  std::optional<bool> boolean(std::string_view key) const override { return get<bool>(key); }
  std::optional<std::string> text(std::string_view key) const override { return get<std::string>(key); }
  std::optional<std::vector<std::string>> texts(std::string_view key) const override {
    return get<std::vector<std::string>>(key);
  }
  void setBoolean(std::string_view key, bool value) override { put(key, value); }
  void setText(std::string_view key, const std::string& value) override { put(key, value); }
  void setTexts(std::string_view key, const std::vector<std::string>& value) override { put(key, value); }
  void remove(std::string_view key) override {
    values_.erase(std::string(key));
    ++writes_[std::string(key)];
  }

  const std::map<std::string, Value, std::less<>>& values() const { return values_; }
  // How often each key was written or removed.
  int writes(std::string_view key) const {
    const auto it = writes_.find(key);
    return it == writes_.end() ? 0 : it->second;
  }

 private:
  template <class T>
  std::optional<T> get(std::string_view key) const {
    for (const auto* map : {&values_, &registered_}) {
      const auto it = map->find(key);
      if (it == map->end()) continue;
      if (const auto* v = std::get_if<T>(&it->second)) return *v;
      return std::nullopt;
    }
    return std::nullopt;
  }
  void put(std::string_view key, Value value) {
    values_[std::string(key)] = std::move(value);
    ++writes_[std::string(key)];
  }

  std::map<std::string, Value, std::less<>> values_;
  std::map<std::string, Value, std::less<>> registered_;
  std::map<std::string, int, std::less<>> writes_;
};

}  // namespace brevanto
