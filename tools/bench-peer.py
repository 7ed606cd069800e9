#!/usr/bin/env python3
"""A map server stand-in for benchmarks, on 127.0.0.1, plain or over TLS.

Each connection gets one HTTP/1.1 answer and is closed. The answer's body has the
size that the request's query names ("size=N", default 1024 bytes) and is one fixed
buffer, sent from memory, so the peer costs as little as possible per byte. With
--cert and --key it speaks TLS (a private authority made for the run). Writes its
port to --port-file once it listens.
"""
import argparse
import os
import re
import socketserver
import ssl

CHUNK = bytes(range(256)) * 4096  # 1 MiB


class Answer(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        try:
            if self.server.tls:
                sock = self.server.tls.wrap_socket(sock, server_side=True)
            data = b""
            # The whole request head, so that closing never resets unread bytes.
            while b"\r\n\r\n" not in data and len(data) < 65536:
                more = sock.recv(65536)
                if not more:
                    return
                data += more
            match = re.search(rb"[?&]size=(\d+)", data.split(b"\r\n", 1)[0])
            size = int(match.group(1)) if match else 1024
            head = (
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                f"Content-Length: {size}\r\nConnection: close\r\n\r\n"
            ).encode("ascii")
            sock.sendall(head)
            view = memoryview(CHUNK)
            while size > 0:
                step = min(size, len(CHUNK))
                sock.sendall(view[:step])
                size -= step
            if self.server.tls:
                sock.unwrap()  # a TLS close_notify, so the client sees a clean end
        except (OSError, ssl.SSLError):
            pass  # the client went away
        finally:
            if sock is not self.request:
                sock.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128
    tls = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert", help="PEM certificate for 127.0.0.1: answer over TLS")
    parser.add_argument("--key", help="PEM private key of the certificate")
    arguments = parser.parse_args()
    with Server(("127.0.0.1", 0), Answer) as server:
        if arguments.cert:
            server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            server.tls.load_cert_chain(arguments.cert, arguments.key)
            server.tls.set_alpn_protocols(["http/1.1"])
        with open(arguments.port_file + ".tmp", "w") as out:
            out.write(str(server.server_address[1]))
        os.replace(arguments.port_file + ".tmp", arguments.port_file)
        server.serve_forever()


if __name__ == "__main__":
    main()
