#include "bridge/convert_result.h"

#include "bridge/ref.h"

namespace ww::bridge {

// Each gives null, with the interpreter's exception set (a MemoryError for
// a result too large), when the object cannot be made.
PyObject* to_python(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_python(const Bytes& bytes) {
  return PyBytes_FromStringAndSize(bytes.data.data(), static_cast<Py_ssize_t>(bytes.data.size()));
}

PyObject* to_python(std::uint64_t number) { return PyLong_FromUnsignedLongLong(number); }

PyObject* to_python(bool truth) { return PyBool_FromLong(truth ? 1 : 0); }

PyObject* to_python(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = to_python(texts[i]);
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals the item
  }
  return list.release();
}

}  // namespace ww::bridge
