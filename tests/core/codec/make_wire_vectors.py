#!/usr/bin/env python3
"""Writes WireVectors.h: wire bytes of a few packets, a transfer header line and a data stream,
worked out without the program's own code, for the tests that hold its encoder and cipher to
them byte for byte.

Each plaintext is laid out here by hand from the packet layout: count, id, the fields, "0",
"2" and a NUL, joined by 0xA6; texts in Windows-1252; the message text in its marked form
(UTF-8, 0xA6 bytes as 0x01, ended by 0x1F). The cipher is the openssl command line
(aes-256-cbc under the program key, a zero vector; PKCS#7 padding for packets and header
fields, none for the data stream), base64 is Python's. Remake the file with

    python3 tests/core/codec/make_wire_vectors.py > tests/core/codec/WireVectors.h
    scripts/format
"""

import base64
import subprocess

KEY = b"Vq3!Lz8@Rm5#Tx2$Kp7%Hw4^Nd9&Jc6*"
IV = bytes(16)
SEPARATOR = b"\xa6"
END_MARK = b"\x1f\x1f"


def openssl(plain, padding=True):
    command = ["openssl", "enc", "-aes-256-cbc", "-e", "-K", KEY.hex(), "-iv", IV.hex()]
    if not padding:
        command.append("-nopad")
    return subprocess.run(command, input=plain, capture_output=True, check=True).stdout


def message_text(text):
    # Every character below U+FFFF, so standard UTF-8 is the unit-by-unit form.
    assert all(ord(c) < 0x10000 for c in text)
    return text.encode("utf-8").replace(b"\xa6", b"\x01") + b"\x1f"


def packet(packet_id, fields):
    parts = [str(len(fields) + 3).encode(), str(packet_id).encode()]
    parts += [f if isinstance(f, bytes) else f.encode("cp1252") for f in fields]
    parts += [b"0", b"2", b"\x00"]
    plain = SEPARATOR.join(parts)
    return base64.b64encode(openssl(plain)) + END_MARK


def header_line(pairs):
    line = b""
    for key, value in pairs:
        line += base64.b64encode(openssl((key + "=" + value).encode("cp1252") + b"\x00"))
        line += b"\x1f"
    return line + b"\r\n"


def c_char(byte):
    # Three-digit octal escapes never run into the character after them.
    if 0x20 <= byte < 0x7F and chr(byte) not in '\\"?':
        return chr(byte)
    return f"\\{byte:03o}"


def c_string(name, data):
    chars = [c_char(b) for b in data]
    lines, line = [], ""
    for char in chars:
        if len(line) + len(char) > 80:
            lines.append(line)
            line = ""
        line += char
    lines.append(line)
    body = "\n".join(f'    "{line}"' for line in lines)
    return f"inline constexpr std::string_view {name} =\n{body}sv;\n"


# What WireVectorsTest and FileTransferTest hand the program; keep the two in step.
PRESENCE = (4711001, ["UC", "0", "pc-7", "A1001", "*", "*", "Ann", "Änne", "424242"])
MESSAGE = (
    2345678,
    ["TSM", "5001", "pc-7", "A1001", "*", "A2002", message_text("Grüße, æ €"), "*"],
)
RECEIPT = (9999998, ["TMR", "*", "pc-9", "A2002", "*", "A1001", "*", "*"])
DECISION = [("CONTENT-TYPE", "NEWFTSANSWER"), ("ACCEPT-FILES", "1"), ("ACCEPT-AES", "1")]
FIRST_FILE = b"The first file, forty-eight bytes long, exactly."
SECOND_FILE = b"and a second, of thirty-two: ok."


def main():
    assert len(FIRST_FILE) == 48 and len(SECOND_FILE) == 32
    stream = openssl(FIRST_FILE + SECOND_FILE, padding=False)
    print("#pragma once")
    print()
    print("// Written by make_wire_vectors.py beside it, from the layout of the wire and the")
    print("// openssl command line; remake it with that script, never by hand.")
    print()
    print("#include <string_view>")
    print()
    print("namespace corvaline::testing::wire {")
    print()
    print("using namespace std::string_view_literals;")
    print()
    print(f"inline constexpr int kPresenceId = {PRESENCE[0]};")
    print(c_string("kPresence", packet(*PRESENCE)))
    print(f"inline constexpr int kMessageId = {MESSAGE[0]};")
    print(c_string("kMessage", packet(*MESSAGE)))
    print(f"inline constexpr int kReceiptId = {RECEIPT[0]};")
    print(c_string("kReceipt", packet(*RECEIPT)))
    print(c_string("kDecisionLine", header_line(DECISION)))
    print(c_string("kFirstFile", FIRST_FILE))
    print(c_string("kSecondFile", SECOND_FILE))
    print("// The two files' chunks of one encrypted transfer: one chain runs through both.")
    print(c_string("kFirstChunk", stream[:48]))
    print(c_string("kSecondChunk", stream[48:]))
    print("}  // namespace corvaline::testing::wire")


if __name__ == "__main__":
    main()
