#!/usr/bin/env python3
"""A loopback HTTPS server that never completes an answer's head.

    hostile_site.py MODE PORT CERT KEY

MODE "interim": answers every request with "100 Continue" heads, five a second,
forever. MODE "drip": sends the head of a 200 answer at 2 bytes a second. Each
connection is served until the client leaves; the server runs until killed.
"""
import socket
import ssl
import sys
import threading
import time


def serve(raw, context, mode):
    conn = raw
    try:
        raw.settimeout(10)
        conn = context.wrap_socket(raw, server_side=True)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            piece = conn.recv(4096)
            if not piece:
                return
            request += piece
        if mode == "interim":
            while True:
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                time.sleep(0.2)
        else:
            head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            head += b"X-Slow: " + b"x" * 100000 + b"\r\n\r\n"
            for at in range(0, len(head), 2):
                conn.sendall(head[at:at + 2])
                time.sleep(1)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    mode, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw, context, mode), daemon=True).start()


if __name__ == "__main__":
    main()
