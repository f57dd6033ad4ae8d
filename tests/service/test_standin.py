#!/usr/bin/python3
"""Self-test of the stand-in services: a real server process on a free port,
fed with bodies laid out byte for byte the way the uploader builds them."""

import email.parser
import email.policy
import hashlib
import http.client
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, '..', '..', 'service')
PYTHON = '/usr/bin/python3'
BOUNDARY = '0xKhTmLbOuNdArY'
LINE = ('\r\n--%s\r\n' % BOUNDARY).encode()
ACCESS = 'k7Rw2pQx'
# Bytes that trip naive parsers: line ends, a near-boundary, every byte value.
AWKWARD = b'\xff\xd8\r\n--0xKhTmLbOuNd\r\n\r\n' + bytes(range(256)) + b'\r\n'


# -- bodies as the uploader lays them out ----------------------------------------
def text_part(name, value):
    return ('Content-Disposition: form-data; name="%s"\r\n\r\n' % name).encode() + \
        value.encode('utf-8') + LINE


def file_part(name, filename, data, ctype='image/jpeg'):
    return ('Content-Disposition: form-data; name="%s"; filename="%s"\r\n'
            'Content-Type: %s\r\n\r\n' % (name, filename, ctype)).encode('utf-8') + data + LINE


def form_body(fields, files=()):
    """Opening boundary line, each part closed by its own boundary line, no
    closing delimiter."""
    body = LINE
    for name, value in fields:
        body += text_part(name, value)
    for name, filename, data in files:
        ctype = 'video/quicktime' if filename.lower().endswith('.mov') else 'image/jpeg'
        body += file_part(name, filename, data, ctype)
    return body


def xml_body(document, files=(), name='datafile'):
    body = LINE + file_part(name, 'dummyfilename.jpg', document.encode('utf-8'), 'text/xml')
    for field, filename, data in files:
        ctype = 'video/quicktime' if filename.lower().endswith('.mov') else 'image/jpeg'
        body += file_part(field, filename, data, ctype)
    return body


def order_body(fields, file=None):
    """The order requests' own framing: each part introduced by a boundary line,
    the body closed by the closing delimiter."""
    body = b''
    for name, value in fields:
        body += LINE + ('Content-Disposition: form-data; name="%s"\r\n\r\n%s' % (name, value)).encode()
    if file:
        filename, data = file
        body += LINE + ('Content-Disposition: form-data; name="imgfile"; filename="%s"\r\n'
                        'Content-Type: image/jpeg\r\n\r\n' % filename).encode() + data
    return body + ('\r\n--%s--\r\n' % BOUNDARY).encode()


def data_document(entries):
    """The uploader's userdata XML: root "data", a tab per depth, no escaping."""
    def write(key, value, depth):
        tabs = '\t' * depth
        if isinstance(value, dict):
            inner = ''.join(write(k, v, depth + 1) for k, v in value.items())
            return '%s<%s>\n%s%s</%s>\n' % (tabs, key, inner, tabs, key)
        return '%s<%s>%s</%s>\n' % (tabs, key, value, key)
    return '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n' + write('data', entries, 0)


FQ5_DOCUMENT = {'account': 'fq5user', 'code': '12345', 'locationid': 'loc9', 'keypw': ACCESS,
                'metadata': 'Ardo-VeriDevuzare xml', 'emails': {'item0': 'a@example.com'},
                'userdata': {'user': {'groupcode': 'G1', 'ticketnumber': 'T7'}}}

RULES = [
    {'file': 'forbidden_*.jpg', 'http': 403},
    {'file': 'busy_once.jpg', 'http': 503, 'times': 1},
    {'file': 'drop_me.jpg', 'drop': True},
    {'file': 'slow.jpg', 'delay': 0.3},
    {'file': 'proxy.jpg', 'http': 502, 'reply': 'html'},
    {'file': 'keyshape.jpg', 'status': 'Warning', 'message': 'Try later', 'shape': 'key'},
    {'fuseaction': 'customapps.custora', 'path': '/nox/*', 'status': 'FAIL', 'message': 'scripted',
     'times': 1},
]

ORDERS = {
    'accounts': [{'username': 'ardotst', 'password': 'tst4321'}],
    'hiresOrders': [
        {'imageid': '77', 'orderid': '9001', 'pictureid': '5', 'event': 'event7',
         'localfilelocation': '%2FVolumes%2FArchive%2FIMG_0077.JPG', 'filename': 'IMG_0077.JPG'},
        {'imageid': '78', 'orderid': '9002', 'localfilelocation': '[/tmp/x & y.jpg]',
         'filename': 'x & y.jpg', 'event': 'event7'},
    ],
    'digitalDownloads': [
        {'id': 'D1', 'client': '12345', 'event': 'summer fair', 'email': 'buyer@example.com',
         'package': 'all'},
        {'id': 'D2', 'client': '555', 'event': 'other', 'email': 'b2@example.com',
         'account': 'someoneelse'},
    ],
}


class StandInProcess:
    def __init__(self, folder, *extra):
        self.store = os.path.join(folder, 'store')
        self.journal = os.path.join(folder, 'journal.jsonl')
        self.proc = subprocess.Popen(
            [PYTHON, os.path.join(SERVICE, 'standin.py'), '--port', '0', '--store', self.store,
             '--journal', self.journal] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline()
        if not first.startswith('PORT '):
            self.proc.kill()
            raise RuntimeError('no PORT line: %r %s' % (first, self.proc.stderr.read()))
        self.port = int(first.split()[1])
        self.base = 'http://127.0.0.1:%d' % self.port

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def last_entry(self):
        with open(self.journal, encoding='utf-8') as handle:
            return json.loads(handle.readlines()[-1])


class StandInTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='standin-test-')
        cls.rules_path = os.path.join(cls.tmp, 'rules.json')
        with open(cls.rules_path, 'w') as handle:
            json.dump({'rules': RULES}, handle)
        orders_path = os.path.join(cls.tmp, 'orders.json')
        with open(orders_path, 'w') as handle:
            json.dump(ORDERS, handle)
        cls.server = StandInProcess(cls.tmp, '--rules', cls.rules_path, '--orders', orders_path,
                                    '--access-value', ACCESS)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def post(self, path, body, content_type='multipart/form-data; boundary=' + BOUNDARY):
        request = urllib.request.Request(self.server.base + path, data=body, method='POST',
                                         headers={'Content-Type': content_type})
        return self.fetch(request)

    def get(self, path, query):
        return self.fetch(self.server.base + path + '?' + query)

    @staticmethod
    def fetch(request):
        """(HTTP code, content type, body text), whatever the code."""
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, reply.headers['Content-Type'], reply.read().decode('utf-8')
        except urllib.error.HTTPError as err:
            return err.code, err.headers['Content-Type'], err.read().decode('utf-8')

    def status_pair(self, text):
        root = ElementTree.fromstring(text)
        self.assertEqual(root.tag, 'response')
        return root.findtext('status'), root.findtext('message')


class BodyTest(StandInTestCase):
    def test_uploader_body_is_stored_byte_for_byte(self):
        fields = [('fuseaction', 'upload.upload'), ('username', 'ardotst'),
                  ('password', 'tst4321'), ('event', 'Fête'), ('emails', 'a@x.com,b@y.com')]
        body = form_body(fields, [('imgfile', 'IMG 0001 é.JPG', AWKWARD)])
        self.assertFalse(body.endswith(('--%s--\r\n' % BOUNDARY).encode()))
        code, ctype, text = self.post('/nox/index.php', body)
        self.assertEqual(code, 200)
        self.assertTrue(ctype.startswith('text/xml'))
        self.assertEqual(self.status_pair(text)[0], 'OK')

        entry = self.server.last_entry()
        self.assertEqual((entry['variant'], entry['service'], entry['fuseaction']),
                         ('nox', 'main', 'upload.upload'))
        self.assertEqual(entry['fields'], dict(fields))
        [part] = entry['files']
        self.assertEqual((part['field'], part['name'], part['size'], part['sha256']),
                         ('imgfile', 'IMG 0001 é.JPG', len(AWKWARD),
                          hashlib.sha256(AWKWARD).hexdigest()))
        self.assertEqual(entry['body_bytes'], len(body))
        with open(os.path.join(entry['store'], part['stored']), 'rb') as handle:
            self.assertEqual(handle.read(), AWKWARD)
        with open(os.path.join(entry['store'], 'fields.json'), encoding='utf-8') as handle:
            self.assertEqual(json.load(handle)['fields'], dict(fields))

    def test_standard_email_parser_reads_the_same_parts(self):
        # A second, independent parser agrees on the body without a closing
        # delimiter; it sees one more part, empty and nameless, after the last line.
        body = form_body([('username', 'u1'), ('emails', 'a@x.com')],
                         [('imgfile', 'a.jpg', AWKWARD)])
        head = b'Content-Type: multipart/form-data; boundary=%s\r\n\r\n' % BOUNDARY.encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = [(p.get_param('name', header='content-disposition'), p.get_payload(decode=True))
                 for p in message.iter_parts()]
        self.assertEqual(parts, [('username', b'u1'), ('emails', b'a@x.com'), ('imgfile', AWKWARD),
                                 (None, b'')])

    def test_unreadable_bodies_are_refused(self):
        whole = form_body([('fuseaction', 'upload.upload'), ('username', 'u'), ('password', 'p')],
                          [('imgfile', 'cut.jpg', b'x' * 1000)])
        cases = [('truncated inside a part', whole[:-200], None, 'ends inside a part'),
                 ('not multipart', b'a=b', 'application/x-www-form-urlencoded', 'multipart'),
                 ('part without a name', LINE + b'Content-Type: text/plain\r\n\r\nx' + LINE,
                  None, 'name')]
        for label, body, ctype, words in cases:
            with self.subTest(label):
                if ctype:
                    code, _, text = self.post('/nox/index.php', body, ctype)
                else:
                    code, _, text = self.post('/nox/index.php', body)
                self.assertEqual(code, 400)
                status, message = self.status_pair(text)
                self.assertEqual(status, 'ERROR')
                self.assertIn(words, message)

    def test_large_chunked_body_streams_to_disk(self):
        payload = os.urandom(1 << 20) * 6
        body = form_body([('fuseaction', 'upload.upload'), ('username', 'u'), ('password', 'p'),
                          ('emails', 'a@x.com')], [('imgfile', 'big.jpg', payload)])
        connection = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=30)
        connection.request('POST', '/nox/index.php',
                           body=(body[i:i + 65536] for i in range(0, len(body), 65536)),
                           headers={'Content-Type': 'multipart/form-data; boundary=' + BOUNDARY},
                           encode_chunked=True)
        reply = connection.getresponse()
        self.assertEqual((reply.status, self.status_pair(reply.read())[0]), (200, 'OK'))
        connection.close()
        part = self.server.last_entry()['files'][0]
        self.assertEqual((part['size'], part['sha256']),
                         (len(payload), hashlib.sha256(payload).hexdigest()))


class FormVariantTest(StandInTestCase):
    IMG = [('imgfile', 'IMG_1.jpg', b'\xff\xd8jpeg')]

    def test_fields_each_variant_must_carry(self):
        nox = [('fuseaction', 'upload.upload'), ('username', 'u'), ('password', 'p'),
               ('emails', 'a@x.com')]
        fq5 = [('fuseaction', 'upload.fq5'), ('account', 'acc'), ('code', 'c'), ('ids', 'cust1'),
               ('emails', 'a@x.com')]
        transit = [('fuseaction', 'transit.upload'), ('username', 'u'), ('password', 'p'),
                   ('groupcode', 'G1'), ('ticketnumber', 'T1')]
        without = lambda fields, *names: [f for f in fields if f[0] not in names]  # noqa: E731
        cases = [
            ('nox', '/nox/index.php', nox, self.IMG, 'OK', 'Uploaded IMG_1.jpg'),
            ('nox without username', '/nox/index.php', without(nox, 'username'), self.IMG,
             'ERROR', 'Missing required field: username'),
            ('nox blank password', '/nox/index.php', without(nox, 'password') + [('password', ' ')],
             self.IMG, 'ERROR', 'Missing required field: password'),
            ('nox without picture', '/nox/index.php', nox, [], 'ERROR',
             'Missing required field: imgfile'),
            ('nox empty picture', '/nox/index.php', nox, [('imgfile', 'e.jpg', b'')], 'ERROR',
             'empty'),
            ('nox without e-mails', '/nox/index.php', without(nox, 'emails'), self.IMG,
             'Warning', 'No Email Addresses Sent'),
            ('fq5 form', '/fq5/index.php', fq5, self.IMG, 'OK', 'Uploaded'),
            ('fq5 form, empty e-mails', '/fq5/index.php',
             without(fq5, 'emails') + [('emails', '')], self.IMG, 'Warning',
             'No Email Addresses Sent'),
            ('fq5 form without ids and e-mails', '/fq5/index.php', without(fq5, 'ids', 'emails'),
             self.IMG, 'ERROR', 'Missing required fields: ids, emails'),
            ('fq5 form sent to the transit service', '/transit/index.php', fq5, self.IMG, 'ERROR',
             'not served by the transit service'),
            ('transit', '/transit/index.php', transit, self.IMG, 'OK', 'Uploaded'),
            ('transit without group code and ticket', '/transit/index.php',
             without(transit, 'groupcode', 'ticketnumber'), self.IMG, 'ERROR',
             'Missing required fields: groupcode, ticketnumber'),
            ('any service at a bare /index.php', '/index.php', transit, self.IMG, 'OK', 'Uploaded'),
            ('no fuse action', '/nox/index.php', without(nox, 'fuseaction'), self.IMG, 'ERROR',
             'Missing required field: fuseaction'),
            ('unknown fuse action', '/nox/index.php', [('fuseaction', 'upload.nothing')], self.IMG,
             'ERROR', 'Unknown fuseaction: upload.nothing'),
        ]
        for label, path, fields, files, status, words in cases:
            with self.subTest(label):
                code, _, text = self.post(path, form_body(fields, files))
                self.assertEqual(code, 200)
                got_status, message = self.status_pair(text)
                self.assertEqual(got_status, status)
                self.assertIn(words, message)
                self.assertEqual(self.server.last_entry()['status'], status)

    def test_email_collection_query(self):
        code, _, text = self.get('/index.php', 'fuseaction=customapps.custora&photographer=ph&'
                                 'password=pw&event=Summer%20Fair&client=C1&emails=a@x.com,b+c@y.com')
        self.assertEqual((code, self.status_pair(text)), (200, ('OK', 'Received 2 e-mail '
                                                               'address(es) for client C1')))
        entry = self.server.last_entry()
        self.assertEqual(entry['variant'], 'email')
        # The services decode "+" as a space, as PHP does.
        self.assertEqual(entry['fields']['emails'], 'a@x.com,b c@y.com')
        self.assertEqual(entry['fields']['event'], 'Summer Fair')

        code, _, text = self.get('/index.php', 'fuseaction=customapps.custora&photographer=ph&'
                                 'password=pw&emails=a@x.com')
        self.assertEqual(self.status_pair(text), ('ERROR', 'Missing required field: client'))

    def test_unknown_address_and_wrong_method(self):
        code, _, text = self.post('/nowhere', form_body([('a', 'b')]))
        self.assertEqual((code, self.status_pair(text)[0]), (404, 'ERROR'))
        code, _, text = self.get('/upload', 'x=1')
        self.assertEqual(code, 405)


class Fq5XmlUploadTest(StandInTestCase):
    def upload(self, entries, files, path='/upload'):
        code, _, text = self.post(path, xml_body(data_document(entries), files))
        self.assertEqual(code, 200)
        return self.status_pair(text)

    def test_picture_and_movie_with_their_document(self):
        movie = b'moov' + AWKWARD
        status = self.upload(FQ5_DOCUMENT, [('imgfile', 'clip.mov.jpg', b'\xff\xd8t'),
                                            ('videofile', 'clip.mov', movie)], '/upload/video')
        self.assertEqual(status[0], 'OK')
        entry = self.server.last_entry()
        self.assertEqual(entry['variant'], 'fq5-video')
        self.assertEqual(entry['document'], FQ5_DOCUMENT)
        self.assertEqual([(f['field'], f['name'], f['content_type']) for f in entry['files']],
                         [('datafile', 'dummyfilename.jpg', 'text/xml'),
                          ('imgfile', 'clip.mov.jpg', 'image/jpeg'),
                          ('videofile', 'clip.mov', 'video/quicktime')])
        with open(os.path.join(entry['store'], 'videofile', 'clip.mov'), 'rb') as handle:
            self.assertEqual(handle.read(), movie)

    def test_documents_the_service_refuses(self):
        picture = [('imgfile', 'p.jpg', b'\xff\xd8p')]
        changed = lambda **kw: {**FQ5_DOCUMENT, **kw}  # noqa: E731
        no_keypw = {k: v for k, v in FQ5_DOCUMENT.items() if k != 'keypw'}
        no_emails = {k: v for k, v in FQ5_DOCUMENT.items() if k != 'emails'}
        cases = [
            ('wrong access value', changed(keypw='wrong'), picture, '/upload', 'ERROR',
             'Invalid keypw'),
            ('no access value', no_keypw, picture, '/upload', 'ERROR',
             'Missing required field: keypw'),
            ('unescaped ampersand', changed(metadata='A & B'), picture, '/upload', 'ERROR',
             'not well-formed'),
            ('a form-only field', changed(password='pw'), picture, '/upload', 'ERROR',
             'Unexpected field in datafile: password'),
            ('movie address without movie', FQ5_DOCUMENT, picture, '/upload/video', 'ERROR',
             'Missing required field: videofile'),
            ('no e-mail addresses', no_emails, picture, '/upload', 'Warning',
             'No Email Addresses Sent'),
        ]
        for label, entries, files, path, status, words in cases:
            with self.subTest(label):
                got_status, message = self.upload(entries, files, path)
                self.assertEqual(got_status, status)
                self.assertIn(words, message)

    def test_missing_datafile(self):
        code, _, text = self.post('/upload', form_body([], [('imgfile', 'p.jpg', b'x')]))
        self.assertEqual(self.status_pair(text), ('ERROR', 'Missing required field: datafile'))


class RulesTest(StandInTestCase):
    NOX = [('fuseaction', 'upload.upload'), ('username', 'u'), ('password', 'p'),
           ('emails', 'a@x.com')]

    def send(self, filename):
        return self.post('/nox/index.php', form_body(self.NOX, [('imgfile', filename, b'\xff')]))

    def test_scripted_codes_and_statuses(self):
        code, _, text = self.send('forbidden_1.jpg')
        self.assertEqual((code, self.status_pair(text)), (403, ('ERROR', 'Forbidden')))
        self.assertEqual(self.server.last_entry()['rule'], 0)

        first, second = self.send('busy_once.jpg'), self.send('busy_once.jpg')
        self.assertEqual((first[0], self.status_pair(first[2])), (503, ('ERROR', 'Service Unavailable')))
        self.assertEqual((second[0], self.status_pair(second[2])[0]), (200, 'OK'))

        code, ctype, text = self.send('PROXY.JPG')   # globs ignore case
        self.assertEqual(code, 502)
        self.assertTrue(ctype.startswith('text/html'))
        self.assertIn('<html>', text)

        code, _, text = self.send('keyshape.jpg')
        root = ElementTree.fromstring(text)
        self.assertEqual((root.tag, root.get('status'), root.get('message')),
                         ('key', 'Warning', 'Try later'))

    def test_dropped_connection_gets_no_answer(self):
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError,
                                urllib.error.URLError)):
            self.send('drop_me.jpg')
        entry = self.server.last_entry()
        self.assertTrue(entry['dropped'])
        self.assertEqual(entry['files'][0]['name'], 'drop_me.jpg')
        self.assertEqual(self.send('after_drop.jpg')[0], 200)   # the server lives on

    def test_delay_holds_the_answer_back(self):
        started = time.monotonic()
        code, _, _ = self.send('slow.jpg')
        self.assertEqual(code, 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_rules_by_fuse_action_and_path(self):
        query = 'fuseaction=customapps.custora&photographer=p&password=w&client=c&emails=a@x.com'
        self.assertEqual(self.status_pair(self.get('/index.php', query)[2])[0], 'OK')
        self.assertEqual(self.status_pair(self.get('/nox/index.php', query)[2]),
                         ('FAIL', 'scripted'))

    def test_rules_file_is_read_again_when_it_changes(self):
        self.addCleanup(self.write_rules, RULES)
        self.write_rules([{'file': 'late.jpg', 'http': 500}])
        self.assertEqual(self.send('late.jpg')[0], 500)
        self.write_rules([{'file': 'late.jpg', 'http': 500}, 'not a rule'])
        self.assertEqual(self.send('late.jpg')[0], 500)   # a broken file keeps the old rules

    def write_rules(self, rules):
        with open(self.rules_path, 'w') as handle:
            json.dump(rules, handle)

    def test_invalid_files_stop_the_start(self):
        cases = [('--rules', [{'http': 'soon'}], '"http"'),
                 ('--rules', [{'fiel': '*.jpg'}], 'unknown key'),
                 ('--orders', {'hiresOrders': [{'orderid': '1'}]}, 'imageid')]
        for option, content, words in cases:
            with self.subTest(words):
                path = os.path.join(self.tmp, 'bad.json')
                with open(path, 'w') as handle:
                    json.dump(content, handle)
                run = subprocess.run([PYTHON, os.path.join(SERVICE, 'standin.py'), option, path],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, '')


class OrdersTest(StandInTestCase):
    LOGIN = [('username', 'ardotst'), ('password', 'tst4321')]

    def query(self, action='orders.v4check', login=None):
        code, _, text = self.post('/nox/index.php',
                                  order_body([('fuseaction', action)] + (login or self.LOGIN)))
        self.assertEqual(code, 200)
        return ElementTree.fromstring(text)

    def test_hires_query_forms(self):
        root = self.query()
        self.assertEqual(root.findtext('status'), 'OK')
        images = root.findall('image')
        self.assertGreaterEqual(len(images), 1)
        self.assertEqual(images[-1].findtext('localfilelocation'), '[/tmp/x & y.jpg]')
        self.assertEqual(images[-1].findtext('event'), 'event7')

        older = self.query('orders.check')
        self.assertEqual(older.findall('image'), [])
        self.assertIsNone(older.find('order/filename'))
        self.assertEqual(older.findall('order')[-1].findtext('imageid'), '78')

        refused = self.query(login=[('username', 'ardotst'), ('password', 'nope')])
        self.assertEqual((refused.findtext('status'), refused.findall('image')),
                         ('ERROR', []))

    def test_hires_upload_serves_the_order(self):
        hires = b'\x89PNG' + AWKWARD
        fields = [('fuseaction', 'orders.upload')] + self.LOGIN + [('orderid', '9001'),
                                                                   ('imageid', '77')]
        code, _, text = self.post('/nox/index.php', order_body(fields, ('IMG_0077.JPG', hires)))
        self.assertEqual(self.status_pair(text)[0], 'OK')
        entry = self.server.last_entry()
        self.assertEqual((entry['variant'], entry['files'][0]['sha256']),
                         ('hires-upload', hashlib.sha256(hires).hexdigest()))
        self.assertNotIn('77', [i.findtext('imageid') for i in self.query().findall('image')])

        code, _, text = self.post('/nox/index.php', order_body(fields, ('IMG_0077.JPG', hires)))
        self.assertEqual(self.status_pair(text), ('ERROR', 'No open hi-res order for imageid 77'))

        # The uploader's own fuse action (its factory default) is served too.
        v4 = [('fuseaction', 'orders.v4upload')] + self.LOGIN + [('orderid', '9002'),
                                                                 ('imageid', '78')]
        code, _, text = self.post('/nox/index.php', order_body(v4, ('y.jpg', hires)))
        self.assertEqual(self.status_pair(text)[0], 'OK')
        self.assertEqual(self.server.last_entry()['variant'], 'hires-upload')

    def search(self, query):
        code, _, text = self.get('/digitaldownloads/search/', query)
        self.assertEqual(code, 200)
        return ElementTree.fromstring(text)

    def test_digital_download_search_and_confirm(self):
        root = self.search('photographer=ardotst&password=tst4321&location=summer%20fair')
        [order] = root.findall('digitaldownload')   # D2 belongs to another account
        self.assertEqual({child.tag: child.text for child in order},
                         {'id': 'D1', 'client': '12345', 'event': 'summer fair',
                          'email': 'buyer@example.com', 'package': 'all'})
        self.assertEqual(self.server.last_entry()['fields']['location'], 'summer fair')

        confirmation = data_document({'id': 'D1', 'client': '12345', 'event': 'summer fair',
                                      'package': 'all', 'ddid': 'D1', 'status': 'OK',
                                      'msg': 'DONE'})
        code, _, text = self.post('/digitaldownloads/confirm/', xml_body(confirmation, name='data'))
        self.assertEqual(self.status_pair(text), ('OK', 'Order D1 confirmed'))
        self.assertEqual(self.server.last_entry()['document']['msg'], 'DONE')
        again = self.search('photographer=ardotst&password=tst4321&location=')
        self.assertEqual(again.findall('digitaldownload'), [])

    def test_digital_download_refusals(self):
        refused = self.search('photographer=ardotst&password=bad&location=x')
        self.assertEqual(refused.findtext('status'), 'ERROR')
        code, _, text = self.get('/digitaldownloads/search/', 'photographer=ardotst&password=x')
        self.assertEqual(self.status_pair(text), ('ERROR', 'Missing required field: location'))
        unknown = data_document({'ddid': 'NOPE', 'status': 'OK', 'msg': 'DONE'})
        code, _, text = self.post('/digitaldownloads/confirm/', xml_body(unknown, name='data'))
        self.assertEqual(self.status_pair(text),
                         ('ERROR', 'Unknown digital download order: NOPE'))
        code, _, text = self.post('/digitaldownloads/confirm/',
                                  xml_body(data_document({'status': 'OK'}), name='data'))
        self.assertEqual(self.status_pair(text), ('ERROR', 'Missing required field: ddid'))


class MakeBundleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='standin-bundle-')
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.source = os.path.join(self.tmp, 'App.bundle')
        os.makedirs(os.path.join(self.source, 'Resources'))
        with open(os.path.join(self.source, 'Info.plist'), 'wb') as handle:
            plistlib.dump({'CFBundleName': 'App'}, handle)
        self.original = {'MainServiceURL': 'https://main.invalid/index.php',
                         'FQ5UploadBaseURL': 'http://fq5.invalid', 'AccessValue': ACCESS}
        with open(os.path.join(self.source, 'Resources', 'Deployment.plist'), 'wb') as handle:
            plistlib.dump(self.original, handle)

    def run_tool(self, *args):
        return subprocess.run([PYTHON, os.path.join(SERVICE, 'make_bundle.py')] + list(args),
                              capture_output=True, text=True, timeout=30)

    def test_copy_points_every_service_at_the_port(self):
        dest = os.path.join(self.tmp, 'Test.bundle')
        self.assertEqual(self.run_tool(self.source, dest, '--port', '4711').returncode, 0)
        with open(os.path.join(dest, 'Resources', 'Deployment.plist'), 'rb') as handle:
            deployment = plistlib.load(handle)
        base = 'http://127.0.0.1:4711'
        self.assertEqual(deployment, {
            'MainServiceURL': base + '/nox/index.php', 'FQ5ServiceURL': base + '/fq5/index.php',
            'TransitServiceURL': base + '/transit/index.php', 'FQ5UploadBaseURL': base,
            'OrderServiceAPIURL': base, 'AccessValue': ACCESS})
        self.assertTrue(os.path.isfile(os.path.join(dest, 'Info.plist')))
        with open(os.path.join(self.source, 'Resources', 'Deployment.plist'), 'rb') as handle:
            self.assertEqual(plistlib.load(handle), self.original)

        refused = self.run_tool(self.source, dest, '--port', '4712')
        self.assertEqual(refused.returncode, 2)
        self.assertIn('--force', refused.stderr)
        self.assertEqual(self.run_tool(self.source, dest, '--port', '4712', '--force').returncode, 0)
        with open(os.path.join(dest, 'Resources', 'Deployment.plist'), 'rb') as handle:
            self.assertEqual(plistlib.load(handle)['OrderServiceAPIURL'], 'http://127.0.0.1:4712')

    def test_source_without_deployment_is_refused(self):
        run = self.run_tool(self.tmp, os.path.join(self.tmp, 'x'), '--port', '1')
        self.assertEqual(run.returncode, 2)
        self.assertIn('Deployment.plist', run.stderr)


def main():
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print('%d passed, %d failed' % (result.testsRun - failed - len(result.skipped), failed))
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
