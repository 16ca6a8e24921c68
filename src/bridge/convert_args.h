// Converting one matched argument to the C++ type of its parameter. The
// parameter's C++ type decides its kind, and each kind states the Python
// type a stub gives the parameter:
//   std::string_view                  str: text (str and subclasses, as UTF-8)
//   std::optional<std::string_view>   str | None: optional text (absent or None: nullopt)
//   ByteView                          bytes: bytes and subclasses only
//   std::uint64_t                     int: an id (any int, or any object with __index__)
// A failure leaves the converter's exception set; the caller adds the note.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/python.h"
#include "bridge/python_type.h"
#include "bridge/values.h"

namespace ww::bridge {

// `obj` is never nullptr except for an optional parameter left out.
bool convert_text(PyObject* obj, std::string_view& out);
bool convert_bytes(PyObject* obj, ByteView& out);
bool convert_id(PyObject* obj, std::uint64_t& out);

template <class T>
struct ArgKind;  // no such parameter kind

template <>
struct ArgKind<std::string_view> {
  static constexpr const char* python_type = "str";
  static bool convert(PyObject* obj, std::string_view& out) { return convert_text(obj, out); }
};

template <>
struct ArgKind<std::optional<std::string_view>> {
  static constexpr const char* python_type = or_none<ArgKind<std::string_view>>;
  static bool convert(PyObject* obj, std::optional<std::string_view>& out) {
    if (obj == nullptr || obj == Py_None) {
      out.reset();
      return true;
    }
    return convert_text(obj, out.emplace());
  }
};

template <>
struct ArgKind<ByteView> {
  static constexpr const char* python_type = "bytes";
  static bool convert(PyObject* obj, ByteView& out) { return convert_bytes(obj, out); }
};

template <>
struct ArgKind<std::uint64_t> {
  static constexpr const char* python_type = "int";
  static bool convert(PyObject* obj, std::uint64_t& out) { return convert_id(obj, out); }
};

}  // namespace ww::bridge
