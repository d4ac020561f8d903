#!/usr/bin/env python3
"""Measures the time from Esc to the sound stopping in live play, with SDL's disk audio
driver (which writes what the device plays to a file at the device's pace).

    tools/measure_esc_latency.py [BUFFER_MS...]

For each buffer length: plays songs/march.hsc in a private tmux server, presses Esc after
three seconds, and finds in the device's file where the sound ends, against the file's length
when Esc was pressed. The file grows a device buffer at a time, so each figure is uncertain by
up to one buffer; several runs are averaged."""
import array
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 48000


def one_run(buffer_ms, work):
    raw = os.path.join(work, f"dev{buffer_ms}.raw")
    socket = f"quavertone-latency-{os.getpid()}"
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    command = (f"{ROOT}/build/quavertone --terminal --buffer={buffer_ms} "
               f"{ROOT}/songs/march.hsc 2>/dev/null")
    subprocess.run(["tmux", "-L", socket, "new-session", "-d", "-x", "80", "-y", "25", command],
                   env=env, check=True)
    try:
        time.sleep(3)
        at_esc = os.path.getsize(raw)
        subprocess.run(["tmux", "-L", socket, "send-keys", "Escape"], check=True)
        time.sleep(2)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
    samples = array.array("h")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    last = max(i for i, s in enumerate(samples) if abs(s) > 300)
    return (last - at_esc // 2) / RATE


def main():
    buffers = [int(b) for b in sys.argv[1:]] or [20, 100]
    with tempfile.TemporaryDirectory() as work:
        for buffer_ms in buffers:
            runs = [one_run(buffer_ms, work) for _ in range(5)]
            print(f"--buffer={buffer_ms}: Esc to silence {1000 * sum(runs) / len(runs):.0f} ms "
                  f"(runs: {', '.join(f'{1000 * r:.0f}' for r in runs)} ms)")


if __name__ == "__main__":
    main()
