#!/usr/bin/python3
"""Stand-in for every web service the uploader talks to, on one local port.

Usage:
  /usr/bin/python3 service/standin.py [--port N] [--store DIR] [--journal FILE]
        [--rules FILE] [--orders FILE] [--access-value TEXT]
        [--hires-query-action NAME]... [--hires-upload-action NAME]...
        [--no-email-warning]

The first line on standard output is "PORT <n>" (the port actually bound, useful
with --port 0); each request is logged in one line on standard error. See
services.py for the addresses, rules.py for the rules file and orders.py for the
orders file.
"""

import argparse
import datetime
import json
import os
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from formparse import FormError, boundary_from_content_type, read_form  # noqa: E402
from orders import OrderBook, OrderFileError  # noqa: E402
from replies import Reply  # noqa: E402
from rules import Rules, RulesError, apply_rule  # noqa: E402
from services import Exchange, Services, Settings  # noqa: E402


def log(text):
    sys.stderr.write('%s %s\n' % (datetime.datetime.now().strftime('%H:%M:%S.%f')[:-3], text))
    sys.stderr.flush()


class LengthReader:
    def __init__(self, stream, length):
        self._stream, self._left = stream, length

    def read(self, size):
        if self._left <= 0:
            return b''
        data = self._stream.read(min(size, self._left))
        if not data:
            raise ConnectionError('the client closed the connection %d bytes before the end '
                                  'of the body' % self._left)
        self._left -= len(data)
        return data


class ChunkedReader:
    def __init__(self, stream):
        self._stream, self._left, self._done = stream, 0, False

    def read(self, size):
        if self._done:
            return b''
        if self._left == 0:
            line = self._stream.readline(1024)
            if not line:
                raise ConnectionError('the client closed the connection inside a chunked body')
            try:
                self._left = int(line.split(b';')[0].strip(), 16)
            except ValueError as err:
                raise ConnectionError('bad chunk size line %r' % line) from err
            if self._left == 0:
                while self._stream.readline(1024) not in (b'\r\n', b'\n', b''):
                    pass
                self._done = True
                return b''
        data = self._stream.read(min(size, self._left))
        if not data:
            raise ConnectionError('the client closed the connection inside a chunk')
        self._left -= len(data)
        if self._left == 0:
            self._stream.readline(16)
        return data


class Journal:
    """One JSON object per request, one per line, flushed at once so that a
    test can read it as soon as the reply arrived."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._handle = open(path, 'a', encoding='utf-8') if path else None

    def write(self, entry):
        if not self._handle:
            return
        with self._lock:
            self._handle.write(json.dumps(entry, ensure_ascii=False) + '\n')
            self._handle.flush()


class StandIn:
    """Shared state of the server: settings, rules, orders, journal, store."""

    def __init__(self, args):
        self.store = os.path.abspath(args.store) if args.store else None
        if self.store:
            os.makedirs(self.store, exist_ok=True)
        self.journal = Journal(args.journal)
        self.rules = Rules(args.rules, log)
        self.orders = OrderBook(args.orders, log)
        settings = Settings(args.access_value,
                            args.hires_query_action or ('orders.v4check', 'orders.check'),
                            args.hires_upload_action or ('orders.upload', 'orders.v4upload'),
                            not args.no_email_warning)
        self.services = Services(settings, self.orders)
        self._seq = 0
        self._seq_lock = threading.Lock()

    def next_seq(self):
        with self._seq_lock:
            self._seq += 1
            return self._seq

    def request_folder(self, seq):
        if not self.store:
            return None
        folder = os.path.join(self.store, '%06d' % seq)
        os.makedirs(folder)
        return folder


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'ArdoStandIn/1.0'
    timeout = 300

    def log_message(self, fmt, *args):   # the one-line request log replaces it
        pass

    def log_error(self, fmt, *args):
        log('%s %s' % (self.client_address[0], fmt % args))

    def do_GET(self):
        self._exchange()

    def do_POST(self):
        self._exchange()

    def do_PUT(self):
        self._exchange()

    def do_DELETE(self):
        self._exchange()

    # -- one exchange -------------------------------------------------------------
    def _exchange(self):
        state = self.server.standin
        started = time.time()
        seq = state.next_seq()
        url = urlsplit(self.path)
        folder = state.request_folder(seq)
        entry = {'seq': seq, 'time': datetime.datetime.now(datetime.timezone.utc)
                 .isoformat(timespec='milliseconds'), 'epoch': round(started, 3),
                 'method': self.command, 'path': url.path, 'query': url.query,
                 'user_agent': self.headers.get('User-Agent'),
                 'content_type': self.headers.get('Content-Type'),
                 'body_bytes': 0, 'files': [], 'fields': {}}
        try:
            form, failure = self._read_body(folder)
        except (ConnectionError, OSError) as err:
            self.close_connection = True
            entry.update(error=str(err), dropped=True, http=None, status=None)
            log('#%d %s %s: request body lost: %s' % (seq, self.command, url.path, err))
            self._finish_store(folder, entry)
            state.journal.write(entry)
            return
        if form:
            entry['body_bytes'] = form.body_bytes
        ex = Exchange(self.command, url.path, url.query, form)
        reply = failure or state.services.answer(ex)
        entry.update(service=ex.service, variant=ex.variant, fuseaction=ex.fuseaction,
                     fields=ex.fields, files=[p.describe() for p in form.files] if form else [])
        if ex.document is not None:
            entry['document'] = ex.document
        if failure:
            entry['error'] = failure.message
        rule_index, rule = state.rules.choose({
            'method': self.command, 'path': url.path, 'fuseaction': ex.fuseaction,
            'variant': ex.variant, 'service': ex.service, 'files': ex.file_names()})
        if rule:
            apply_rule(rule, reply)
        entry.update(rule=rule_index, http=reply.http, status=reply.status,
                     message=reply.message, reply=reply.kind)
        dropped = bool(rule and rule.get('drop'))
        delay = float(rule.get('delay', 0)) if rule else 0.0
        entry.update(dropped=dropped, delay=delay)
        if delay:
            time.sleep(delay)
        if reply.commit and reply.succeeded and not dropped:
            reply.commit()
        self._finish_store(folder, entry, ex.variant)
        state.journal.write(entry)
        self._log_line(entry, started)
        if dropped:
            self._drop()
        else:
            self._send(reply)

    def _read_body(self, folder):
        """(form or None, failure Reply or None). Reads the whole body even when
        it cannot be used, so that the connection stays in step."""
        stream = self._body_stream()
        if stream is None:
            if self.command == 'POST':
                self.close_connection = True
                return None, Reply('ERROR', 'A POST needs a Content-Length or a chunked body',
                                   http=411)
            return None, None
        boundary = boundary_from_content_type(self.headers.get('Content-Type'))
        if boundary is None:
            drained = 0
            while True:
                chunk = stream.read(256 * 1024)
                if not chunk:
                    break
                drained += len(chunk)
            if drained == 0 and self.command == 'GET':
                return None, None
            return None, Reply('ERROR', 'The body must be multipart/form-data with a boundary',
                               http=400)
        try:
            return read_form(stream, boundary, folder), None
        except FormError as err:
            return None, Reply('ERROR', str(err).capitalize(), http=400)

    def _body_stream(self):
        if 'chunked' in (self.headers.get('Transfer-Encoding') or '').lower():
            return ChunkedReader(self.rfile)
        length = self.headers.get('Content-Length')
        if length is None:
            return None
        try:
            return LengthReader(self.rfile, max(0, int(length)))
        except ValueError:
            return None

    @staticmethod
    def _finish_store(folder, entry, variant=None):
        if not folder:
            return
        if variant:
            named = '%s-%s' % (folder, variant)
            os.rename(folder, named)
            folder = named
        entry['store'] = folder
        with open(os.path.join(folder, 'fields.json'), 'w', encoding='utf-8') as handle:
            json.dump(entry, handle, ensure_ascii=False, indent=1)

    def _log_line(self, entry, started):
        files = ' '.join('%s=%s(%dB)' % (f['field'], f['name'], f['size']) for f in entry['files'])
        outcome = 'DROPPED' if entry['dropped'] else '%d %s' % (entry['http'], entry['status'])
        rule = ' rule#%d' % entry['rule'] if entry['rule'] is not None else ''
        log('#%d %s %s %s %s-> %s "%s"%s (%.2fs)' % (
            entry['seq'], entry['method'], entry['path'], entry['fuseaction'] or '-',
            files + ' ' if files else '', outcome, entry['message'], rule,
            time.time() - started))

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _send(self, reply):
        content_type, body = reply.payload()
        try:
            self.send_response(reply.http)
            self.send_header('Content-Type', content_type)
            self.send_header('Content-Length', str(len(body)))
            if self.close_connection:
                self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
        except OSError as err:
            self.close_connection = True
            log('reply not delivered: %s' % err)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description='Stand-in for the upload and order services, on 127.0.0.1.')
    parser.add_argument('--port', type=int, default=0, help='port to listen on; 0 = any free port')
    parser.add_argument('--store', metavar='DIR',
                        help='keep every request in DIR/<seq>-<variant>/ (files and fields.json)')
    parser.add_argument('--journal', metavar='FILE', help='append one JSON line per request')
    parser.add_argument('--rules', metavar='FILE', help='scripted answers (JSON, see rules.py)')
    parser.add_argument('--orders', metavar='FILE',
                        help='hi-res and digital-download orders (JSON, see orders.py)')
    parser.add_argument('--access-value', metavar='TEXT',
                        help='the only "keypw" accepted by the FQ5 upload (default: any)')
    parser.add_argument('--hires-query-action', action='append', metavar='NAME',
                        help='fuse action of the hi-res order query (repeatable; default '
                             'orders.v4check and orders.check)')
    parser.add_argument('--hires-upload-action', action='append', metavar='NAME',
                        help='fuse action of the hi-res upload (repeatable; default '
                             'orders.upload and orders.v4upload)')
    parser.add_argument('--no-email-warning', action='store_true',
                        help='answer OK instead of Warning "No Email Addresses Sent" '
                             'to uploads without e-mail addresses')
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    try:
        standin = StandIn(args)
    except (RulesError, OrderFileError, OSError) as err:
        sys.stderr.write('standin: %s\n' % err)
        return 2
    try:
        server = Server(('127.0.0.1', args.port), Handler)
    except OSError as err:
        sys.stderr.write('standin: cannot listen on 127.0.0.1:%d: %s\n' % (args.port, err))
        return 2
    server.standin = standin
    port = server.server_address[1]
    print('PORT %d' % port, flush=True)
    log('listening on http://127.0.0.1:%d (store %s, journal %s)'
        % (port, standin.store or '-', args.journal or '-'))

    def stop(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        log('stopped')
    return 0


if __name__ == '__main__':
    sys.exit(main())
