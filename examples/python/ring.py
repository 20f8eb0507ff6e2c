"""A double-buffered ring shift, composed, verified and drawn.

Each of TILES tiles holds a block of WORDS words and passes it on to the
next tile of the ring, STEPS times. In every step a tile sends from one
buffer while the block of its neighbour arrives in another, so the sends and
receives of a step run at once (the double buffering); a step sends the
block that the step before received, so each of its sends comes after that
transfer (`after`). Buffers are laid one after the other in the receive
window: a destination range is written once per exchange.

    PYTHONPATH=<prefix>/lib/python3/dist-packages python3 ring.py -o ring.html
"""

import argparse

import velquor

INITIAL = 0x1000  # each tile's own block, outside the receive window


def buffer(step, words):
    """The receive-window buffer that step `step` fills."""
    return velquor.RECEIVE_WINDOW_BASE + 4 * words * step


def ring_shift(tiles, words, steps):
    transfers = []
    for step in range(steps):
        for tile in range(tiles):
            # A step sends what the step before received from the previous tile.
            after = [f"step{step - 1}-tile{(tile - 1) % tiles}"] if step else []
            transfers.append(velquor.Transfer(
                name=f"step{step}-tile{tile}", sender=tile, receivers=[(tile + 1) % tiles], words=words,
                source=buffer(step - 1, words) if step else INITIAL, destination=buffer(step, words),
                after=after))
    return transfers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiles", type=int, default=16)
    parser.add_argument("--words", type=int, default=256)
    parser.add_argument("--steps", type=int, default=2)
    parser.add_argument("-o", "--output", default="ring.html", help="the timeline page to write")
    args = parser.parse_args()

    transfers = ring_shift(args.tiles, args.words, args.steps)
    exchange = velquor.compose_exchange(transfers)
    report = velquor.verify_exchange(exchange)
    velquor.write_timeline(exchange, args.output, title="double-buffered ring shift")

    print(f"{len(transfers)} transfers on {args.tiles} tiles, {args.words} words each, {args.steps} steps")
    print(f"horizon {exchange.horizon} cycles, lower bound {exchange.lower_bound}")
    print(f"verified: {len(report.sends)} sends, {len(report.receives)} receives, "
          f"{'clean' if report.clean else f'{len(report.findings)} findings'}")
    for finding in report.findings:
        print(f"  {finding.kind.value}: {finding.message}")
    print(f"timeline: {args.output}")
    return 0 if report.clean else 1


if __name__ == "__main__":
    raise SystemExit(main())
