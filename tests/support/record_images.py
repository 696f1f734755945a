"""The pieces of the records' stored images, for the scripts that write the
golden images (tests/*/fixtures/make_images.py): every field little-endian at
its documented offset, class words, pointer words and padding zero.
"""
import os
import struct


def head(proto):
    # class word, protocol number, padding, source-layer reference, next link
    return struct.pack('<QiIQQ', 0, proto, 0, 0, 0)


def int_group(step, count, base):
    return struct.pack('<QiiII', 0, step, count, base, 0)


def short_group(step, count, base):
    return struct.pack('<QiiH6s', 0, step, count, base, bytes(6))


def mac_addr(step, count, mac):
    data = bytes(mac) + bytes(32 - len(mac))
    return struct.pack('<Qii32siI', 0, step, count, data, 6, 0)


def ip_addr(step, count, text):
    raw = text.encode()
    return struct.pack('<Qii128siI', 0, step, count, raw + bytes(128 - len(raw)), len(raw), 0)


def magic_opt(step, count, code, data, hexflag):
    # class word, step, count, code, padding, length, data[256], hex flag, padding
    data = bytes(data)
    return struct.pack('<QiiHHi256sB7s', 0, step, count, code, 0, len(data),
                       data + bytes(256 - len(data)), hexflag, bytes(7))


def text(s, width):
    raw = s.encode()
    return raw + bytes(width - len(raw))


def write_all(folder, images):
    """Writes each (file name, bytes) pair into the folder."""
    for name, data in images:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
