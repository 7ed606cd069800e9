#!/usr/bin/env python3
"""Figures of the gateway's limits, printed and never asserted.

Runs the built gateway as a CGI process against scripted servers on 127.0.0.1 and
prints, on both roads:
  - how long each time limit takes to fire against its setting (ZEP_CONN_TIMEOUT):
    silence after the request, inside the header part and within the body (timed by
    the server, from its last byte to the gateway leaving, and as the whole run), a
    listener that never accepts, a server that never reads the request body;
  - how soon a run ends once the client stops reading standard output;
  - peak RSS (GNU time) for header parts of 1 MiB (relayed) and 2 MiB (refused).
With --defaults it also waits out the limits that apply without the setting.

Usage: tools/bench-limits.py --gateway build/ogc-cgi [--runs N] [--defaults]
"""
import argparse
import fcntl
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

MiB = 1 << 20


def now():
    return time.monotonic()


def first_line(output):
    return output.split(b"\r\n", 1)[0].decode("latin-1")


class ScriptedServer:
    """Answers each connection as the query's "fault=" says and times the gateway's
    silence: from the server's last byte to the gateway closing the connection."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.silence = {}  # run id -> seconds
        self.sent = {}     # run id -> body bytes sent
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        data = b""
        while b"\r\n\r\n" not in data:
            more = connection.recv(65536)
            if not more:
                connection.close()
                return
            data += more
        query = dict(re.findall(rb"[?&](\w+)=([^& ]*)", data.split(b"\r\n", 1)[0]))
        run = query.get(b"id", b"0").decode()
        fault = query.get(b"fault", b"").decode()
        try:
            if fault == "head":
                size = int(query[b"size"])
                head = b"HTTP/1.1 200 OK\r\n"
                line = 0
                while len(head) + 1010 < size:
                    head += b"X-Pad-%06d: %s\r\n" % (line, b"p" * 994)
                    line += 1
                head += b"X-Last: " + b"q" * (size - len(head) - 12) + b"\r\n\r\n"
                connection.sendall(head + b"ok")
            elif fault == "endless":
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
                block = bytes(range(256)) * 4096
                sent = 0
                try:
                    while sent < 4096 * MiB:
                        connection.sendall(block)
                        sent += len(block)
                except OSError:
                    pass
                self.sent[run] = sent
            else:
                before = {
                    "silent": b"",
                    "header": b"HTTP/1.1 200 OK\r\nContent-Type: te",
                    "body": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nabcd",
                }[fault]
                connection.sendall(before)
                last = now()
                try:
                    while connection.recv(65536):
                        pass
                except OSError:
                    pass
                self.silence[run] = now() - last
        finally:
            connection.close()


class UnreadServer:
    """Accepts and never reads; the receive queue tells when the last byte came in."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.last_byte = None
        self.stopped = False
        threading.Thread(target=self.serve, daemon=True).start()

    def stop(self):
        self.stopped = True

    def serve(self):
        connection, _ = self.listener.accept()
        queued = -1
        self.last_byte = now()
        with connection:
            while not self.stopped:
                waiting = struct.unpack("i", fcntl.ioctl(connection, termios.FIONREAD, b"\0\0\0\0"))[0]
                if waiting != queued:
                    self.last_byte = now()
                    queued = waiting
                time.sleep(0.002)


class FullBacklog:
    """A listener whose accept queue is full: Linux drops every further SYN."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        for _ in range(8):
            filler = socket.socket()
            filler.setblocking(False)
            self.fillers.append(filler)
            if filler.connect_ex(("127.0.0.1", self.port)) == 0:
                continue
            if not select.select([], [filler], [], 0.3)[1]:
                return
        raise RuntimeError("the accept queue did not fill")


class Gateway:
    def __init__(self, binary, folder):
        self.folder = folder
        self.link = os.path.join(folder, "wms.cgi")
        if not os.path.exists(self.link):
            os.symlink(os.path.abspath(binary), self.link)
        self.counter = 0

    def environment(self, port, road, query, extra):
        self.counter += 1
        env = {
            "GATEWAY_INTERFACE": "CGI/1.1",
            "REQUEST_METHOD": "GET",
            "QUERY_STRING": f"{query}&id={self.counter}",
            "SCRIPT_NAME": "/cgi-bin/wms.cgi",
            "SERVER_PROTOCOL": "HTTP/1.1",
            "HTTP_HOST": "127.0.0.1",
            "ZEP_SERVER_ADDRESS": f"127.0.0.1:{port}",
        }
        if road == "managed":
            env["ZEP_USER_NAME"] = "gateway"
        env.update(extra)
        return env

    def run(self, port, road, query, extra, stdin=b"", stdout=subprocess.PIPE):
        env = self.environment(port, road, query, extra)
        start = now()
        done = subprocess.run([self.link], env=env, input=stdin, stdout=stdout, stderr=subprocess.DEVNULL,
                              cwd=self.folder)
        return now() - start, done.stdout or b"", str(self.counter)

    def peak_rss(self, port, road, query, extra):
        env = self.environment(port, road, query, extra)
        with tempfile.NamedTemporaryFile() as figure:
            done = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", figure.name, self.link], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=self.folder)
            status = first_line(done.stdout)
            return int(open(figure.name).read().strip()), status

    def leave_early(self, port, road, keep):
        """Reads `keep` bytes of standard output, then closes it: seconds until the run ends."""
        env = self.environment(port, road, "fault=endless", {})
        process = subprocess.Popen([self.link], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, cwd=self.folder)
        taken = 0
        while taken < keep:
            chunk = process.stdout.read1(65536)
            if not chunk:
                break
            taken += len(chunk)
        process.stdout.close()
        left = now()
        process.wait()
        return now() - left, str(self.counter)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gateway", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--defaults", action="store_true")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="bench-limits-")
    gateway = Gateway(args.gateway, folder)
    server = ScriptedServer()
    roads = ("socket", "managed")

    def ms(seconds):
        return f"{seconds * 1000:7.0f} ms"

    print("== 1. Time limits against their setting (server: its last byte to the gateway leaving;")
    print("      run: the whole CGI process; ratio: server-timed / setting; worst of the runs)")
    print(f"  {'road':<8} {'fault':<34} {'setting':>9} {'server':>10} {'run':>10} {'ratio':>6}  answer")
    settings = (1000, 3000)
    for road in roads:
        for fault, label in (("silent", "silence after the request"), ("header", "silence inside the header part"),
                             ("body", "silence within the body")):
            for setting in settings:
                worst_server, worst_run, answer = 0.0, 0.0, ""
                for _ in range(args.runs):
                    elapsed, out, run = gateway.run(server.port, road, f"fault={fault}",
                                                    {"ZEP_CONN_TIMEOUT": str(setting)})
                    for _ in range(200):
                        if run in server.silence:
                            break
                        time.sleep(0.01)
                    worst_server = max(worst_server, server.silence.get(run, float("nan")))
                    worst_run = max(worst_run, elapsed)
                    answer = first_line(out)
                print(f"  {road:<8} {label:<34} {setting:>6} ms {ms(worst_server)} {ms(worst_run)} "
                      f"{worst_server * 1000 / setting:6.3f}  {answer}")
        for setting in settings:
            worst, answer = 0.0, ""
            for _ in range(args.runs):
                backlog = FullBacklog()
                elapsed, out, _ = gateway.run(backlog.port, road, "fault=none", {"ZEP_CONN_TIMEOUT": str(setting)})
                worst = max(worst, elapsed)
                answer = first_line(out)
            print(f"  {road:<8} {'listener that never accepts':<34} {setting:>6} ms {'':>10} {ms(worst)} "
                  f"{worst * 1000 / setting:6.3f}  {answer}  (ratio of the whole run)")
        for setting in settings:
            worst_server, worst_run, answer = 0.0, 0.0, ""
            for _ in range(args.runs):
                unread = UnreadServer()
                body = os.urandom(32 * MiB)
                elapsed, out, _ = gateway.run(unread.port, road, "fault=none",
                                              {"ZEP_CONN_TIMEOUT": str(setting), "REQUEST_METHOD": "POST",
                                               "CONTENT_LENGTH": str(len(body))}, stdin=body)
                quiet = now() - unread.last_byte if unread.last_byte else float("nan")
                unread.stop()
                worst_server = max(worst_server, quiet)
                worst_run = max(worst_run, elapsed)
                answer = first_line(out)
            print(f"  {road:<8} {'server that never reads (32 MiB POST)':<34} {setting:>6} ms {ms(worst_server)} "
                  f"{ms(worst_run)} {worst_server * 1000 / setting:6.3f}  {answer}")
    print("  (never reads: the server sees its receive queue stop growing after the gateway's last")
    print("   send, as the kernel drains the gateway's socket buffer: its figure is a lower bound)")
    print()

    print("== 2. A client that stops reading after 1 MiB of an endless body")
    for road in roads:
        figures = []
        for _ in range(args.runs):
            ended, run = gateway.leave_early(server.port, road, MiB)
            for _ in range(200):
                if run in server.sent:
                    break
                time.sleep(0.01)
            figures.append((ended, server.sent.get(run, -1)))
        for ended, sent in figures:
            print(f"  {road:<8} run ended {ms(ended)} after the client left; server got to send {sent / MiB:.0f} MiB")
    print()

    print("== 3. Peak RSS (GNU time, maximum resident set size)")
    log_ini = os.path.join(folder, "wms.ini")
    for road in roads:
        for size, label in ((1024, "1 KiB"), (MiB, "1 MiB"), (2 * MiB, "2 MiB")):
            for logged in (False, True):
                if logged:
                    with open(log_ini, "w") as ini:
                        ini.write(f"LOG_FILE={os.path.join(folder, 'gw.log')}\n")
                elif os.path.exists(log_ini):
                    os.unlink(log_ini)
                rss, status = gateway.peak_rss(server.port, road, f"fault=head&size={size}", {})
                print(f"  {road:<8} header part {label:<6} {'with log' if logged else 'no log':<9} "
                      f"{rss:6d} KiB   {status}")
    if os.path.exists(log_ini):
        os.unlink(log_ini)
    print()

    if args.defaults:
        print("== 4. Without ZEP_CONN_TIMEOUT (one run each; minutes)")
        for road, fault in (("managed", "silent"), ("socket", "silent")):
            elapsed, out, run = gateway.run(server.port, road, f"fault={fault}", {})
            time.sleep(0.2)
            print(f"  {road:<8} silence after the request: server {ms(server.silence.get(run, float('nan')))}, "
                  f"run {ms(elapsed)}  {first_line(out)}")
        for road in roads:
            backlog = FullBacklog()
            elapsed, out, _ = gateway.run(backlog.port, road, "fault=none", {})
            print(f"  {road:<8} listener that never accepts: run {ms(elapsed)}  {first_line(out)}")


if __name__ == "__main__":
    sys.exit(main())
