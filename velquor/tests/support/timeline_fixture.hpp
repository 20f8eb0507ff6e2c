/*
 * Supplies one small exchange in three matching forms: the verifier's report, the composed
 * exchange and the transfer description. Cycles, word counts and addresses agree across them by
 * hand, so a change to one has to be carried into the others. The functions return fresh values,
 * so a test can alter its copy without affecting another.
 */
#pragma once

// A small hand-built verifier report for the timeline's tests: tile 0 sends
// 3 words to tiles 1 and 2, tile 2 forwards 4 words to tile 5, and tile 7
// waits for words nobody sends (one finding).

#include <velquor/verifying.hpp>

#include <string>

namespace velquor::testing_support {

inline ExchangeReport small_report() {
  ExchangeReport report;
  report.sends = {
      {.tile = 0, .start_cycle = 23, .words = 3, .direction = 1, .source = 0x1000, .word_index = 2},
      {.tile = 2, .start_cycle = 200, .words = 4, .direction = 2, .source = 0x50000, .word_index = 9},
  };
  // tile is a logical number but sender_physical a physical one: the 64 in the third receive is
  // logical tile 2.
  report.receives = {
      {.tile = 1,
       .sender_physical = 0,
       .receive_cycle = 20,
       .words = 3,
       .destination = 0x50000,
       .end_cycle = 81,
       .word_index = 1},
      {.tile = 2,
       .sender_physical = 0,
       .receive_cycle = 40,
       .words = 3,
       .destination = 0x50000,
       .end_cycle = 103,
       .word_index = 1},
      {.tile = 5,
       .sender_physical = 64,
       .receive_cycle = 230,
       .words = 4,
       .destination = 0x50100,
       .end_cycle = 300,
       .word_index = 1},
      {.tile = 7,
       .sender_physical = 3,
       .receive_cycle = 50,
       .words = 2,
       .destination = 0x50200,
       .end_cycle = 110,
       .word_index = 1},
  };
  // event is an index into sends or receives, depending on kind. A receive's role begins one cycle
  // after its receive_cycle (20 gives 21), and a send's role ends words cycles after its start (23
  // + 3 = 26). The list is in neither tile nor time order, so ordered bars show that the layout
  // sorted them.
  report.roles = {
      {.tile = 2, .kind = RoleKind::Send, .begin = 200, .end = 204, .event = 1},
      {.tile = 0, .kind = RoleKind::Send, .begin = 23, .end = 26, .event = 0},
      {.tile = 1, .kind = RoleKind::Receive, .begin = 21, .end = 81, .event = 0},
      {.tile = 2, .kind = RoleKind::Receive, .begin = 41, .end = 103, .event = 1},
      {.tile = 5, .kind = RoleKind::Receive, .begin = 231, .end = 300, .event = 2},
      {.tile = 7, .kind = RoleKind::Receive, .begin = 51, .end = 110, .event = 3},
  };
  // Receive 3 is in no match, which agrees with the finding below.
  report.matches = {{.send = 0, .receive = 0, .transfer = std::nullopt},
                    {.send = 0, .receive = 1, .transfer = std::nullopt},
                    {.send = 1, .receive = 2, .transfer = std::nullopt}};
  report.horizon = 300;
  report.findings = {{.kind = FindingKind::UnmatchedReceive,
                      .tile = 7,
                      .cycle = 50,
                      .word_index = 1,
                      .message = "tile 7 waits for 2 words from physical tile 3 arriving on cycle 50"}};
  return report;
}

/// The composed exchange behind `small_report` (its horizon and lower bound,
/// names and pieces), with `first` and `second` as the transfers' names.
inline ComposedExchange small_composed(const std::string& first, const std::string& second) {
  ComposedExchange composed;
  composed.horizon = 300;
  composed.lower_bound = 250;
  // receive_cycles follows the order of the receivers: 20 for tile 1, 40 for tile 2.
  composed.transfers = {
      {.name = first,
       .pieces =
           {{.start_cycle = 23, .words = 3, .source = 0x1000, .destination = 0x50000, .receive_cycles = {20, 40}}}},
      {.name = second,
       .pieces =
           {{.start_cycle = 200, .words = 4, .source = 0x50000, .destination = 0x50100, .receive_cycles = {230}}}},
  };
  return composed;
}

/// The description behind `small_composed`.
inline std::vector<Transfer> small_transfers(const std::string& first, const std::string& second) {
  // The 0 in the second transfer's after is an index into this list: it waits for the first, whose
  // destination, 0x50000, is its source.
  return {
      {.name = first,
       .sender = 0,
       .receivers = {1, 2},
       .words = 3,
       .source = 0x1000,
       .destination = 0x50000,
       .after = {}},
      {.name = second,
       .sender = 2,
       .receivers = {5},
       .words = 4,
       .source = 0x50000,
       .destination = 0x50100,
       .after = {0}},
  };
}

}  // namespace velquor::testing_support
