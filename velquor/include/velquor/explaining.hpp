#pragma once

// The explanations of the refusals that carry no payload, gathered: the
// receiver list's from velquor/planning.hpp (`explain_receiver_set`), the host
// checks' from velquor/host_packets.hpp (`explain_host_*`, `explain_plan_*`,
// `explain_*_packet`). Each is declared beside the operation it explains.

#include <velquor/host_packets.hpp>
#include <velquor/planning.hpp>
