#include "bridge/convert_result.h"

#include "bridge/ref.h"

namespace ww::bridge {

// Each gives null, with the interpreter's exception set (a MemoryError for
// a result too large), when the object cannot be made.
PyObject* ResultKind<std::string>::convert(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* ResultKind<Bytes>::convert(const Bytes& bytes) {
  return PyBytes_FromStringAndSize(bytes.data.data(), static_cast<Py_ssize_t>(bytes.data.size()));
}

PyObject* ResultKind<std::uint64_t>::convert(std::uint64_t number) { return PyLong_FromUnsignedLongLong(number); }

PyObject* ResultKind<bool>::convert(bool truth) { return PyBool_FromLong(truth ? 1 : 0); }

PyObject* ResultKind<std::vector<std::string>>::convert(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = ResultKind<std::string>::convert(texts[i]);
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals the item
  }
  return list.release();
}

}  // namespace ww::bridge
