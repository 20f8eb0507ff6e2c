#pragma once

// Ties the groups of a timeline layout to the transfers they carry out.

#include <velquor/timeline.hpp>

namespace velquor::detail {

/// Fills `transfer_names` and each group's `transfer` and `piece` from the
/// context's composed exchange (and description, when there is one).
void name_groups(TimelineLayout& layout, const TimelineContext& context);

}  // namespace velquor::detail
