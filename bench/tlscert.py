"""A throw-away self-signed certificate for the benchmarks' TLS modes.

server_context(folder) makes the certificate with the openssl command and
returns (ssl.SSLContext for the server side, its SHA-256 fingerprint "AB:CD:..").
The client pins the fingerprint in its servers.ini (SSLFingerprint), so it
connects without asking.
"""
import os
import ssl
import subprocess


def server_context(folder):
    cert = os.path.join(folder, "bench-cert.pem")
    key = os.path.join(folder, "bench-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=bench.server"],
                   check=True, capture_output=True)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    fingerprint = out.strip().split("=", 1)[1]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx, fingerprint
