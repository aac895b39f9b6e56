#!/usr/bin/env python3
"""How long a Prometheus scrape of kestrov-log --metrics takes while idle clients hold connections.

Starts kestrov-sim and kestrov-log --metrics in a temporary folder, then times scrapes of /metrics
with no idle client and with N clients that connect and never send a request, side by side in one
run, and prints the median and worst of each and their ratio. The target: a scrape answered within
1 s while 200 idle clients hold connections.

  bench/metrics_idle_clients.py [--tools build/tools] [--idle 200] [--scrapes 6]
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port, limit=30.0):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    if b"kestrov_readings_total" not in answer:
        raise RuntimeError("the scrape did not answer with the metrics")
    return time.monotonic() - start


def wait_for(condition, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", default="build/tools")
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--scrapes", type=int, default=6)
    args = parser.parse_args()
    tools = os.path.abspath(args.tools)
    with tempfile.TemporaryDirectory() as folder:
        sim = subprocess.Popen([os.path.join(tools, "kestrov-sim"), "--dir", os.path.join(folder, "ports"),
                                "--rate", "20"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        link = os.path.join(folder, "ports", "COM1")
        if not wait_for(lambda: os.path.islink(link)):
            sys.exit("kestrov-sim made no port")
        port = free_port()
        log = subprocess.Popen([os.path.join(tools, "kestrov-log"), "--port", link, "--out", os.path.join(folder, "run.csv"),
                                "--quiet", "--metrics", f"127.0.0.1:{port}"], stderr=subprocess.DEVNULL)
        idle = []
        try:
            def answers():
                try:
                    scrape(port, 2.0)
                    return True
                except (OSError, RuntimeError):
                    return False
            if not wait_for(answers):
                sys.exit("kestrov-log did not serve /metrics")
            plain = [scrape(port) for _ in range(args.scrapes)]
            for _ in range(args.idle):
                idle.append(socket.create_connection(("127.0.0.1", port)))
            held = [scrape(port) for _ in range(args.scrapes)]
        finally:
            for s in idle:
                s.close()
            log.terminate()
            log.wait()
            sim.terminate()
            sim.wait()
    print(f"scrape, no idle client:    median {statistics.median(plain) * 1000:7.1f} ms, worst {max(plain) * 1000:7.1f} ms")
    print(f"scrape, {args.idle} idle clients: median {statistics.median(held) * 1000:7.1f} ms, "
          f"worst {max(held) * 1000:7.1f} ms (target: within 1000 ms)")
    print(f"ratio of the medians: {statistics.median(held) / statistics.median(plain):.1f}")


if __name__ == "__main__":
    main()
