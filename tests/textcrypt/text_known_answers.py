#!/usr/bin/env python3
"""Known answers for the text transform, worked out here from the written
rules of the key table and the character transform, without the C++ code.

Text mode: codes 32..126 shift, modulus 94, range 95. A text is one buffer;
a line end (LF, CR LF or lone CR) takes two positions, any other code point
one. Prints the rows of TextKnownAnswers in texttransform_test.cpp.
"""

LO, HI, M = 32, 126, 94
R = HI - LO + 1


def key_table(password: bytes):
    t = [0] * 502
    s, n, w = 0, 1, list(password)
    while True:
        for c in w:
            s = (s + c) % M
            t[n] = s
            if n == 501:
                return t
            n += 1
        w = w[1:] + w[:1]


def encrypt(text: str, password: bytes) -> str:
    t = key_table(password)
    k = t[501]
    out, i, pos = [], 0, 0
    while i < len(text):
        ch = text[i]
        if ch in "\r\n":
            step = 2 if text[i:i + 2] == "\r\n" else 1
            out.append(text[i:i + step])
            i += step
            pos += 2  # the two positions of CR LF; neither moves the key
            continue
        pos += 1
        c = ord(ch)
        if LO <= c <= HI:
            e = c + k
            if e > HI:
                e -= R
            ch = chr(e)
            k += t[pos % 501]
            if k > M:
                k -= M
        out.append(ch)
        i += 1
    return "".join(out)


def cxx(s: str) -> str:
    parts = []
    for ch in s:
        c = ord(ch)
        if ch in '"\\':
            parts.append("\\" + ch)
        elif 32 <= c <= 126:
            parts.append(ch)
        else:
            parts.append("\\U%08X" % c)
    return 'U"' + "".join(parts) + '"'


CASES = [
    (b"Key", "Hello, World!"),
    (b"Key", "Hello,\nWorld!\r\nTab\there\rend"),
    (b"p\xe4ssw\xf6rd", "Gr\u00fc\u00dfe \U0001F600 \u4e2d\u6587 ok\n!"),
    (b"~", " ~ ~ ~ {|}"),
]

if __name__ == "__main__":
    for pw, text in CASES:
        pw_lit = "".join("\\x%02X" % b if b > 126 else chr(b) for b in pw)
        print('        {"%s", %s,\n         %s},' % (pw_lit, cxx(text), cxx(encrypt(text, pw))))
