#!/usr/bin/python3
"""An SMTP server on loopback for the tests.

With --cert and --key it offers STARTTLS and accepts a login only after it;
without them it offers no encryption and would take a login in clear. Each
message is kept in --out as NNNN.eml (as received) with NNNN.json (the
envelope); every login attempt is appended to --out/auth.log. Prints
"LISTENING <port>" once it accepts connections; ends on SIGTERM.
"""
import argparse
import asyncio
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user", default="desk@example.test")
parser.add_argument("--password", default="secret")
args = parser.parse_args()


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(args.out, "%04d" % self.count)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "tls": session.ssl is not None}, f)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
          and auth_data.password.decode() == args.password)
    with open(os.path.join(args.out, "auth.log"), "a") as f:
        f.write("%s %s tls=%s\n" % (mechanism, "ok" if ok else "denied", session.ssl is not None))
    return AuthResult(success=ok, handled=False)


async def main():
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Handler.instance, hostname="localhost", tls_context=context,
                     require_starttls=context is not None, authenticator=authenticator,
                     auth_required=True, auth_require_tls=context is not None),
        "127.0.0.1", 0)
    print("LISTENING %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()


Handler.instance = Handler()
asyncio.run(main())
