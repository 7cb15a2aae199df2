#!/usr/bin/env python3
"""A POP3 server for the RETR benchmark: one mailbox of one message.

    pop_retr_server.py PORT MESSAGE_BYTES [TLS_IDENTITY]

Answers USER and PASS with +OK whatever they say, CAPA, STAT, RETR 1 with a
message of MESSAGE_BYTES in 76-character lines, and QUIT. With a TLS identity
(PEM: the certificate, then its key) it speaks TLS from the first byte. Prints
"ready" once it listens.
"""

import socketserver
import ssl
import sys

port = int(sys.argv[1])
size = int(sys.argv[2])
line = b'x' * 76 + b'\r\n'
message = b'Subject: benchmark\r\n\r\n' + line * (size // len(line))
answer = b'+OK %d octets\r\n' % len(message) + message + b'.\r\n'
context = None
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3])


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        if context is not None:
            self.request = context.wrap_socket(self.request, server_side=True)
        super().setup()

    def handle(self):
        self.wfile.write(b'+OK ready\r\n')
        for command in self.rfile:
            verb = command.split(b' ', 1)[0].strip().upper()
            if verb == b'RETR':
                self.wfile.write(answer)
            elif verb == b'CAPA':
                self.wfile.write(b'+OK\r\nUSER\r\n.\r\n')
            elif verb == b'STAT':
                self.wfile.write(b'+OK 1 %d\r\n' % len(message))
            elif verb == b'QUIT':
                self.wfile.write(b'+OK bye\r\n')
                break
            else:
                self.wfile.write(b'+OK\r\n')
            self.wfile.flush()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that leaves without the TLS goodbye is no failure here


with Server(('127.0.0.1', port), Session) as server:
    print('ready', flush=True)
    server.serve_forever()
