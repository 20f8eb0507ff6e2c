#pragma once

// The library's named self-checks. Each compares library results with fixed
// reference vectors and ends at its first mismatch.

#include <velquor/velquor.hpp>

#include <cstdint>

namespace tests {

/// The byte address held in a send word: its 18-bit base-word field times 4.
[[nodiscard]] constexpr std::uint32_t send_address(std::uint32_t instruction) noexcept {
  return ((instruction & 0x001FFFF8u) >> 3) * 4u;
}

void quarn_mapping_is_a_permutation();
void encoder_places_receive_then_send_on_one_event_timeline();
void encodes_supervisor_send_fields();
void event_horizon_tracks_transfer_size_and_route();
void finalizes_point_receiver_for_direct_execution();
void multicast_matches_cpp_oracle_vectors();
void one_word_multicast_omits_zero_length_xpic_stage();
void plan_offsets_extend_beyond_route_timing_fields();
void point_to_point_matches_cpp_oracle_vectors();
void scalar_instruction_encoders_preserve_operands_and_reject_overflow();
void single_receiver_uses_the_directional_send_route();
void validates_limits_and_patches_addresses();

}  // namespace tests
