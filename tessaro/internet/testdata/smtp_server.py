#!/usr/bin/env python3
"""A loopback SMTP server for the mail client's tests.

    smtp_server.py PORT IDENTITY OUTDIR [--address ADDRESS] [--refuse ADDRESS]...
                   [--refuse-data] [--no-starttls] [--inject-after-starttls]
                   [--implicit-tls] [--vanish-at-data N] [--inherited-listener]

IDENTITY is a PEM file with the certificate and its key, offered through
STARTTLS. AUTH LOGIN accepts the user "alice" with "right password". Refused
recipients get 550, --refuse-data answers the final dot with 554. The server
listens on 127.0.0.1 unless --address names another loopback address. Every
accepted message is kept as OUTDIR/N.eml, its envelope recipients one a line
as OUTDIR/N.rcpt, and what Python's email parser reads from it as
OUTDIR/N.fields: subject, from, to, then "bare-lf yes" when a line feed
without CR arrived in the data, else "bare-lf no". Every AUTH attempt is
noted in OUTDIR/auth, with whether the session was encrypted.
--inject-after-starttls sends a "554" line in clear right behind STARTTLS's
go-ahead, as a man in the middle would. --implicit-tls speaks TLS from the
first byte (no STARTTLS) with the same identity. Each part of an accepted message
that is no multipart is kept decoded as OUTDIR/N.partK (K from 0 in the order
the parser walks them) and listed in OUTDIR/N.parts as "K TAB content type TAB
file name" lines. --vanish-at-data N ends the server at once when the N-th
message's data has arrived, before it answers (a server gone mid-send).
--inherited-listener serves on the listening socket the caller passed as
descriptor 3 (bound to PORT already), so that no other program can take the
port between the caller's choice and this server's start.
"""

import email
import email.policy
import os
import socket
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# The prompts most servers send, which the client looks for.
SMTP.AuthLoginUsernameChallenge = "Username:"
SMTP.AuthLoginPasswordChallenge = "Password:"

warnings.simplefilter("ignore", DeprecationWarning)

port, identity, outdir = int(sys.argv[1]), sys.argv[2], sys.argv[3]
options = sys.argv[4:]
refused = {options[i + 1] for i, o in enumerate(options) if o == "--refuse"}
listen_address = next((options[i + 1] for i, o in enumerate(options) if o == "--address"), "127.0.0.1")
vanish_at = int(next((options[i + 1] for i, o in enumerate(options) if o == "--vanish-at-data"), "0"))


def authenticate(server, session, envelope, mechanism, data):
    with open(os.path.join(outdir, "auth"), "a") as note:
        encrypted = session.ssl or server.transport.get_extra_info("sslcontext")
        note.write("tls\n" if encrypted else "clear\n")
    ok = isinstance(data, LoginPassword) and data.login == b"alice" and \
        data.password == b"right password"
    return AuthResult(success=ok)


def keep_parts(stem, message):
    leaves = [part for part in message.walk() if not part.is_multipart()]
    with open(stem + ".parts", "w") as listing:
        for number, part in enumerate(leaves):
            with open("%s.part%d" % (stem, number), "wb") as kept:
                kept.write(part.get_payload(decode=True) or b"")
            listing.write("%d\t%s\t%s\n" % (number, part.get_content_type(), part.get_filename() or ""))


class Handler:
    received = 0
    data_commands = 0

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in refused:
            return "550 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        Handler.data_commands += 1
        if Handler.data_commands == vanish_at:
            os._exit(0)
        if "--refuse-data" in options:
            return "554 message refused"
        data = envelope.original_content
        bare = any(data[i] == 10 and (i == 0 or data[i - 1] != 13) for i in range(len(data)))
        Handler.received += 1
        stem = os.path.join(outdir, str(Handler.received))
        with open(stem + ".eml", "wb") as raw:
            raw.write(data)
        with open(stem + ".rcpt", "w") as rcpt:
            rcpt.write("".join(r + "\n" for r in envelope.rcpt_tos))
        message = email.message_from_bytes(data, policy=email.policy.default)
        with open(stem + ".fields", "w") as fields:
            fields.write("%s\n%s\n%s\nbare-lf %s\n" % (
                message["subject"], message["from"], message["to"], "yes" if bare else "no"))
        keep_parts(stem, message)
        return "250 OK queued"


class InjectingSMTP(SMTP):
    async def push(self, status):
        if status == "220 Ready to start TLS":
            status += "\r\n554 injected before the handshake"
        await super().push(status)


class InjectingController(Controller):
    def factory(self):
        return InjectingSMTP(self.handler, **self.SMTP_kwargs)


class InheritedListener:
    def _create_server(self):
        listener = socket.socket(fileno=3)
        return self.loop.create_server(self._factory_invoker, sock=listener, ssl=self.ssl_context)


if "--inherited-listener" in options:
    Controller = type("Controller", (InheritedListener, Controller), {})
    InjectingController = type("InjectingController", (InheritedListener, InjectingController), {})

context = None
if "--no-starttls" not in options:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(identity)
serving = InjectingController if "--inject-after-starttls" in options else Controller
if "--implicit-tls" in options:
    controller = serving(Handler(), hostname=listen_address, port=port, ssl_context=context,
                         authenticator=authenticate, auth_require_tls=False, decode_data=False)
else:
    controller = serving(Handler(), hostname=listen_address, port=port, tls_context=context,
                         authenticator=authenticate, auth_require_tls=context is not None,
                         decode_data=False)
controller.start()
threading.Event().wait()
