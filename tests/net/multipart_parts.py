#!/usr/bin/python3
"""Splits a multipart/form-data body (stdin) with an independent parser.

Usage: multipart_parts.py BOUNDARY < body
Prints one JSON list: for every part its "name", "filename", "content_type"
and its content as "data_b64". Exits 1 when the parser rejects the body.
"""
import base64
import json
import re
import sys

from multipart.multipart import MultipartParser


def main():
    boundary = sys.argv[1].encode()
    body = sys.stdin.buffer.read()
    parts = []
    current = {}
    state = {"field": b"", "value": b""}

    def on_part_begin():
        current.clear()
        current.update(headers={}, data=b"")

    def on_part_data(data, start, end):
        current["data"] += data[start:end]

    def on_part_end():
        disposition = current["headers"].get(b"content-disposition", b"").decode()
        name = re.search(r'name="([^"]*)"', disposition)
        filename = re.search(r'filename="([^"]*)"', disposition)
        parts.append({
            "name": name.group(1) if name else None,
            "filename": filename.group(1) if filename else None,
            "content_type": current["headers"].get(b"content-type", b"").decode() or None,
            "data_b64": base64.b64encode(current["data"]).decode(),
        })

    def on_header_field(data, start, end):
        state["field"] += data[start:end]

    def on_header_value(data, start, end):
        state["value"] += data[start:end]

    def on_header_end():
        current["headers"][state["field"].lower()] = state["value"]
        state["field"] = b""
        state["value"] = b""

    callbacks = dict(on_part_begin=on_part_begin, on_part_data=on_part_data, on_part_end=on_part_end,
                     on_header_field=on_header_field, on_header_value=on_header_value,
                     on_header_end=on_header_end)
    parser = MultipartParser(boundary, callbacks)
    try:
        parser.write(body)
    except Exception as error:  # the parser's own exceptions
        print("rejected: %s" % error, file=sys.stderr)
        return 1
    json.dump(parts, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
