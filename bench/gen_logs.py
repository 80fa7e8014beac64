#!/usr/bin/env python3
"""Writes synthetic activity logs ACTIVITY.001 ... for a scan benchmark.

The lines look like a busy board's logs: callers connect, log on, open the mail door
"(MAIL.BAT)", send or fetch packets ("upload successful", "download successful"), fetch files
and log off, with lines of varying length ending in CR LF.  The same seed gives the same bytes,
so runs on different days compare.

Usage: gen_logs.py DIR TOTAL_BYTES NODES [SEED]
Prints one line per log: the file name, its size in bytes.
"""

import os
import random
import sys

FIRST = ["Dale", "Mona", "Harold", "Irene", "Victor", "Paula", "Ernst", "Wanda", "Cyril",
         "Agnes", "Boris", "Lena", "Otto", "Greta", "Milo", "Sylvia"]
LAST = ["Prentice", "Lindqvist", "Becker", "Okafor", "Marsh", "Delacroix", "Huber",
        "Tanaka", "Whitfield", "Novak", "Castellano", "Brandt"]
FILES = ["NEWUTIL.ZIP", "GAMES12.ARJ", "PKZ204G.EXE", "TELIX351.ZIP", "DOSFAQ.TXT",
         "VGAPAL.LZH", "QEDIT3.ZIP", "NODELIST.A42"]
PAGES = ["hello?", "my QWK packet will not unpack, can you look at the mail door settings",
         "upload ratio", "is the file area for NODELIST going to be updated this week or next"]
BPS = [2400, 9600, 14400, 16800, 19200, 28800]


def session(rng, node, clock):
    """The log lines of one caller's visit, and the clock after it."""
    user = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
    lines = []

    def stamp():
        nonlocal clock
        clock = (clock + rng.randint(5, 240)) % 86400
        h, rest = divmod(clock, 3600)
        m, s = divmod(rest, 60)
        return f"12-14-26 {h:02d}:{m:02d}:{s:02d}  Node {node}  "

    lines.append(stamp() + f"{user} connected at {rng.choice(BPS)} bps")
    lines.append(stamp() + f"{user} logged on, call {rng.randint(1, 400)} today")
    for _ in range(rng.randint(0, 3)):
        r = rng.random()
        if r < 0.45:
            lines.append(stamp() + "Opening door (MAIL.BAT)")
            if rng.random() < 0.7:
                lines.append(stamp() + f"QWK packet download successful, {rng.randint(1, 900)} messages")
            if rng.random() < 0.4:
                lines.append(stamp() + f"REP packet upload successful, {rng.randint(1, 40)} replies")
            if rng.random() < 0.1:
                lines.append(stamp() + "REP packet upload failed, carrier lost")
            lines.append(stamp() + "Returned from door")
        elif r < 0.75:
            name = rng.choice(FILES)
            lines.append(stamp() + f"Sent file {name}, {rng.randint(900, 900000)} bytes")
        elif r < 0.9:
            lines.append(stamp() + f"Read {rng.randint(1, 250)} messages in area {rng.randint(1, 60)}, "
                         f"left {rng.randint(0, 9)}")
        else:
            lines.append(stamp() + f"Paged the sysop: \"{rng.choice(PAGES)}\"")
    lines.append(stamp() + f"{user} logged off after {rng.randint(1, 90)} minutes")
    return lines, clock


def write_log(path, size, node, rng):
    """Writes about `size` bytes of whole log lines to `path`."""
    clock = rng.randint(0, 86399)
    written = 0
    with open(path, "wb") as out:
        while written < size:
            chunk = []
            chunk_bytes = 0
            while chunk_bytes < (1 << 20) and written + chunk_bytes < size:
                lines, clock = session(rng, node, clock)
                for line in lines:
                    data = line + "\r\n"
                    chunk.append(data)
                    chunk_bytes += len(data)
            blob = "".join(chunk).encode("ascii")
            out.write(blob)
            written += len(blob)
    return written


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    directory, total, nodes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) == 5 else 1994
    if nodes < 1 or nodes > 999 or total < 0:
        sys.exit("gen_logs.py: NODES must be 1-999 and TOTAL_BYTES not negative")
    rng = random.Random(seed)
    # Nodes get shares that differ a little, as real nodes do, and sum to the total.
    weights = [rng.uniform(0.8, 1.2) for _ in range(nodes)]
    shares = [int(total * w / sum(weights)) for w in weights]
    for node, share in enumerate(shares, start=1):
        name = f"ACTIVITY.{node:03d}"
        size = write_log(os.path.join(directory, name), share, node, rng)
        print(name, size)


if __name__ == "__main__":
    main()
