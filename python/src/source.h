// What quillon.parse and quillon.scan accept as a file: a path (str or
// os.PathLike), or an object that exports its bytes through the buffer
// protocol (bytes, bytearray, memoryview, mmap), read in place.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "file_report.h"

namespace quillon::python {

class Source {
public:
    // Throws TypeError for anything else, ValueError for a path holding a
    // NUL or bytes that are not one contiguous run. Needs the lock.
    static Source from(pybind11::handle object);

    const FileSource& file() const { return file_; }

private:
    // The exported bytes stay exported, and so cannot be resized or freed
    // (Python refuses with BufferError), until the Source is destroyed,
    // which must happen with the lock held.
    struct ReleaseView {
        void operator()(Py_buffer* view) const {
            PyBuffer_Release(view);
            delete view;
        }
    };

    FileSource file_;
    std::unique_ptr<Py_buffer, ReleaseView> view_;
};

}  // namespace quillon::python
