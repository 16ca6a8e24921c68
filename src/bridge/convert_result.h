// Converting a body's result to a new interpreter object. The C++ type
// decides the kind, and each kind states the Python type a stub gives the
// result:
//   std::string                 str
//   Bytes                       bytes
//   std::uint64_t               int
//   bool                        bool: True / False
//   std::vector<std::string>    list[str]
//   std::optional<T>            T | None: T's object, or None
//   void                        None (also what ww::Status gives)
// A new class instance is a kind of its own (NewInstance, class_type.h).
// A kind gives null, with the interpreter's exception set (a MemoryError for
// a result too large), when the object cannot be made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/python.h"
#include "bridge/python_type.h"
#include "bridge/values.h"

namespace ww::bridge {

template <class T>
struct ResultKind;  // no such result kind

template <>
struct ResultKind<std::string> {
  static constexpr const char* python_type = "str";
  static PyObject* convert(const std::string& text);
};

template <>
struct ResultKind<Bytes> {
  static constexpr const char* python_type = "bytes";
  static PyObject* convert(const Bytes& bytes);
};

template <>
struct ResultKind<std::uint64_t> {
  static constexpr const char* python_type = "int";
  static PyObject* convert(std::uint64_t number);
};

template <>
struct ResultKind<bool> {
  static constexpr const char* python_type = "bool";
  static PyObject* convert(bool truth);
};

template <>
struct ResultKind<std::vector<std::string>> {
  static constexpr const char* python_type = "list[str]";
  static PyObject* convert(const std::vector<std::string>& texts);
};

template <class T>
struct ResultKind<std::optional<T>> {
  static constexpr const char* python_type = or_none<ResultKind<T>>;
  static PyObject* convert(const std::optional<T>& maybe) {
    if (!maybe) Py_RETURN_NONE;
    return ResultKind<T>::convert(*maybe);
  }
};

template <>
struct ResultKind<void> {
  static constexpr const char* python_type = "None";
  static PyObject* convert() { Py_RETURN_NONE; }
};

}  // namespace ww::bridge
