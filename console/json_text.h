// JSON text written straight into a string, without building a tree: the
// same bytes as nlohmann-json's dump() of the same values (no spaces, the
// same escapes), when the caller writes an object's keys sorted, as a json
// object orders them.
//
//   std::string out;
//   JsonText j(&out);
//   j.BeginObject();
//   j.Key("id"); j.Number(7);
//   j.Key("text"); j.String("caf\xc3\xa9");
//   j.EndObject();                        // {"id":7,"text":"café"}
#ifndef TARVELLE_CONSOLE_JSON_TEXT_H_
#define TARVELLE_CONSOLE_JSON_TEXT_H_

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvelle::platform {

class JsonText {
 public:
  explicit JsonText(std::string* out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The next member's name; its value follows.
  void Key(std::string_view name);

  void Bool(bool b) {
    Separate();
    out_->append(b ? "true" : "false");
  }
  template <typename T>
  void Number(T v) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integers only");
    Separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_->append(buf, r.ptr);
  }
  // UTF-8 text. A byte that does not belong to a well-formed sequence is
  // written as U+FFFD.
  void String(std::string_view utf8);
  // Text of the code page code_page, written as UTF-8.
  void AnsiString(std::string_view text, int code_page);
  // Text known to need no escape (hexadecimal digits, names of this code).
  void Plain(std::string_view text);

  // Members: Key(name) and then the value.
  template <typename T>
  void Member(std::string_view name, T v) {
    Key(name);
    if constexpr (std::is_same_v<T, bool>) {
      Bool(v);
    } else {
      Number(v);
    }
  }

 private:
  void Separate() {
    if (comma_) out_->push_back(',');
    comma_ = true;
  }
  void Open(char c) {
    Separate();
    out_->push_back(c);
    comma_ = false;
  }
  void Close(char c) {
    out_->push_back(c);
    comma_ = true;
  }
  void Escaped(std::string_view utf8);

  std::string* out_;
  bool comma_ = false;  // a value came before at this level
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_JSON_TEXT_H_
