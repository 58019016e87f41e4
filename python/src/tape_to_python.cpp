/*
 * Replays the recorded events in order and builds the matching Python objects, with a stack of
 * open containers in place of recursion. Each value goes into the innermost container, or becomes
 * the result when none is open. Member names come from the KeyCache, which owns them, so the cache
 * must outlive the conversion.
 */
#include "tape_to_python.h"

#include <string>
#include <vector>

namespace quillon::python {
namespace py = pybind11;
namespace {

PyObject* checked(PyObject* made) {
    if (made == nullptr) throw py::error_already_set();
    return made;
}

// A number the tool spelled: an integer when it has only digits, as
// json.loads reads it.
PyObject* number_of(std::string_view digits) {
    const std::string text(digits);
    // "12" becomes an int, while "1.5" and "1e3" become floats.
    if (text.find_first_of(".eE") == std::string::npos) return checked(PyLong_FromString(text.c_str(), nullptr, 10));
    const double value = PyOS_string_to_double(text.c_str(), nullptr, nullptr);
    // -1.0 is also a legitimate number, so only a pending exception marks a failure.
    if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return checked(PyFloat_FromDouble(value));
}

}  // namespace

// Returns a borrowed reference, good for as long as the cache lives.
PyObject* KeyCache::get(std::string_view name) {
    const auto found = keys_.find(name);
    if (found != keys_.end()) return found->second.ptr();
    py::object made = py::reinterpret_steal<py::object>(
        checked(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict")));
    // Interning may swap in an equal string made earlier; ptr() gives a reference to the handle's
    // own pointer, so `made` follows the swap.
    PyUnicode_InternInPlace(&made.ptr());
    return keys_.emplace(std::string(name), std::move(made)).first->second.ptr();
}

py::object tape_to_python(const EventTape& tape, KeyCache& keys) {
    using Kind = EventTape::Kind;
    // The open containers, the outermost first; each dict's pending key.
    std::vector<py::object> open;
    std::vector<PyObject*> pending_keys;
    py::object result = py::none();
    // Puts `made` (a new reference) where the open container wants it.
    const auto place = [&](PyObject* made) {
        py::object value = py::reinterpret_steal<py::object>(made);
        if (open.empty()) {
            result = std::move(value);
            return;
        }
        PyObject* container = open.back().ptr();
        if (PyList_CheckExact(container)) {
            if (PyList_Append(container, value.ptr()) != 0) throw py::error_already_set();
        } else {
            // The dict takes references of its own to key and value; a repeated key keeps its last
            // value.
            if (PyDict_SetItem(container, pending_keys.back(), value.ptr()) != 0) throw py::error_already_set();
        }
    };
    for (const EventTape::Event& event : tape.events()) {
        switch (event.kind) {
            case Kind::BeginObject:
            case Kind::BeginArray: {
                py::object container = py::reinterpret_steal<py::object>(
                    checked(event.kind == Kind::BeginObject ? PyDict_New() : PyList_New(0)));
                // Placed before it is pushed, or it would land inside itself. The copy gives
                // `place` its own reference, and the stack keeps the other while the container is
                // filled.
                place(py::object(container).release().ptr());
                open.push_back(std::move(container));
                // Arrays get an unused slot too, so that both stacks pop together and back()
                // belongs to the innermost container.
                pending_keys.push_back(nullptr);
                break;
            }
            case Kind::EndObject:
            case Kind::EndArray:
                open.pop_back();
                pending_keys.pop_back();
                break;
            case Kind::Key: pending_keys.back() = keys.get(tape.text_of(event)); break;
            case Kind::String: {
                const std::string_view text = tape.text_of(event);
                place(checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict")));
                break;
            }
            case Kind::Uint: place(checked(PyLong_FromUnsignedLongLong(event.value))); break;
            case Kind::NumberText: place(number_of(tape.text_of(event))); break;
            case Kind::True: place(py::bool_(true).release().ptr()); break;
            case Kind::False: place(py::bool_(false).release().ptr()); break;
            case Kind::Null: place(py::none().release().ptr()); break;
        }
    }
    return result;
}

}  // namespace quillon::python
