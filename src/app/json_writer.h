// A small streaming JSON writer for the records: fast enough to send the
// state document of ten thousand jobs, and byte-exact about the layout of the
// saved files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zimbrel {

class JsonWriter {
 public:
  // indent < 0: compact. indent n >= 0: every member and element on a line of
  // its own, n blanks deeper per level, ": " between key and value; empty
  // containers stay "[]" and "{}"; no line end after the last bracket.
  explicit JsonWriter(int indent = -1) : indent_(indent) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(int64_t n);
  void value(bool b);
  void value(const std::vector<std::string>& list);
  void value(const std::vector<int64_t>& list);
  void null();
  template <class T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // Inserts an already encoded JSON value.
  void raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  void beforeValue();
  void newline(std::size_t depth);

  int indent_;
  std::string out_;
  std::vector<int> counts_;  // members written so far, per open container
  bool afterKey_ = false;
};

// Appends `s` as a JSON string literal. Bytes that are not valid UTF-8 become
// U+FFFD, one per byte, so the output is always valid UTF-8.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace zimbrel
