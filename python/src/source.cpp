/*
 * Turns one Python argument into a FileSource: a path copied into the Source, or a pointer into
 * memory that the object still owns. The tests run in order, str first, then the buffer protocol,
 * then __fspath__, so an object offering both of the last two is read as bytes. Failures leave as
 * Python exceptions.
 */
#include "source.h"

#include <cstring>
#include <string>

namespace quillon::python {
namespace py = pybind11;

Source Source::from(py::handle object) {
    Source source;
    PyObject* raw = object.ptr();
    const bool path_like =
        PyUnicode_Check(raw) ||
        (!PyObject_CheckBuffer(raw) && PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(raw)), "__fspath__"));
    if (path_like) {
        // The path's bytes as the system takes them, as open() encodes them.
        py::object fspath = py::reinterpret_steal<py::object>(PyOS_FSPath(raw));
        if (!fspath) throw py::error_already_set();
        py::bytes encoded = PyUnicode_Check(fspath.ptr())
                                ? py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(fspath.ptr()))
                                : py::reinterpret_borrow<py::bytes>(fspath);
        if (!encoded) throw py::error_already_set();
        std::string path = encoded;
        // std::string keeps an embedded NUL, but a C string ends at it: "a\0b" would open "a".
        if (path.find('\0') != std::string::npos) throw py::value_error("quillon: a path must not hold a NUL");
        source.file_.path = std::move(path);
        return source;
    }
    if (!PyObject_CheckBuffer(raw)) {
        throw py::type_error(std::string("quillon: a source is a path (str or os.PathLike) or bytes-like, not ") +
                             Py_TYPE(raw)->tp_name);
    }
    // Held by a plain unique_ptr until the export succeeds, so that a refused one frees the struct
    // without PyBuffer_Release.
    auto view = std::make_unique<Py_buffer>();
    if (PyObject_GetBuffer(raw, view.get(), PyBUF_SIMPLE) != 0) {
        // A strided view, or an object that refuses to export now.
        PyErr_Clear();
        throw py::value_error("quillon: the bytes must be one contiguous run (PyBUF_SIMPLE)");
    }
    source.view_.reset(view.release());
    source.file_.in_memory = true;
    source.file_.path = memory_path;
    source.file_.bytes = static_cast<const std::uint8_t*>(source.view_->buf);
    source.file_.size = static_cast<std::uint64_t>(source.view_->len);
    return source;
}

}  // namespace quillon::python
