#ifndef KAVREL_BASE_FIXED_STRING_H_
#define KAVREL_BASE_FIXED_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel {

// A string with a fixed capacity of N characters, as the door's records
// declare them. A longer value is cut to its first N characters, never
// refused, so no field can ever hold more than its capacity.
template <std::size_t N>
class FixedString {
 public:
  static constexpr std::size_t kCapacity = N;

  FixedString() = default;
  FixedString(std::string_view text) { Assign(text); }  // NOLINT: implicit
  FixedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) { text_.assign(text.substr(0, N)); }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT: implicit
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const FixedString& a, std::string_view b) {
    return a.text_ == b;
  }

 private:
  std::string text_;
};

}  // namespace kavrel

#endif  // KAVREL_BASE_FIXED_STRING_H_
