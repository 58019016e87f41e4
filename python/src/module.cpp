// quillon's Python module: each file's report as the dict that json.loads
// gives for `quillon --json`, built from the same renderers' events.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <thread>

#include "event_tape.h"
#include "file_report.h"
#include "report/block_names.h"
#include "report/json_sink.h"
#include "scan.h"
#include "source.h"
#include "tape_to_python.h"

namespace py = pybind11;
using namespace quillon;
using namespace quillon::python;

namespace {

// The most threads one scan starts, as many as the command line's --jobs.
constexpr unsigned most_jobs = 64;

// `blocks`: None for every block the JSON report holds, "summary" for the
// headers and sections alone (the command line's --summary), or a list,
// tuple or set of block names (its --only).
ReportScope scope_of(const py::object& blocks, bool hashes, bool signatures, bool demangle) {
    ReportScope scope;
    // Set before the early returns below, so the three flags hold for every form of `blocks`.
    scope.hashes = hashes;
    scope.signatures = signatures;
    scope.demangle = demangle;
    if (blocks.is_none()) return scope;
    // A str is compared whole and is not taken as a block name: a lone name raises ValueError and
    // has to come in a list.
    if (py::isinstance<py::str>(blocks)) {
        if (blocks.cast<std::string>() != "summary") {
            throw py::value_error("quillon: blocks is None, \"summary\" or a list of block names");
        }
        scope.summary = true;
        return scope;
    }
    // Other iterables, such as a dict or a generator, raise TypeError here instead of being
    // walked.
    if (!py::isinstance<py::list>(blocks) && !py::isinstance<py::tuple>(blocks) && !py::isinstance<py::set>(blocks) &&
        !py::isinstance<py::frozenset>(blocks)) {
        throw py::type_error("quillon: blocks is None, \"summary\" or a list of block names");
    }
    BlockSet selected = 0;
    for (const py::handle name : blocks) {
        // Checked before the cast, because pybind11 would also turn a bytes object into a
        // std::string.
        if (!py::isinstance<py::str>(name)) throw py::type_error("quillon: a block name is a str");
        const std::string text = name.cast<std::string>();
        const BlockList list = parse_block_list(text);
        // One name a member: "imports,exports" is no name.
        if (!list.blocks || text.find(',') != std::string::npos) {
            throw py::value_error("quillon: '" + text + "' is no block; the blocks are " + block_names_text());
        }
        // A union, so order and repeated names make no difference.
        selected |= *list.blocks;
    }
    // Reached with an empty container, which is refused instead of giving a report without blocks.
    if (selected == 0) throw py::value_error("quillon: blocks names no block");
    scope.select(selected);
    return scope;
}

py::object parse(const py::object& source_object, const py::object& blocks, bool hashes, bool signatures,
                 bool demangle) {
    // Checked first, so a bad option raises before the source is looked at.
    const ReportScope scope = scope_of(blocks, hashes, signatures, demangle);
    const Source source = Source::from(source_object);
    EventTape tape;
    {
        // The report runs without touching Python objects, as the tape stores only plain vectors
        // and text. Leaving this scope takes the lock back, also when an exception passes through,
        // and `source` outlives it, so it is destroyed with the lock held.
        py::gil_scoped_release unlocked;
        report_file_events(source.file(), scope, tape);
    }
    // Lives for this one call, whereas a Scan keeps its cache across all its reports.
    KeyCache keys;
    return tape_to_python(tape, keys);
}

unsigned jobs_of(const py::object& jobs) {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1, and
    // 128 processors become 64.
    if (jobs.is_none()) return std::clamp(std::thread::hardware_concurrency(), 1u, most_jobs);
    // Python's bool is a subclass of int, so without the second test jobs=True would pass as 1.
    if (!py::isinstance<py::int_>(jobs) || py::isinstance<py::bool_>(jobs)) {
        throw py::type_error("quillon: jobs is None or an int");
    }
    const long long count = jobs.cast<long long>();
    // Tested while still signed and wide, before the cast to unsigned: -1, 0 and 65 all raise.
    if (count < 1 || count > most_jobs) {
        throw py::value_error("quillon: jobs is from 1 to " + std::to_string(most_jobs));
    }
    return static_cast<unsigned>(count);
}

}  // namespace

// The name must match that of the built extension, since Python looks up its init function by it.
PYBIND11_MODULE(_quillon, module) {
    module.doc() = "quillon's reports of PE/COFF images as Python objects";
    module.attr("__version__") = QUILLON_VERSION;
    module.attr("schema_version") = json_schema_version;

    // noconvert() makes the flags take real booleans: hashes=1 raises TypeError instead of being
    // read by its truth value.
    module.def("parse", &parse, py::arg("source"), py::kw_only(), py::arg("blocks") = py::none(),
               py::arg("hashes").noconvert() = false, py::arg("signatures").noconvert() = false,
               py::arg("demangle").noconvert() = false,
               "The report of one file: a path (str or os.PathLike) or bytes-like (read in place), as the dict\n"
               "json.loads gives for `quillon --json`. A report that stops holds the 'error' member.");

    // No constructor is bound, so Python code gets a Scan from scan() alone. The object is its own
    // iterator and can be walked once.
    py::class_<Scan>(module, "Scan", "The reports of many files, in the order given, made by threads.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Scan::next);

    module.def(
        "scan",
        [](const py::iterable& sources, const py::object& jobs, const py::object& blocks, bool hashes, bool signatures,
           bool demangle) {
            ScanSettings settings;
            // Both options are checked before the Scan exists, so a bad one raises at the call and
            // no thread has started. The sources themselves are first drawn in next().
            settings.scope = scope_of(blocks, hashes, signatures, demangle);
            settings.jobs = jobs_of(jobs);
            // Python owns the Scan from here on; destroying it joins the threads, which waits for
            // reports under way.
            return std::make_unique<Scan>(py::iter(sources), settings);
        },
        py::arg("sources"), py::kw_only(), py::arg("jobs") = py::none(), py::arg("blocks") = py::none(),
        py::arg("hashes").noconvert() = false, py::arg("signatures").noconvert() = false,
        py::arg("demangle").noconvert() = false,
        "The reports of many sources, each as parse() gives it, in their order, made on `jobs` threads\n"
        "(default: one per processor) with the interpreter's lock released.");
}
