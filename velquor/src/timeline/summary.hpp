#pragma once

// The sentences every writer puts around the picture.

#include <velquor/timeline.hpp>

#include <string>

namespace velquor::detail {

/// The header line: horizon, lower bound and their ratio, tiles, transfers,
/// busiest tile.
std::string timeline_summary(const TimelineLayout& layout);

/// A lane's label: `tile L (physical P)`.
std::string lane_label(const TimelineLane& lane);

/// The header's second line: what the bound is made of and the chain
/// outlined; empty without a composed exchange's witness or chain.
std::string timeline_why(const TimelineLayout& layout);

/// One finding as the list under the picture shows it.
std::string mark_text(const TimelineLayout& layout, const TimelineMark& mark);

}  // namespace velquor::detail
