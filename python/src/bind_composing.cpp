// The exchange description and the composer. A description crosses as a
// `_Description`, read straight from Transfer objects or dicts of the JSON
// form when they are well formed; otherwise from the records that the
// package's pure-Python layer builds, which also raises the errors. The
// composer runs without the GIL.

#include "arguments.hpp"
#include "bindings.hpp"
#include "composed.hpp"
#include "errors.hpp"
#include "words.hpp"

#include "cache.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>

#include <charconv>
#include <exception>
#include <limits>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor::python {
namespace {

using namespace py::literals;

// (name, sender, receivers, words, source, destination, after indices);
// the destination is an address, or a list or tuple of one per receiver.
Transfer transfer_from(py::handle record, std::size_t index) {
  const auto item = py::reinterpret_borrow<py::tuple>(record);
  if (item.size() != 7) throw py::value_error("transfers: a record has 7 fields");
  const std::string at = "transfers[" + std::to_string(index) + "].";
  Transfer t;
  t.name = item[0].cast<std::string>();
  t.sender = narrow<std::uint16_t>(item[1], {at + "sender", std::nullopt});
  t.receivers = narrow_all<std::uint16_t>(item[2], at + "receivers");
  t.words = narrow<std::uint32_t>(item[3], {at + "words", std::nullopt});
  t.source = narrow<std::uint32_t>(item[4], {at + "source", std::nullopt});
  if (PyList_Check(item[5].ptr()) || PyTuple_Check(item[5].ptr())) {
    t.destinations = narrow_all<std::uint32_t>(item[5], at + "destination");
    if (!t.destinations.empty()) t.destination = t.destinations.front();
  } else {
    t.destination = narrow<std::uint32_t>(item[5], {at + "destination", std::nullopt});
  }
  for (const py::handle after : item[6]) t.after.push_back(after.cast<std::size_t>());
  return t;
}

std::vector<Transfer> transfers_from(const py::sequence& records) {
  std::vector<Transfer> transfers;
  transfers.reserve(records.size());
  for (const py::handle record : records) transfers.push_back(transfer_from(record, transfers.size()));
  return transfers;
}

// --- Reading Transfer objects and dicts straight ---------------------------
// Every reader below returns false, raising nothing, at the first value it
// does not take exactly as the pure-Python layer and the JSON reader would;
// that layer then reads the description again and raises their error.

// The keys of the JSON form, which are also Transfer's attributes; interned
// once and kept, like every interpreter object kept past initialisation.
struct Keys {
  PyObject* name = PyUnicode_InternFromString("name");
  PyObject* sender = PyUnicode_InternFromString("sender");
  PyObject* receivers = PyUnicode_InternFromString("receivers");
  PyObject* words = PyUnicode_InternFromString("words");
  PyObject* source = PyUnicode_InternFromString("source");
  PyObject* destination = PyUnicode_InternFromString("destination");
  PyObject* after = PyUnicode_InternFromString("after");
};

const Keys& keys() {
  static const Keys* const interned = new Keys;
  return *interned;
}

// The values of one transfer, each held while it is read: looking a value
// up may run Python code, reading the ones held runs none.
struct Values {
  py::object name, sender, receivers, words, source, destination, after;
};

// A transfer, with its `after` by name until every name is known.
struct Draft {
  Transfer transfer;
  std::vector<std::string> after;
};

// An int (not a bool) that fits T.
template <std::unsigned_integral T>
bool read_int(py::handle value, T& out) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) return false;
  int overflow = 0;
  const long long wide = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (wide == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0 || wide < 0 || static_cast<unsigned long long>(wide) > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(wide);
  return true;
}

bool read_text(py::handle value, std::string_view& out) {
  if (!PyUnicode_Check(value.ptr())) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();  // not UTF-8 (a lone surrogate): the JSON reader refuses it too
    return false;
  }
  out = {data, static_cast<std::size_t>(size)};
  return true;
}

// A number of the JSON form: an int, or a str in decimal or after `0x`.
template <std::unsigned_integral T>
bool read_number(py::handle value, T& out) {
  std::string_view digits;
  if (!read_text(value, digits)) return read_int(value, out);
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t number = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, number, base);
  if (digits.empty() || error != std::errc{} || stop != end || number > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(number);
  return true;
}

// A name in `after`: a str, or an int standing for its decimal text.
bool read_name(py::handle value, std::string& out) {
  std::string_view text;
  if (read_text(value, text)) {
    out = text;
    return true;
  }
  std::uint64_t number = 0;
  if (!read_int(value, number)) return false;
  out = std::to_string(number);
  return true;
}

// Calls `read` on each item of a list or tuple (a JSON array).
template <class Read>
bool read_items(py::handle array, Read&& read) {
  PyObject* const items = array.ptr();
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
    if (!read(py::handle(PySequence_Fast_GET_ITEM(items, i)))) return false;
  }
  return true;
}

bool is_array(py::handle value) { return PyList_Check(value.ptr()) || PyTuple_Check(value.ptr()); }

// Receivers in the list syntax of `append_tile_list`.
bool read_tile_list(py::handle value, std::vector<std::uint16_t>& out) {
  std::string_view text;
  return read_text(value, text) && append_tile_list(text, out).has_value();
}

// A list of destinations, as the JSON reader takes one: an address per
// receiver, the first also in `destination`. An empty list is refused by
// the reader that gives its words.
bool read_destination_list(py::handle value, const std::function<bool(py::handle)>& address) {
  return PySequence_Fast_GET_SIZE(value.ptr()) > 0 && read_items(value, address);
}

bool settle_destinations(Transfer& t) {
  if (t.destinations.empty()) return true;
  t.destination = t.destinations.front();
  return t.destinations.size() == t.receivers.size();
}

// The name of transfer `index`: a str, or the index's decimal text for none.
bool read_transfer_name(py::handle value, std::size_t index, std::string& out) {
  std::string_view text;
  if (!value) {
    out = std::to_string(index);
    return true;
  }
  if (!read_text(value, text)) return false;
  out = text;
  return true;
}

// The values of a dict of the JSON form, or none when it has another key.
std::optional<Values> dict_values(py::handle dict) {
  const Keys& k = keys();
  const auto get = [&](PyObject* key) { return py::reinterpret_borrow<py::object>(PyDict_GetItem(dict.ptr(), key)); };
  Values v{get(k.name), get(k.sender), get(k.receivers), get(k.words), get(k.source), get(k.destination), get(k.after)};
  const Py_ssize_t present = (v.name ? 1 : 0) + (v.after ? 1 : 0) + 5;
  if (!v.sender || !v.receivers || !v.words || !v.source || !v.destination || PyDict_Size(dict.ptr()) != present) {
    return std::nullopt;
  }
  return v;
}

// A dict of the JSON form: numbers may be strings, `receivers` one tile or
// a tile list in a string, `destination` a list and `after` one name.
bool read_json_form(const Values& v, std::size_t index, Draft& draft) {
  Transfer& t = draft.transfer;
  const auto tile = [&](py::handle value) { return read_number(value, t.receivers.emplace_back()); };
  const auto address = [&](py::handle value) { return read_number(value, t.destinations.emplace_back()); };
  const auto name = [&](py::handle value) { return read_name(value, draft.after.emplace_back()); };
  return read_transfer_name(v.name, index, t.name) && read_number(v.sender, t.sender) &&
         (is_array(v.receivers)                ? read_items(v.receivers, tile)
          : PyUnicode_Check(v.receivers.ptr()) ? read_tile_list(v.receivers, t.receivers)
                                               : tile(v.receivers)) &&
         read_number(v.words, t.words) && read_number(v.source, t.source) &&
         (is_array(v.destination) ? read_destination_list(v.destination, address)
                                  : read_number(v.destination, t.destination)) &&
         settle_destinations(t) && (!v.after || (is_array(v.after) ? read_items(v.after, name) : name(v.after)));
}

Values object_values(py::handle object) {
  const Keys& k = keys();
  const auto get = [&](PyObject* key) {
    PyObject* value = PyObject_GetAttr(object.ptr(), key);
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
  };
  return {get(k.name), get(k.sender), get(k.receivers), get(k.words), get(k.source), get(k.destination), get(k.after)};
}

// A Transfer, as it holds its fields once checked: ints, a tuple of tiles,
// a destination that is an int or a tuple of them, and a tuple of names.
bool read_object(const Values& v, std::size_t index, Draft& draft) {
  Transfer& t = draft.transfer;
  const auto tile = [&](py::handle value) { return read_int(value, t.receivers.emplace_back()); };
  const auto address = [&](py::handle value) { return read_int(value, t.destinations.emplace_back()); };
  const auto name = [&](py::handle value) {
    std::string_view text;
    if (!read_text(value, text)) return false;
    draft.after.emplace_back(text);
    return true;
  };
  return read_transfer_name(v.name.is_none() ? py::handle() : py::handle(v.name), index, t.name) &&
         read_int(v.sender, t.sender) && PyTuple_Check(v.receivers.ptr()) && read_items(v.receivers, tile) &&
         read_int(v.words, t.words) && read_int(v.source, t.source) &&
         (PyTuple_Check(v.destination.ptr()) ? read_destination_list(v.destination, address)
                                             : read_int(v.destination, t.destination)) &&
         settle_destinations(t) && PyTuple_Check(v.after.ptr()) && read_items(v.after, name);
}

// `after` by name to indices; false for a repeated name or one naming no
// transfer.
bool resolve(std::vector<Draft>& drafts) {
  std::unordered_map<std::string_view, std::size_t> by_name;
  by_name.reserve(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (!by_name.emplace(drafts[i].transfer.name, i).second) return false;
  }
  for (Draft& draft : drafts) {
    draft.transfer.after.reserve(draft.after.size());
    for (const std::string& name : draft.after) {
      const auto found = by_name.find(name);
      if (found == by_name.end()) return false;
      draft.transfer.after.push_back(found->second);
    }
  }
  return true;
}

// The description of `items`, all Transfer objects or all dicts; none when
// anything in it is not taken straight.
std::optional<Description> describe(const py::list& items, py::handle transfer_class) {
  std::vector<Draft> drafts;
  drafts.reserve(items.size());
  std::optional<bool> json_form;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const py::object item = items[i];
    const bool is_dict = PyDict_Check(item.ptr());
    if (!is_dict && !py::isinstance(item, transfer_class)) return std::nullopt;
    if (json_form.value_or(is_dict) != is_dict) return std::nullopt;  // a mix
    json_form = is_dict;
    Draft& draft = drafts.emplace_back();
    if (is_dict) {
      const std::optional<Values> values = dict_values(item);
      if (!values || !read_json_form(*values, i, draft)) return std::nullopt;
    } else if (!read_object(object_values(item), i, draft)) {
      return std::nullopt;
    }
  }
  if (!resolve(drafts)) return std::nullopt;
  Description description;
  description.transfers.reserve(drafts.size());
  for (Draft& draft : drafts) description.transfers.push_back(std::move(draft.transfer));
  return description;
}

// --- The composer ------------------------------------------------------------

py::tuple record_of(const Transfer& t) {
  const py::object destination = t.destinations.empty() ? py::cast(t.destination) : py::cast(t.destinations);
  return py::make_tuple(t.name, t.sender, py::cast(t.receivers), t.words, t.source, destination, py::cast(t.after));
}

[[noreturn]] void raise_description_error(const DescriptionError& error) {
  const py::object transfer = error.transfer ? py::cast(*error.transfer) : py::none();
  const py::object exception =
      python_class("ComposeError")(error.message, "transfer"_a = transfer, "name"_a = py::none(), "field"_a = error.key);
  PyErr_SetObject(python_class("ComposeError").ptr(), exception.ptr());
  throw py::error_already_set();
}

const char* phase_name(ComposeProgress::Phase phase) {
  switch (phase) {
    case ComposeProgress::Phase::Planning: return "planning";
    case ComposeProgress::Phase::Scheduling: return "scheduling";
    case ComposeProgress::Phase::Searching: return "searching";
    case ComposeProgress::Phase::Laying: return "laying";
  }
  return "unknown";
}

// Hands the composer's progress to a Python callable as a ComposeProgress,
// taking the GIL for each call. The first exception the callable raises is
// kept, later progress is not reported, and `rethrow` raises it.
class ProgressRelay {
 public:
  explicit ProgressRelay(py::object callable)
      : callable_(std::move(callable)),
        type_(py::module_::import("velquor._exchange").attr("ComposeProgress")) {}

  void report(const ComposeProgress& progress) {
    if (raised_) return;
    const py::gil_scoped_acquire locked;
    try {
      callable_(type_(phase_name(progress.phase), progress.step, progress.steps,
                      progress.horizon ? py::cast(*progress.horizon) : py::none(), progress.spent, progress.budget,
                      progress.bound));
    } catch (...) {
      raised_ = std::current_exception();
    }
  }

  void rethrow() const {
    if (raised_) std::rethrow_exception(raised_);
  }

 private:
  py::object callable_;
  py::object type_;
  std::exception_ptr raised_;
};

// Composes through the cache in `directory`; the entry that cannot be
// written goes to `warning`.
std::expected<ComposedExchange, ComposeError> compose_cached(const std::string& directory, const Topology& topology,
                                                             std::span<const Transfer> transfers,
                                                             const ComposeOptions& options, std::string& warning) {
  const TransferTable table = table_of(transfers);
  const cli::ComposeKey key = cli::compose_key(topology, table, options.effort);
  auto cached = cli::compose_cached(cli::ComposeCache(directory), key, topology, table, options);
  if (!cached) return std::unexpected(std::move(cached.error()));
  warning = std::move(cached->warning);
  return std::move(cached->exchange);
}

Composed compose(const Description& description, const Topology& topology, const Int& effort, const Int& jobs,
                 const py::object& progress, const std::optional<std::string>& cache) {
  Composed composed;
  composed.description = description.transfers;
  ComposeOptions options{.effort = narrow<std::uint64_t>(effort, "effort"),
                         .jobs = narrow<unsigned>(jobs, "jobs")};
  std::optional<ProgressRelay> relay;
  if (!progress.is_none()) {
    relay.emplace(progress);
    options.progress = [&relay](const ComposeProgress& p) { relay->report(p); };
  }
  std::expected<ComposedExchange, ComposeError> result;
  std::string warning;
  {
    const py::gil_scoped_release unlocked;
    result = cache ? compose_cached(*cache, topology, composed.description, options, warning)
                   : compose_exchange(topology, composed.description, options);
  }
  if (relay) relay->rethrow();
  if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  if (!result) raise_compose_error(result.error(), topology, composed.description);
  composed.value = std::move(*result);
  composed.busiest = busiest_tile(topology, composed.description);
  return composed;
}

void bind_description(py::module_& m) {
  py::class_<Description>(m, "_Description", "A description read for the library; internal.")
      .def(py::init([](const py::sequence& records) { return Description{transfers_from(records)}; }), "records"_a,
           "From records: (name, sender, receivers, words, source, destination, after indices).");
  m.def(
      "_describe",
      [](const py::list& items, const py::handle& transfer_class) -> py::object {
        std::optional<Description> description = describe(items, transfer_class);
        if (!description) return py::none();
        return py::cast(std::move(*description));
      },
      "items"_a, "transfer_class"_a,
      "The description of a list of Transfer objects or of dicts, or None where the records must be built.");
  m.def(
      "_read_records",
      [](const std::string& text) {
        std::expected<std::vector<Transfer>, DescriptionError> transfers;
        {
          const py::gil_scoped_release unlocked;
          transfers = read_exchange(text);
        }
        if (!transfers) raise_description_error(transfers.error());
        py::list records;
        for (const Transfer& t : *transfers) records.append(record_of(t));
        return records;
      },
      "text"_a, "The records of a description's JSON form; raises ComposeError.");
  m.def(
      "_tile_list",
      [](const std::string& text) {
        std::vector<std::uint16_t> tiles;
        if (auto listed = append_tile_list(text, tiles); !listed) throw py::value_error(listed.error());
        return py::tuple(py::cast(tiles));
      },
      "text"_a, "The tiles of a list such as \"1-3,5\"; raises ValueError with the reader's words.");
  m.def(
      "_write_exchange", [](const Description& description) { return write_exchange(description.transfers); },
      "description"_a, "The JSON form of the description.");
  m.attr("DEFAULT_EFFORT") = ComposeOptions::DEFAULT_EFFORT;
  m.def("_compose", &compose, "description"_a, "topology"_a, "effort"_a, "jobs"_a, "progress"_a, "cache"_a,
        "Composes the description on the topology within the effort, on `jobs` threads, through the cache "
        "directory `cache` unless it is None.");
}

}  // namespace

const std::vector<Transfer>& transfers_of(py::handle description) {
  return description.cast<const Description&>().transfers;
}

void bind_composing(py::module_& module) {
  bind_composed(module);
  bind_description(module);
}

// The composer's error; a refused receiver list gets the explanation's words
// as its cause's detail.
[[noreturn]] void raise_compose_error(const ComposeError& error, const Topology& topology,
                                      std::span<const Transfer> transfers) {
  py::object cause = py::none();
  if (error.cause) {
    const auto explain = [&]() -> std::optional<ReceiverSetFault> {
      if (error.transfer >= transfers.size()) return std::nullopt;
      const Transfer& t = transfers[error.transfer];
      return explain_receiver_set(topology, t.sender, t.receivers);
    };
    cause = make_exchange_error(*error.cause, error.cause->kind() == ErrorKind::ReceiverSet
                                                  ? detail_of(*error.cause, explain, "receivers")
                                                  : py::none());
  }
  const py::object exception = python_class("ComposeError")(
      error.message, "transfer"_a = error.transfer, "name"_a = error.name, "field"_a = error.field,
      "other"_a = error.other ? py::cast(*error.other) : py::none(), "cause"_a = cause);
  PyErr_SetObject(python_class("ComposeError").ptr(), exception.ptr());
  throw py::error_already_set();
}

}  // namespace velquor::python
