#pragma once

// The whole library: instruction encoding and decoding, on-chip planning,
// scheduling, host packets and host programs, and the description of a
// whole exchange.

#include <velquor/decoding.hpp>
#include <velquor/encoding.hpp>
#include <velquor/exchange.hpp>
#include <velquor/explaining.hpp>
#include <velquor/host_packets.hpp>
#include <velquor/host_programs.hpp>
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>
#include <velquor/verifying.hpp>
#include <velquor/version.hpp>
