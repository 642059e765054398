#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A receiving SMTP server for the tests of the decisions' e-mail (Debian's python3-aiosmtpd).

smtp_sink.py --out DIR [--port N] [--stall-first N] [--user NAME --password-file FILE]

Listens on 127.0.0.1 (port 0: any free one), writes the bound port to DIR/port once listening, and each
message it accepts to DIR/NNNN.json with what the tests check: the envelope, every header as sent, the
subject and body decoded, and the faults it found in the message's form (bare line feeds, lines over 998
characters, encoded words over 75 characters, a subject or body that is not UTF-8, headers given twice).
The first --stall-first messages are written to DIR/stalled-NNNN.json once their data has arrived, and
never answered: the sender is stopped in the window between the data and the server's 250. With --user,
AUTH PLAIN and LOGIN are offered without TLS (loopback only) and only that user and password are taken.
"""
import argparse
import asyncio
import email
import email.header
import email.policy
import json
import os
import re
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ENCODED_WORD = re.compile(rb"=\?[^?]+\?[BbQq]\?[^?]*\?=")


def form_faults(raw):
    """What is wrong with the message's form, as the RFCs have it."""
    faults = []
    if re.search(rb"(?<!\r)\n", raw):
        faults.append("a line feed without its carriage return")
    for line in raw.split(b"\r\n"):
        if len(line) > 998:
            faults.append("a line over 998 characters")
    head = raw.split(b"\r\n\r\n", 1)[0]
    for word in ENCODED_WORD.findall(head):
        if len(word) > 75:
            faults.append("an encoded word over 75 characters")
    return faults


def describe(envelope):
    raw = envelope.original_content if envelope.original_content is not None else envelope.content
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    faults = form_faults(raw)
    names = [name.lower() for name in message.keys()]
    for name in set(names):
        if names.count(name) > 1 and name != "received":
            faults.append(f"the header {name} twice")
    subject = ""
    try:
        parts = email.header.decode_header(message.get("Subject", ""))
        for text, charset in parts:
            if isinstance(text, bytes):
                if (charset or "").lower() != "utf-8":
                    faults.append(f"a subject word in {charset}")
                text = text.decode(charset or "ascii")
            subject += text
    except (UnicodeDecodeError, LookupError) as failure:
        faults.append(f"a subject that does not decode: {failure}")
    body = ""
    try:
        if message.get_content_charset() != "utf-8":
            faults.append(f"a body in {message.get_content_charset()}")
        body = message.get_payload(decode=True).decode("utf-8")
    except (UnicodeDecodeError, AttributeError) as failure:
        faults.append(f"a body that does not decode: {failure}")
    return {
        "mailFrom": envelope.mail_from,
        "rcptTos": envelope.rcpt_tos,
        "headers": [[name, str(value)] for name, value in message.items()],
        "subject": subject,
        "body": body,
        "messageId": message.get("Message-ID", ""),
        "faults": faults,
    }


def write(directory, name, record):
    temporary = os.path.join(directory, "." + name)
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False)
    os.rename(temporary, os.path.join(directory, name))


class Sink:
    def __init__(self, directory, stall):
        self.directory = directory
        self.stall = stall
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = describe(envelope)
        if self.count <= self.stall:
            write(self.directory, f"stalled-{self.count:04d}.json", record)
            await asyncio.sleep(3600)
        write(self.directory, f"{self.count:04d}.json", record)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall-first", type=int, default=0)
    parser.add_argument("--user")
    parser.add_argument("--password-file")
    options = parser.parse_args()
    password = None
    if options.password_file:
        with open(options.password_file, encoding="utf-8") as f:
            password = f.read().strip()

    def authenticate(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login.decode() == options.user
              and data.password.decode() == password)
        return AuthResult(success=ok)

    sink = Sink(options.out, options.stall_first)
    extra = {}
    if options.user:
        extra = {"authenticator": authenticate, "auth_required": True, "auth_require_tls": False}

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: SMTP(sink, hostname="sink.test", **extra), "127.0.0.1",
                                          options.port)
        port = server.sockets[0].getsockname()[1]
        write(options.out, "port", {"port": port})
        await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
