// The extension module `velquor._velquor`. The package `velquor` re-exports
// it; import that instead.

#include "bindings.hpp"
#include "errors.hpp"

#include <velquor/version.hpp>

PYBIND11_MODULE(_velquor, module) {
  using namespace velquor::python;
  module.doc() = "The compiled part of velquor; import `velquor` instead.";
  module.attr("__version__") = VELQUOR_VERSION;
  init_python_classes();
  // Classes take their module from the scope's name: they are members of
  // the package, as help() and repr() show them.
  module.attr("__name__") = "velquor";
  bind_encoding(module);
  bind_decoding(module);
  bind_planning(module);
  bind_scheduling(module);
  bind_host_packets(module);
  bind_host_programs(module);
  bind_composing(module);
  bind_verifying(module);
  module.attr("__name__") = "velquor._velquor";
}
