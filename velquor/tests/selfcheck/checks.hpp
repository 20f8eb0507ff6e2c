#pragma once

// The library's named self-checks. Each compares library results with fixed
// reference vectors and ends at its first mismatch.

#include <velquor/velquor.hpp>

#include <array>
#include <cstdint>

namespace tests {

/// The byte address held in a send word: its 18-bit base-word field times 4.
[[nodiscard]] constexpr std::uint32_t send_address(std::uint32_t instruction) noexcept {
  return ((instruction & 0x001FFFF8u) >> 3) * 4u;
}

/// The two words of a host packet header in the order a program stores them.
[[nodiscard]] constexpr std::array<std::uint32_t, 2> host_packet_words(
    const velquor::HostPacketHeader& header) noexcept {
  return {header.word0, header.word1};
}

void quarn_mapping_is_a_permutation();
void encoder_places_receive_then_send_on_one_event_timeline();
void encodes_supervisor_send_fields();
void event_horizon_tracks_transfer_size_and_route();
void finalizes_point_receiver_for_direct_execution();
void groups_multi_packet_host_to_tile_as_one_stream_copy();
void groups_multi_packet_tile_to_host_payloads();
void host_command_read_encoder_preserves_recovered_packet_and_addresses();
void host_mux_uses_the_physical_tile_row_endpoint();
void host_packets_match_recovered_sdk_vectors();
void host_packets_validate_both_size_classes();
void host_to_tile_target_preserves_packet_and_request_addresses();
void host_transfer_planner_covers_unaligned_and_large_ranges();
void multicast_matches_cpp_oracle_vectors();
void one_word_multicast_omits_zero_length_xpic_stage();
void plan_offsets_extend_beyond_route_timing_fields();
void point_to_point_matches_cpp_oracle_vectors();
void scalar_instruction_encoders_preserve_operands_and_reject_overflow();
void single_receiver_uses_the_directional_send_route();
void target_operations_match_sdk_logical_tile_100_oracle();
void tile_to_host_target_has_no_controller_xreq_or_sync_wrapper();
void tile_to_host_target_preserves_packet_and_payload_addresses();
void validates_limits_and_patches_addresses();

}  // namespace tests
