// Single-word encoders, the event advance, and route timing. Each benchmark
// encodes a batch of operands that the compiler cannot see, so every word is
// computed at run time.

#include "support.hpp"

#include <velquor/encoding.hpp>
#include <velquor/planning.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using namespace velquor;

// Times the word encoders, the reading and setting of an instruction's advance, route timing and
// the construction of the standard topology. One table of pseudo-random operands is shared:
// encode_batch feeds three of its columns to an encoder, while advance and set_advance use the
// column of finished words. The benchmarks create their Figures before the timed loop and
// afterwards report how many items one iteration handled, so results of different batch sizes
// compare per item.
constexpr std::size_t BATCH = 1024;

// Stored by column: a[i], b[i] and c[i] together are the arguments of one encoder call.
struct Operands {
  std::array<std::uint32_t, BATCH> a{};
  std::array<std::uint32_t, BATCH> b{};
  std::array<std::uint32_t, BATCH> c{};
  std::array<std::uint32_t, BATCH> words{};  // a mix of every kind of word
};

// The table is filled on the first call and kept until the process ends, so all benchmarks that
// use it see the same values whatever their order.
const Operands& operands() {
  static const Operands values = [] {
    Operands generated;
    // A xorshift generator with a fixed start, so every run encodes the same operands. The state
    // must not be zero, because shifts and XORs of zero give zero for ever.
    std::uint32_t state = 0x9E3779B9;
    const auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    for (std::size_t i = 0; i < BATCH; ++i) {
      // The remainders and the mask set the ranges: a is 0 to 63, b is 0 to 7 and c has 18 bits.
      // Widening one affects each encoder that takes that column, and a checked encoder could then
      // start timing its failure path.
      generated.a[i] = next() % 64;       // in range for every count field used below
      generated.b[i] = next() % 8;        // directions and registers
      generated.c[i] = next() & 0x3FFFF;  // base words
      const std::uint32_t n = next() & 0xFFF;
      // Takes the six cases in turn, so the 1024 words hold 171 of each of the first four and 170
      // of each of the last two.
      switch (i % 6) {
        case 0: generated.words[i] = delay(n); break;
        case 1: generated.words[i] = delay_pic(n, 0, n); break;
        case 2: generated.words[i] = delay_xpic(n, 0, 0x640); break;
        case 3: generated.words[i] = send_off(n, 3, 0); break;
        // n has 12 bits but only 11 fit above bit 20 of a 32-bit word; the unsigned shift drops
        // the highest.
        case 4: generated.words[i] = SEND_OPCODE | (n << 21); break;
        default: generated.words[i] = ROW_RETURN_INSTRUCTION; break;
      }
    }
    return generated;
  }();
  return values;
}

// Encodes the batch with `encode(a, b, c)`; a failed validating encoder
// stores 0.
template <typename Encode>
void encode_batch(benchmark::State& state, Encode encode) {
  // Fetched before the loop, so that filling the table on the first call is not timed.
  const Operands& in = operands();
  std::array<std::uint32_t, BATCH> out{};
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BATCH; ++i) out[i] = encode(in.a[i], in.b[i], in.c[i]);
    // Treats the whole array as read, so the compiler cannot drop the stores or the encoding
    // behind them.
    benchmark::DoNotOptimize(out);
  }
  figures.report(BATCH);
}

template <typename Word>
std::uint32_t or_zero(const std::expected<Word, ExchangeError>& word) {
  // The test for success belongs to the measured cost of a checked encoder; the raw encoders have
  // no such branch.
  return word ? *word : 0u;
}

void raw_delay(benchmark::State& state) {
  // Combines two columns into one operand; a has 6 bits and c 18, so the result stays within 18
  // bits.
  encode_batch(state, [](std::uint32_t a, std::uint32_t, std::uint32_t c) { return delay(a | c); });
}
void raw_delay_pic(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return delay_pic(a, b, c); });
}
void raw_delay_xpic(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return delay_xpic(a, b, c); });
}
void raw_send_off(benchmark::State& state) {
  // The shift binds tighter than the OR, so a fills both halves of a 12-bit value: 5 gives 5 * 64
  // + 5 = 325, and 63 gives 4095.
  encode_batch(state, [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return send_off(a << 6 | a, b, c); });
}
void raw_setzi_m(benchmark::State& state) {
  encode_batch(
      state, [](std::uint32_t, std::uint32_t b, std::uint32_t c) { return setzi_m(static_cast<std::uint8_t>(b), c); });
}
void raw_br_m(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t, std::uint32_t b, std::uint32_t) { return br_m(static_cast<std::uint8_t>(b)); });
}
void raw_put_special_from_m8(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t a, std::uint32_t, std::uint32_t) {
    return put_special_from_m8(static_cast<std::uint8_t>(a));
  });
}
void checked_send(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return or_zero(encode_send(a, b, c)); });
}
void checked_setzi_m(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t, std::uint32_t b, std::uint32_t c) {
    return or_zero(encode_setzi_m(static_cast<std::uint8_t>(b), c));
  });
}
void checked_br_m(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t, std::uint32_t b, std::uint32_t) {
    return or_zero(encode_br_m(static_cast<std::uint8_t>(b)));
  });
}
void checked_put_special_m(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t a, std::uint32_t b, std::uint32_t) {
    return or_zero(encode_put_special_m(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)));
  });
}
void checked_call_m_immediate(benchmark::State& state) {
  encode_batch(state, [](std::uint32_t, std::uint32_t b, std::uint32_t c) {
    // Multiplying by 4 gives an address on a word boundary, at most 0x3FFFF * 4 = 0xFFFFC.
    return or_zero(encode_call_m_immediate(static_cast<std::uint8_t>(b), c * 4));
  });
}

void advance(benchmark::State& state) {
  const Operands& in = operands();
  std::array<std::uint32_t, BATCH> out{};
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BATCH; ++i) out[i] = instruction_advance(in.words[i]);
    benchmark::DoNotOptimize(out);
  }
  figures.report(BATCH);
}

void set_advance(benchmark::State& state) {
  const Operands& in = operands();
  std::array<std::uint32_t, BATCH> out{};
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < BATCH; ++i) {
      // Works on a copy, because the call changes the word in place and the shared table must stay
      // the same for the next iteration.
      std::uint32_t word = in.words[i];
      // Adding 1 asks for advances of 1 to 64, never 0. A refused word is stored as 0.
      out[i] = set_instruction_advance(word, in.a[i] + 1) ? word : 0;
    }
    benchmark::DoNotOptimize(out);
  }
  figures.report(BATCH);
}

// Route timing of every ordered pair of distinct physical tiles of the
// standard board.
void route_timing(benchmark::State& state) {
  const Topology topology = Topology::quarn();
  const std::vector<std::uint16_t>& tiles = topology.logical_to_physical;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (const std::uint32_t source : tiles) {
      std::int32_t sum = 0;
      for (const std::uint32_t destination : tiles) {
        if (source == destination) continue;
        // Adding both results into one sum makes the compiler keep both calls. The sum starts
        // again for each source and is handed over once per source, which keeps that overhead out
        // of the inner loop.
        sum += time_to_mux(source, destination) + static_cast<std::int32_t>(direction(source, destination));
      }
      benchmark::DoNotOptimize(sum);
    }
  }
  // Matches the skipped equal pairs: n tiles give n * (n - 1) ordered pairs, for example 6 for 3
  // tiles.
  figures.report(static_cast<std::int64_t>(tiles.size() * (tiles.size() - 1)));
}

void quarn(benchmark::State& state) {
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    // The topology is built and destroyed within the iteration, so both costs are in the time.
    Topology topology = Topology::quarn();
    benchmark::DoNotOptimize(topology);
  }
  figures.report(1);
}

BENCHMARK(raw_delay)->Name("encode/delay");
BENCHMARK(raw_delay_pic)->Name("encode/delay_pic");
BENCHMARK(raw_delay_xpic)->Name("encode/delay_xpic");
BENCHMARK(raw_send_off)->Name("encode/send_off");
BENCHMARK(raw_setzi_m)->Name("encode/setzi_m");
BENCHMARK(raw_br_m)->Name("encode/br_m");
BENCHMARK(raw_put_special_from_m8)->Name("encode/put_special_from_m8");
BENCHMARK(checked_send)->Name("encode/encode_send");
BENCHMARK(checked_setzi_m)->Name("encode/encode_setzi_m");
BENCHMARK(checked_br_m)->Name("encode/encode_br_m");
BENCHMARK(checked_put_special_m)->Name("encode/encode_put_special_m");
BENCHMARK(checked_call_m_immediate)->Name("encode/encode_call_m_immediate");
BENCHMARK(advance)->Name("instruction_advance");
BENCHMARK(set_advance)->Name("set_instruction_advance");
// The unit changes only how the console shows the time of one iteration, here a whole sweep; the
// rate per pair is not affected.
BENCHMARK(route_timing)->Name("route_timing/all_pairs")->Unit(benchmark::kMillisecond);
BENCHMARK(quarn)->Name("topology/quarn")->Unit(benchmark::kMicrosecond);

}  // namespace
