// A recorded report turned into Python's objects: dicts, lists, str, int,
// float, bool and None, as json.loads gives them for the same document.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "event_tape.h"

namespace quillon::python {

// The member names seen so far, made once each: a report repeats a few
// hundred names thousands of times.
class KeyCache {
public:
    PyObject* get(std::string_view name);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, pybind11::object, Hash, std::equal_to<>> keys_;
};

// Needs the interpreter's lock; throws pybind11::error_already_set when
// Python cannot make an object.
pybind11::object tape_to_python(const EventTape& tape, KeyCache& keys);

}  // namespace quillon::python
