#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
# Writes tests/keys/bad/*.pub: public key files that each break one rule of
# the loader, named on the file's first line ("# refused: WORDS"), the rest
# taken from keys/development.pub.  Run once; the output is checked in.
# Every number claimed prime or composite is confirmed by `openssl prime`.
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(HERE, "bad")


def read_key(path):
    values = {}
    for line in open(path):
        line = line.split("#")[0].strip()
        if "=" in line:
            name, value = (s.strip() for s in line.split("="))
            values[name] = int(value, 16)
    return values


def openssl_prime(n):
    out = subprocess.run(["openssl", "prime", "-hex", "%X" % n], capture_output=True, text=True, check=True).stdout
    return out.strip().endswith("is prime")


def probably_prime(n, rng):
    if n % 2 == 0:
        return False
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(20):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def prime(bits, rng):
    while True:
        n = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if probably_prime(n, rng):
            assert openssl_prime(n)
            return n


def domain_over(q, low, high, rng):
    """A prime p = kq + 1 in [low, high), and g of order q."""
    while True:
        p = (rng.randrange(low, high) // (2 * q)) * 2 * q + 1
        if low <= p < high and probably_prime(p, rng):
            assert openssl_prime(p)
            break
    h = 2
    while pow(h, (p - 1) // q, p) == 1:
        h += 1
    return p, pow(h, (p - 1) // q, p)


def key_text(reason, values, extra=b"", order="pqgy"):
    text = b"# refused: " + reason.encode() + b"\n" + extra
    for name in order:
        text += b"%s = %X\n" % (name.encode(), values[name])
    return text


def main():
    rng = random.Random(20240521)
    dev = read_key(os.path.join(ROOT, "keys", "development.pub"))
    p, q = dev["p"], dev["q"]
    files = {}

    def variant(name, reason, **changes):
        files[name] = key_text(reason, dict(dev, **changes))

    files["control"] = key_text("a comment holds a control character", dev, b"# a bell \x07 rings\n")
    files["nul"] = key_text("a comment holds a control character", dev, b"# a \x00 byte\n")
    files["utf8"] = key_text("a comment is not valid UTF-8", dev, b"# caf\xc3\x28\n")
    files["overlong-utf8"] = key_text("a comment is not valid UTF-8", dev, b"# \xc0\xaf\n")
    files["bad-line"] = key_text("line 2: neither", dev, b"p: 5\n")
    files["unknown-name"] = key_text("line 2: neither", dev, b"z = 12\n")
    files["not-hex"] = key_text("line 2: neither", dev, b"h = 12XY\n")
    files["twice"] = key_text("'q' given twice", dev, order="pqgqy")
    files["missing"] = key_text("no 'y = hex' line", dev, order="pqg")
    files["private"] = key_text("a private key, not a public one", dict(dev, x=0x1234), order="pqgxy")
    files["encrypted"] = (b"# refused: a private key, not a public one\n"
                          b"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIBvTBXBgkqhkiG9w0BBQ0wSjApBgkrBgEEAdpHBAswHAQI\n"
                          b"-----END ENCRYPTED PRIVATE KEY-----\n")
    variant("p-511-bits", "p must have exactly 512 bits", p=p >> 1)
    variant("p-513-bits", "p must have exactly 512 bits", p=p << 1 | 1)
    variant("q-159-bits", "q must have exactly 160 bits", q=q >> 1)
    variant("q-161-bits", "q must have exactly 160 bits", q=q << 1 | 1)

    # p prime and of the right form, but above 2^512 - 2^496.
    top_p, top_g = domain_over(q, 2**512 - 2**496, 2**512, rng)
    files["p-top"] = key_text("p must lie below 2^512 - 2^496", dict(p=top_p, q=q, g=top_g, y=pow(top_g, 77, top_p)))

    # Another prime p, whose p - 1 the development q does not divide.
    other_p, _ = domain_over(prime(160, rng), 2**511, 2**512 - 2**496, rng)
    assert (other_p - 1) % q != 0
    variant("q-not-dividing", "q does not divide p - 1", p=other_p)

    # A composite q of 160 bits dividing p - 1 for a prime p.
    composite_q = prime(80, rng) * prime(80, rng)
    while composite_q.bit_length() != 160:
        composite_q = prime(80, rng) * prime(80, rng)
    assert not openssl_prime(composite_q)
    cq_p, cq_g = domain_over(composite_q, 2**511, 2**512 - 2**496, rng)
    files["q-composite"] = key_text("q is not prime", dict(p=cq_p, q=composite_q, g=cq_g, y=pow(cq_g, 5, cq_p)))
    variant("q-even", "q is not prime", q=q + 1)

    # A composite p = kq + 1 of 512 bits.
    k = ((p - 1) // q) + 2
    while probably_prime(k * q + 1, rng):
        k += 2
    assert not openssl_prime(k * q + 1)
    variant("p-composite", "p is not prime", p=k * q + 1)

    variant("g-zero", "g does not have order q", g=0)
    variant("g-one", "g does not have order q", g=1)
    variant("g-p", "g does not have order q", g=p)
    variant("g-above-p", "g does not have order q", g=p + dev["g"])
    variant("g-wide", "g does not have order q", g=2**520 + 3)
    variant("g-order", "g does not have order q", g=2)
    variant("y-one", "y does not have order q", y=1)
    variant("y-order", "y does not have order q", y=p - 1)
    variant("y-above-p", "y does not have order q", y=p + dev["y"])

    # q = p1 * (2 p1 - 1) with both factors prime and p1 = 3 mod 4: a
    # strong pseudoprime to about a quarter of all bases, the worst case of
    # the Miller-Rabin bound, of 160 bits and dividing p - 1 for a prime p,
    # with g and y of order q.
    while True:
        p1 = prime(80, rng)
        pseudo_q = p1 * (2 * p1 - 1)
        if p1 % 4 == 3 and pseudo_q.bit_length() == 160 and probably_prime(2 * p1 - 1, rng):
            break
    assert openssl_prime(2 * p1 - 1) and not openssl_prime(pseudo_q)
    pq_p, pq_g = domain_over(pseudo_q, 2**511, 2**512 - 2**496, rng)
    files["q-pseudoprime"] = key_text("q is not prime", dict(p=pq_p, q=pseudo_q, g=pq_g, y=pow(pq_g, 7, pq_p)))

    os.makedirs(OUT, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(OUT, name + ".pub"), "wb") as f:
            f.write(text)
    print("%d files in %s" % (len(files), OUT), file=sys.stderr)


main()
