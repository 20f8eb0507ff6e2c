/*
 * Finds the loaded ELF object whose memory contains the library's composer and returns that
 * object's GNU build-id note as hexadecimal text. `find_build_id` takes the composer's address,
 * `dl_iterate_phdr` passes the loaded objects to `visit` one by one, and the first object that
 * `holds` the address ends the walk. A `Search` carries the address in and the identifier out. An
 * object without the note gives an empty string.
 */
#include "build_id.hpp"

#include <velquor/composing.hpp>

#include <link.h>

#include <cstdint>
#include <cstring>

namespace velquor::cli {

namespace {

struct Search {
  std::uintptr_t address = 0;
  std::string id;
};

bool holds(const dl_phdr_info& object, std::uintptr_t address) {
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object.dlpi_phdr[i];
    const std::uintptr_t begin = object.dlpi_addr + segment.p_vaddr;
    // Subtracting `begin` after the first comparison avoids computing the segment's end, which
    // could wrap.
    if (segment.p_type == PT_LOAD && address >= begin && address - begin < segment.p_memsz) return true;
  }
  return false;
}

// The GNU build-id note among the object's notes (4-byte aligned records:
// a header, the owner's name, the descriptor).
std::string build_id_note(const dl_phdr_info& object) {
  constexpr auto align = [](std::size_t size) { return (size + 3) & ~std::size_t{3}; };
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(object.dlpi_addr + segment.p_vaddr);
    const unsigned char* const end = at + segment.p_memsz;
    while (static_cast<std::size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const unsigned char* name = at + sizeof note;
      const unsigned char* descriptor = name + align(note.n_namesz);
      // The record is checked before its name or descriptor is read, since the sizes come from the
      // object itself.
      if (descriptor > end || static_cast<std::size_t>(end - descriptor) < note.n_descsz) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        std::string hex;
        for (std::size_t k = 0; k < note.n_descsz; ++k) {
          hex += "0123456789abcdef"[descriptor[k] >> 4];
          hex += "0123456789abcdef"[descriptor[k] & 15];
        }
        return hex;
      }
      at = descriptor + align(note.n_descsz);
    }
  }
  return {};
}

int visit(dl_phdr_info* object, std::size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  if (!holds(*object, search.address)) return 0;
  search.id = build_id_note(*object);
  // A nonzero result stops `dl_iterate_phdr`, even when the object had no note.
  return 1;
}

std::string find_build_id() {
  using Compose = std::expected<ComposedExchange, ComposeError> (*)(const Topology&, std::span<const Transfer>,
                                                                    const velquor::ComposeOptions&);
  // The pointer's type picks this one overload, whose address is then looked up.
  const Compose composer = &velquor::compose_exchange;
  Search search{.address = reinterpret_cast<std::uintptr_t>(composer), .id = {}};
  dl_iterate_phdr(&visit, &search);
  return search.id;
}

}  // namespace

const std::string& composer_build_id() {
  static const std::string id = find_build_id();
  return id;
}

}  // namespace velquor::cli
