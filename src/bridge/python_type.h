// Python type names as a stub writes them. Each argument and result kind
// states its own name once, as `python_type`; the binding records of
// functions and methods gather them, and the tests compare them with the
// module's stub.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace ww::bridge {
namespace detail {

template <class Kind>
constexpr auto or_none_text() {
  constexpr std::string_view name = Kind::python_type;
  constexpr std::string_view suffix = " | None";
  std::array<char, name.size() + suffix.size() + 1> out{};
  std::copy(name.begin(), name.end(), out.begin());
  std::copy(suffix.begin(), suffix.end(), out.begin() + name.size());
  return out;
}

template <class Kind>
inline constexpr auto or_none_storage = or_none_text<Kind>();

}  // namespace detail

// The name of a kind that may also be None: "str | None".
template <class Kind>
inline constexpr const char* or_none = detail::or_none_storage<Kind>.data();

}  // namespace ww::bridge
