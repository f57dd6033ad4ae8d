"""Streaming reader of multipart/form-data request bodies.

The uploader's bodies may carry movies of several gigabytes, so a body is never
held in memory: python3-multipart's callback parser cuts it into parts, text
fields are kept (they are small), and every file part is hashed and, when a
store folder is given, written to disk as it arrives.

The uploader ends its bodies with the boundary line of the last part instead of
the closing delimiter; the parser then stops at the start of a part that never
comes, which counts as a complete body. A body that stops inside a part does not.
"""

import hashlib
import logging
import os

from multipart.multipart import (MultipartParser, MultipartParseError,
                                 parse_options_header)
from multipart.multipart import STATE_END, STATE_HEADER_FIELD_START

# The parser's own warnings would reach standard error without a time stamp;
# what matters of them comes back as the FormError text.
logging.getLogger('multipart').addHandler(logging.NullHandler())

CHUNK = 256 * 1024
MAX_FIELD_BYTES = 1024 * 1024     # a text field bigger than this is refused
MAX_KEPT_XML_BYTES = 4 * 1024 * 1024   # XML file parts kept in memory for reading
XML_FIELDS = ('datafile', 'data')      # the parts that carry XML documents


class FormError(Exception):
    """The body cannot be read as a multipart form; the text says why."""


def boundary_from_content_type(value):
    """The boundary of a multipart/form-data Content-Type header, or None."""
    if not value:
        return None
    ctype, options = parse_options_header(value.encode('latin-1', 'replace'))
    if ctype != b'multipart/form-data':
        return None
    boundary = options.get(b'boundary')
    return boundary or None


def safe_file_name(name):
    """The last component of a client-given file name, harmless as a file name."""
    name = name.replace('\\', '/').split('/')[-1]
    name = name.replace('\x00', '')
    if name in ('', '.', '..'):
        return 'unnamed'
    return name


class FilePart:
    """One file part: where it went, how big it is and its digest."""

    def __init__(self, field, filename, content_type, path, stored):
        self.field = field
        self.filename = filename
        self.content_type = content_type
        self.path = path          # None when files are not stored
        self.stored = stored      # the path relative to the request's folder
        self.size = 0
        self._digest = hashlib.sha256()
        self._out = open(path, 'wb') if path else None
        keep = content_type.lower().startswith('text/xml') or field in XML_FIELDS
        self.kept = bytearray() if keep else None   # small XML parts are read later

    def write(self, data):
        self.size += len(data)
        self._digest.update(data)
        if self._out:
            self._out.write(data)
        if self.kept is not None:
            if len(self.kept) + len(data) <= MAX_KEPT_XML_BYTES:
                self.kept += data
            else:
                self.kept = None

    def close(self):
        if self._out:
            self._out.close()
            self._out = None

    @property
    def sha256(self):
        return self._digest.hexdigest()

    def describe(self):
        return {'field': self.field, 'name': self.filename,
                'content_type': self.content_type, 'size': self.size,
                'sha256': self.sha256, 'stored': self.stored}


class Form:
    """What a body held: text fields in arrival order and file parts."""

    def __init__(self):
        self.fields = {}          # name -> text (a list when a name repeats)
        self.files = []           # FilePart, in arrival order
        self.oversized = []       # names of text fields that were too big
        self.body_bytes = 0

    def add_field(self, name, value):
        if name in self.fields:
            old = self.fields[name]
            self.fields[name] = (old if isinstance(old, list) else [old]) + [value]
        else:
            self.fields[name] = value

    def first_file(self, field):
        for part in self.files:
            if part.field == field:
                return part
        return None


class _PartCollector:
    """Turns the parser's callbacks into fields and file parts."""

    def __init__(self, form, store_dir):
        self.form = form
        self.store_dir = store_dir
        self.parts_begun = 0
        self.parts_ended = 0
        self._reset()

    def _reset(self):
        self.headers = {}
        self.header_field = bytearray()
        self.header_value = bytearray()
        self.sink = None          # a FilePart, or a bytearray for a text field
        self.name = None
        self.too_big = False

    def callbacks(self):
        return {
            'on_part_begin': self.on_part_begin,
            'on_header_field': lambda d, s, e: self.header_field.extend(d[s:e]),
            'on_header_value': lambda d, s, e: self.header_value.extend(d[s:e]),
            'on_header_end': self.on_header_end,
            'on_headers_finished': self.on_headers_finished,
            'on_part_data': self.on_part_data,
            'on_part_end': self.on_part_end,
        }

    def on_part_begin(self):
        self.parts_begun += 1
        self._reset()

    def on_header_end(self):
        key = bytes(self.header_field).decode('latin-1').strip().lower()
        self.headers[key] = bytes(self.header_value).strip()
        self.header_field = bytearray()
        self.header_value = bytearray()

    def on_headers_finished(self):
        disposition, options = parse_options_header(self.headers.get('content-disposition', b''))
        if disposition != b'form-data' or b'name' not in options:
            raise FormError('a part has no Content-Disposition form-data name')
        self.name = options[b'name'].decode('utf-8', 'replace')
        if b'filename' in options:
            filename = options[b'filename'].decode('utf-8', 'replace')
            ctype = self.headers.get('content-type', b'').decode('latin-1')
            path = self._file_path(filename)
            stored = os.path.relpath(path, self.store_dir) if path else None
            self.sink = FilePart(self.name, filename, ctype, path, stored)
            self.form.files.append(self.sink)
        else:
            self.sink = bytearray()

    def _file_path(self, filename):
        if not self.store_dir:
            return None
        folder = os.path.join(self.store_dir, safe_file_name(self.name))
        os.makedirs(folder, exist_ok=True)
        base = safe_file_name(filename)
        path, n = os.path.join(folder, base), 2
        while os.path.exists(path):
            stem, ext = os.path.splitext(base)
            path, n = os.path.join(folder, '%s-%d%s' % (stem, n, ext)), n + 1
        return path

    def on_part_data(self, data, start, end):
        if isinstance(self.sink, FilePart):
            self.sink.write(data[start:end])
        elif self.sink is not None and not self.too_big:
            if len(self.sink) + (end - start) > MAX_FIELD_BYTES:
                self.too_big = True
            else:
                self.sink.extend(data[start:end])

    def on_part_end(self):
        self.parts_ended += 1
        if isinstance(self.sink, FilePart):
            self.sink.close()
        elif self.sink is not None:
            if self.too_big:
                self.form.oversized.append(self.name)
            else:
                self.form.add_field(self.name, bytes(self.sink).decode('utf-8', 'replace'))
        self.sink = None

    def close_open_file(self):
        if isinstance(self.sink, FilePart):
            self.sink.close()


def read_form(stream, boundary, store_dir=None):
    """Reads a whole multipart body from `stream` (an object with read(n)
    returning b'' at the end) and returns a Form. Raises FormError when the body
    is not a readable form; the bytes are consumed either way."""
    form = Form()
    collector = _PartCollector(form, store_dir)
    parser = MultipartParser(boundary, collector.callbacks())
    failure = None
    try:
        while True:
            chunk = stream.read(CHUNK)
            if not chunk:
                break
            form.body_bytes += len(chunk)
            if failure is None:
                try:
                    parser.write(chunk)
                except (MultipartParseError, FormError) as err:
                    failure = str(err) or err.__class__.__name__
    finally:
        collector.close_open_file()
    if failure:
        raise FormError('malformed multipart body: %s' % failure)
    if form.body_bytes == 0:
        raise FormError('empty request body')
    # After the uploader's last boundary line the parser waits for the headers
    # of a part that never comes; with a closing delimiter it has ended.
    waiting_for_part = parser.state == STATE_HEADER_FIELD_START and not collector.header_field
    if parser.state != STATE_END and not waiting_for_part:
        raise FormError('the body ends inside a part (truncated upload?)')
    if collector.parts_ended == 0:
        raise FormError('the body holds no part')
    return form
