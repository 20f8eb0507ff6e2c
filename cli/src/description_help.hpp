#pragma once

// `velquor help description`: the keys, types and rules of an exchange
// description, the document compose, verify --expect and timeline read.

#include <string_view>

namespace velquor::cli {

/// The description's schema, as `velquor help description` prints it.
inline constexpr std::string_view DESCRIPTION_HELP = R"(An exchange description: one JSON object, {"transfers": [TRANSFER, ...]}.

Each TRANSFER is an object with these keys:
  name         string, optional   Unique in the exchange; default: the transfer's index
                                  as a string. `after` names transfers by it.
  sender       tile               The logical tile that sends (0 to 1471).
  receivers    tiles              The logical tiles that receive, in order: a list
                                  [1, 2, 3], one tile 5, or a string in the list
                                  syntax of --to, "1-100,200,300-310". Not empty, no
                                  tile twice, not the sender.
  words        number             32-bit words moved, 1 to 8192 (the receive window);
                                  past 4148 the transfer is cut into pieces.
  source       address            Byte address of the first word on the sender: a
                                  multiple of 4; the range stays below 0x100000.
  destination  address or list    Byte address of the first word on every receiver,
                                  or a list of one address per receiver, in receiver
                                  order. Each range lies in the receive window,
                                  0x50000 to 0x57FFC.
  after        names, optional    Transfers that must end before this one starts: a
                                  list of names, or one name.

Numbers are JSON integers or strings, in decimal or hexadecimal after 0x
("0x50000"); a tile fits 16 bits, every other number 32 bits.

Refused (exit status 1, naming the transfer and the key): a repeated name, an
`after` naming no transfer, a cycle through `after`, two transfers writing the
same word of one receiver, and a send from memory another transfer writes on
the sender unless `after` orders the two; and every range rule above.
Unreadable (exit status 2): not JSON, a wrong type, an unknown or repeated key,
a missing key, a number that does not fit, a malformed tile list, a
destination list of the wrong length.

Example:
  {"transfers": [
    {"name": "weights", "sender": 0, "receivers": "1-3", "words": 64,
     "source": "0x1000", "destination": "0x50000"},
    {"name": "forward", "sender": 3, "receivers": [1286], "words": 64,
     "source": "0x50000", "destination": "0x50000", "after": ["weights"]}
  ]}
)";

}  // namespace velquor::cli
