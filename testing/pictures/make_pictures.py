#!/usr/bin/env python3
"""Writes the test pictures of this folder.

huge_progressive.jpg: 156 bytes, a progressive grey JPEG that declares 20000 x 20000 pixels.
Its one scan holds a few bytes of DC data; a decoder that believed the header would set aside
every coefficient of the whole picture (two bytes for each of its 400 million pixels) before
reading them.
"""
import pathlib
import struct


def segment(marker: int, payload: bytes) -> bytes:
    return struct.pack(">HH", 0xFF00 | marker, len(payload) + 2) + payload


def huge_progressive(width: int = 20000, height: int = 20000) -> bytes:
    jfif = segment(0xE0, b"JFIF\x00" + bytes([1, 1, 0]) + struct.pack(">HH", 1, 1) + bytes([0, 0]))
    quantisation = segment(0xDB, bytes([0x00]) + bytes([1] * 64))
    # SOF2: progressive, 8 bits, one component (id 1, no subsampling, table 0).
    frame = segment(0xC2, bytes([8]) + struct.pack(">HH", height, width) + bytes([1, 1, 0x11, 0]))
    # DC table 0: one code of one bit, for the difference category 0.
    huffman = segment(0xC4, bytes([0x00]) + bytes([1] + [0] * 15) + bytes([0]))
    # The first DC scan of the one component: Ss 0, Se 0, Ah 0, Al 0.
    scan = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0x00]))
    data = bytes(20)
    return b"\xFF\xD8" + jfif + quantisation + frame + huffman + scan + data + b"\xFF\xD9"


def main() -> None:
    here = pathlib.Path(__file__).resolve().parent
    picture = huge_progressive()
    assert len(picture) == 156, len(picture)
    (here / "huge_progressive.jpg").write_bytes(picture)


if __name__ == "__main__":
    main()
