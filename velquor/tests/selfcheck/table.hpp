/*
 * Ties each self-check function to the name under which it is reported. The main program walks
 * CHECKS from front to back, splits each name at its first "::" into a suite and a test name, and
 * registers a test that calls the function. A check that is declared but not listed here is
 * therefore not run by that program. The names view string literals, which live as long as the
 * program.
 */
#pragma once

// The constant table of self-checks, in the order in which they run.

#include "checks.hpp"

#include <array>
#include <string_view>

namespace tests {

// Entries are filled by position and the two flags stand side by side, so swapping them still
// compiles. The name must contain "::", since the main program takes what follows it as the test
// name.
struct Check {
  std::string_view name;  // full name, with the `tests::` prefix
  // When true, the main program puts "DISABLED_" before the test name, and GoogleTest skips such
  // tests unless told to run them.
  bool ignored;
  bool should_fail;
  // Called without arguments as the body of the test. It returns nothing, so a failure is reported
  // through GoogleTest's assertions.
  void (*function)();
};

// The array's length is deduced from the entries, so adding a check needs no count to be updated.
// Being inline, the table is one object however many source files include it.
inline constexpr std::array CHECKS{
    Check{"tests::quarn_mapping_is_a_permutation", false, false, &quarn_mapping_is_a_permutation},
    Check{"tests::encoder_places_receive_then_send_on_one_event_timeline", false, false,
          &encoder_places_receive_then_send_on_one_event_timeline},
    Check{"tests::encodes_supervisor_send_fields", false, false, &encodes_supervisor_send_fields},
    Check{"tests::event_horizon_tracks_transfer_size_and_route", false, false,
          &event_horizon_tracks_transfer_size_and_route},
    Check{"tests::finalizes_point_receiver_for_direct_execution", false, false,
          &finalizes_point_receiver_for_direct_execution},
    Check{"tests::groups_multi_packet_host_to_tile_as_one_stream_copy", false, false,
          &groups_multi_packet_host_to_tile_as_one_stream_copy},
    Check{"tests::groups_multi_packet_tile_to_host_payloads", false, false, &groups_multi_packet_tile_to_host_payloads},
    Check{"tests::host_command_read_encoder_preserves_recovered_packet_and_addresses", false, false,
          &host_command_read_encoder_preserves_recovered_packet_and_addresses},
    Check{"tests::host_mux_uses_the_physical_tile_row_endpoint", false, false,
          &host_mux_uses_the_physical_tile_row_endpoint},
    Check{"tests::host_packets_match_recovered_sdk_vectors", false, false, &host_packets_match_recovered_sdk_vectors},
    Check{"tests::host_packets_validate_both_size_classes", false, false, &host_packets_validate_both_size_classes},
    Check{"tests::host_to_tile_target_preserves_packet_and_request_addresses", false, false,
          &host_to_tile_target_preserves_packet_and_request_addresses},
    Check{"tests::host_transfer_planner_covers_unaligned_and_large_ranges", false, false,
          &host_transfer_planner_covers_unaligned_and_large_ranges},
    Check{"tests::multicast_matches_cpp_oracle_vectors", false, false, &multicast_matches_cpp_oracle_vectors},
    Check{"tests::one_word_multicast_omits_zero_length_xpic_stage", false, false,
          &one_word_multicast_omits_zero_length_xpic_stage},
    Check{"tests::plan_offsets_extend_beyond_route_timing_fields", false, false,
          &plan_offsets_extend_beyond_route_timing_fields},
    Check{"tests::point_to_point_matches_cpp_oracle_vectors", false, false, &point_to_point_matches_cpp_oracle_vectors},
    Check{"tests::scalar_instruction_encoders_preserve_operands_and_reject_overflow", false, false,
          &scalar_instruction_encoders_preserve_operands_and_reject_overflow},
    Check{"tests::single_receiver_uses_the_directional_send_route", false, false,
          &single_receiver_uses_the_directional_send_route},
    Check{"tests::target_operations_match_sdk_logical_tile_100_oracle", false, false,
          &target_operations_match_sdk_logical_tile_100_oracle},
    Check{"tests::tile_to_host_target_has_no_controller_xreq_or_sync_wrapper", false, false,
          &tile_to_host_target_has_no_controller_xreq_or_sync_wrapper},
    Check{"tests::tile_to_host_target_preserves_packet_and_payload_addresses", false, false,
          &tile_to_host_target_preserves_packet_and_payload_addresses},
    Check{"tests::validates_limits_and_patches_addresses", false, false, &validates_limits_and_patches_addresses},
};

}  // namespace tests
