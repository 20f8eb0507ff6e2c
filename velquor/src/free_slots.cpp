/*
 * Keeps, for each tile, the gaps in which nothing is placed, as half-open ranges of cycles, and
 * finds, takes and gives back stretches of them. Each tile has a treap of gaps ordered by their
 * begin, and all treaps share one node pool, linked by index, with dropped nodes reused through a
 * spare list. Each node also carries the longest gap in its subtree, which lets a search pass over
 * subtrees that are too short. Callers must occupy only free ranges and release only occupied
 * ones; nothing here checks that.
 */
#include "free_slots.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

// Fixed pseudo-random priorities keep the treaps balanced and the schedule
// the same from run to run.
std::uint32_t mix(std::uint32_t x) noexcept {
  // Each step can be undone (the multipliers are odd), so different inputs get different
  // priorities.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace

FreeSlots::FreeSlots(std::size_t tiles) : roots_(tiles, NIL) {
  nodes_.reserve(2 * tiles + 1);
  // `update` reads this node's `longest` for a missing child, so it must not be written to.
  nodes_.emplace_back();  // index 0 stands for "no node"
  for (std::uint32_t& root : roots_) root = make(0, NEVER);
}

// May grow the pool, which invalidates references into `nodes_`; callers hold indices across it.
std::uint32_t FreeSlots::make(std::uint64_t begin, std::uint64_t end) {
  std::uint32_t node = 0;
  if (!spare_.empty()) {
    node = spare_.back();
    spare_.pop_back();
  } else {
    node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  // Assigning the whole node also puts the child links of a reused one back to their defaults.
  nodes_[node] = {.begin = begin, .end = end, .longest = end - begin, .priority = mix(++serial_)};
  return node;
}

void FreeSlots::update(std::uint32_t node) {
  Node& n = nodes_[node];
  // Relies on the children being up to date, so changes are followed by updates from the bottom
  // up.
  n.longest = std::max({n.end - n.begin, nodes_[n.left].longest, nodes_[n.right].longest});
}

// Every gap in `a` must begin before every gap in `b`. The root with the higher priority stays on
// top.
std::uint32_t FreeSlots::merge(std::uint32_t a, std::uint32_t b) {
  if (a == NIL) return b;
  if (b == NIL) return a;
  if (nodes_[a].priority > nodes_[b].priority) {
    nodes_[a].right = merge(nodes_[a].right, b);
    update(a);
    return a;
  }
  nodes_[b].left = merge(a, nodes_[b].left);
  update(b);
  return b;
}

// Gaps that begin before `key` go to `below`, the others to `rest`.
void FreeSlots::split(std::uint32_t node, std::uint64_t key, std::uint32_t& below, std::uint32_t& rest) {
  if (node == NIL) {
    below = rest = NIL;
    return;
  }
  if (nodes_[node].begin < key) {
    // The node's own child link is handed down as an output, so the recursion rewires it in place.
    // That is sound because splitting does not grow the pool.
    split(nodes_[node].right, key, nodes_[node].right, rest);
    below = node;
  } else {
    split(nodes_[node].left, key, below, nodes_[node].left);
    rest = node;
  }
  update(node);
}

std::uint32_t FreeSlots::insert(std::uint32_t root, std::uint32_t node) {
  if (root == NIL) return node;
  if (nodes_[node].priority > nodes_[root].priority) {
    // The new node outranks this subtree's root, so it takes its place, with the old gaps divided
    // around its begin.
    split(root, nodes_[node].begin, nodes_[node].left, nodes_[node].right);
    update(node);
    return node;
  }
  if (nodes_[node].begin < nodes_[root].begin) {
    nodes_[root].left = insert(nodes_[root].left, node);
  } else {
    nodes_[root].right = insert(nodes_[root].right, node);
  }
  update(root);
  return root;
}

// Finds the last gap that begins at or before `cycle`, the only one that could hold it, then
// checks its end. With gaps [0, 10) and [20, 30), cycle 10 finds none.
std::uint32_t FreeSlots::containing(std::uint32_t node, std::uint64_t cycle) const {
  std::uint32_t found = NIL;
  while (node != NIL) {
    if (nodes_[node].begin <= cycle) {
      found = node;
      node = nodes_[node].right;
    } else {
      node = nodes_[node].left;
    }
  }
  return found != NIL && nodes_[found].end > cycle ? found : NIL;
}

// The leftmost gap that begins after `cycle` and holds `length` cycles. The
// walk leaves the search path for `cycle` only into a subtree whose longest
// gap is long enough, and then finds its answer there.
std::uint32_t FreeSlots::first_long_after(std::uint32_t node, std::uint64_t cycle, std::uint64_t length) const {
  if (node == NIL || nodes_[node].longest < length) return NIL;
  const Node& n = nodes_[node];
  if (n.begin <= cycle) return first_long_after(n.right, cycle, length);
  if (const std::uint32_t left = first_long_after(n.left, cycle, length); left != NIL) return left;
  if (n.end - n.begin >= length) return node;
  return first_long_after(n.right, cycle, length);
}

// With gaps [0, 10) and [20, 30), from cycle 6 a length of 4 fits at 6, but a length of 5 has to
// wait until 20. `NEVER` means that no gap is long enough.
std::uint64_t FreeSlots::first_fit(std::size_t tile, std::uint64_t cycle, std::uint64_t length) const {
  const std::uint32_t root = roots_[tile];
  if (const std::uint32_t here = containing(root, cycle); here != NIL && nodes_[here].end - cycle >= length) {
    return cycle;
  }
  const std::uint32_t later = first_long_after(root, cycle, length);
  return later == NIL ? NEVER : nodes_[later].begin;
}

// One gap is enough to look at, since `release` joins gaps that touch.
bool FreeSlots::is_free(std::size_t tile, std::uint64_t begin, std::uint64_t end) const {
  const std::uint32_t here = containing(roots_[tile], begin);
  return here != NIL && nodes_[here].end >= end;
}

// Takes [begin, end) out of the gap that holds it, in the subtree at `node`;
// returns the subtree's new root.
std::uint32_t FreeSlots::take(std::uint32_t node, std::uint64_t begin, std::uint64_t end) {
  // Indices, not references: `make` may move the pool.
  if (begin < nodes_[node].begin) {
    nodes_[node].left = take(nodes_[node].left, begin, end);
  } else if (begin >= nodes_[node].end) {
    nodes_[node].right = take(nodes_[node].right, begin, end);
  } else {
    const std::uint64_t gap_begin = nodes_[node].begin;
    const std::uint64_t gap_end = nodes_[node].end;
    if (begin == gap_begin && end == gap_end) {
      const std::uint32_t joined = merge(nodes_[node].left, nodes_[node].right);
      spare_.push_back(node);
      return joined;
    }
    if (begin == gap_begin) {
      nodes_[node].begin = end;  // still before the next gap's begin
    } else {
      nodes_[node].end = begin;
      // Taking [40, 60) from [0, 100) shortens this node to [0, 40) and adds [60, 100), which
      // belongs to the right because it begins later.
      if (end < gap_end) {
        const std::uint32_t rest = make(end, gap_end);
        nodes_[node].right = insert(nodes_[node].right, rest);
      }
    }
  }
  update(node);
  return node;
}

// The range must lie within a single gap, as `is_free` tells; `take` picks the gap by `begin`
// alone.
void FreeSlots::occupy(std::size_t tile, std::uint64_t begin, std::uint64_t end) {
  roots_[tile] = take(roots_[tile], begin, end);
}

// Finds the gap by its exact begin, which must exist in this subtree. The updates on the way back
// up correct `longest`.
std::uint32_t FreeSlots::erase(std::uint32_t node, std::uint64_t begin) {
  if (begin == nodes_[node].begin) {
    const std::uint32_t joined = merge(nodes_[node].left, nodes_[node].right);
    spare_.push_back(node);
    return joined;
  }
  if (begin < nodes_[node].begin) {
    nodes_[node].left = erase(nodes_[node].left, begin);
  } else {
    nodes_[node].right = erase(nodes_[node].right, begin);
  }
  update(node);
  return node;
}

// Joins the range with the gaps on both sides: releasing [10, 20) between [0, 10) and [20, 30)
// leaves one gap [0, 30). Without this, a free stretch could be split over several gaps and
// `first_fit` would miss it.
void FreeSlots::release(std::size_t tile, std::uint64_t begin, std::uint64_t end) {
  std::uint32_t& root = roots_[tile];
  if (begin > 0) {
    if (const std::uint32_t before = containing(root, begin - 1); before != NIL) {
      begin = nodes_[before].begin;
      root = erase(root, begin);
    }
  }
  // As the range was occupied, a gap holding cycle `end` begins exactly there, so it can be erased
  // by that key.
  if (const std::uint32_t after = containing(root, end); after != NIL) {
    const std::uint64_t after_end = nodes_[after].end;
    root = erase(root, end);
    end = after_end;
  }
  const std::uint32_t merged = make(begin, end);
  root = insert(root, merged);
}

}  // namespace velquor::compose
