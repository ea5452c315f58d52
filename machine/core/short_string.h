// Text with a declared capacity: longer values are cut silently, as the
// run-time's length-byte strings were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

 public:
  static constexpr std::size_t capacity = N;

  ShortString() = default;
  ShortString(std::string_view s) { assign(s); }  // NOLINT: cuts like an assignment
  ShortString(const char* s) { assign(std::string_view(s)); }
  ShortString(const std::string& s) { assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  ShortString(const ShortString<M>& other) {
    assign(other.view());
  }

  ShortString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  ShortString& operator=(const char* s) {
    assign(std::string_view(s));
    return *this;
  }
  ShortString& operator=(const std::string& s) {
    assign(std::string_view(s));
    return *this;
  }
  template <std::size_t M>
  ShortString& operator=(const ShortString<M>& other) {
    assign(other.view());
    return *this;
  }

  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() < N ? s.size() : N);
    // A block move (the source may be this text itself); a loop of char stores
    // would reload len_, which chars alias.
    std::char_traits<char>::move(data_.data(), s.data(), len_);
  }
  void clear() { len_ = 0; }
  // Appends what fits; the rest is cut.
  void append(std::string_view s) {
    for (char c : s) {
      if (len_ >= N) break;
      data_[len_++] = c;
    }
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void pop_back() {
    if (len_ > 0) --len_;
  }
  // Cuts to at most n characters.
  void truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }
  void erase_front(std::size_t n) { assign(view().substr(n < len_ ? n : len_)); }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  char& operator[](std::size_t i) { return data_[i]; }
  char operator[](std::size_t i) const { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[len_ - 1]; }
  std::string_view view() const { return std::string_view(data_.data(), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const ShortString& a, const ShortString<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::array<char, N> data_{};
  std::uint8_t len_ = 0;
};

}  // namespace machine
