// Strict reading of a JSON description: every field has a default, a wrong
// type or an unknown key is an error that names the file, the JSON path and
// what was expected. The first error wins; later reads are harmless.
//
//   JsonReader r("demo.json");
//   Fields f = r.object(json, "$");
//   int frame = f.integer("frame", 0);      // "$.frame: expected an integer"
//   f.done();                               // "$.fram: unknown key"
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vvz::describe {

using Json = nlohmann::ordered_json;

class JsonReader {
 public:
  explicit JsonReader(std::string file) : file_(std::move(file)) {}
  void fail(const std::string& path, const std::string& what) {
    if (error_.empty()) error_ = file_ + ": " + path + ": " + what;
  }
  // An error already written out whole.
  void failWith(const std::string& message) {
    if (error_.empty()) error_ = message;
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string file_;
  std::string error_;
};

// The fields of one JSON object, read by name.
class Fields {
 public:
  Fields(JsonReader& reader, const Json* json, std::string path) : r_(reader), j_(json), path_(std::move(path)) {
    if (j_ != nullptr && !j_->is_object()) {
      r_.fail(path_, "expected an object");
      j_ = nullptr;
    }
  }
  const std::string& path() const { return path_; }
  std::string pathOf(const std::string& key) const { return path_ + "." + key; }
  bool has(const std::string& key) {
    used_.insert(key);
    return j_ != nullptr && j_->contains(key);
  }
  const Json* raw(const std::string& key) {
    if (!has(key)) return nullptr;
    return &(*j_)[key];
  }

  int64_t integer(const std::string& key, int64_t fallback, int64_t lo = INT32_MIN, int64_t hi = INT32_MAX) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_number_integer()) return bad(key, "expected an integer"), fallback;
    int64_t x = v->get<int64_t>();
    if (x < lo || x > hi)
      return bad(key, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi)), fallback;
    return x;
  }
  double number(const std::string& key, double fallback) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_number()) return bad(key, "expected a number"), fallback;
    double x = v->get<double>();
    if (!std::isfinite(x)) return bad(key, "expected a finite number"), fallback;
    return x;
  }
  bool boolean(const std::string& key, bool fallback) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_boolean()) return bad(key, "expected true or false"), fallback;
    return v->get<bool>();
  }
  std::string text(const std::string& key, const std::string& fallback) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    if (!v->is_string()) return bad(key, "expected a string"), fallback;
    return v->get<std::string>();
  }
  // One of the given words.
  std::string choice(const std::string& key, const std::vector<std::string>& words, const std::string& fallback) {
    std::string s = text(key, fallback);
    for (const std::string& w : words) {
      if (s == w) return s;
    }
    std::string list;
    for (const std::string& w : words) list += (list.empty() ? "\"" : ", \"") + w + "\"";
    bad(key, "expected one of " + list);
    return fallback;
  }
  // A list of exactly n numbers.
  std::vector<double> numbers(const std::string& key, std::vector<double> fallback) {
    const Json* v = raw(key);
    if (v == nullptr) return fallback;
    std::string what = "expected a list of " + std::to_string(fallback.size()) + " numbers";
    if (!v->is_array() || v->size() != fallback.size()) return bad(key, what), fallback;
    std::vector<double> out;
    for (const Json& e : *v) {
      if (!e.is_number() || !std::isfinite(e.get<double>())) return bad(key, what), fallback;
      out.push_back(e.get<double>());
    }
    return out;
  }
  // A list; each element is read by the caller with its own path.
  const Json* list(const std::string& key) {
    const Json* v = raw(key);
    if (v != nullptr && !v->is_array()) {
      bad(key, "expected a list");
      return nullptr;
    }
    return v;
  }
  // Every key of the object must have been asked for.
  void done() {
    if (j_ == nullptr) return;
    for (auto it = j_->begin(); it != j_->end(); ++it) {
      if (used_.count(it.key()) == 0) r_.fail(pathOf(it.key()), "unknown key");
    }
  }
  void bad(const std::string& key, const std::string& what) { r_.fail(pathOf(key), what); }

 private:
  JsonReader& r_;
  const Json* j_;
  std::string path_;
  std::set<std::string> used_;
};

}  // namespace vvz::describe
