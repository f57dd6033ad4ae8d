"""The order book of the stand-in order services.

Orders come from a JSON file (read again whenever it changes on disk):

    {
      "accounts": [{"username": "ardotst", "password": "tst4321"}],
      "hiresOrders": [{"imageid": "77", "orderid": "9001", "pictureid": "5",
                       "localfilelocation": "%2FVolumes%2FA%2FIMG_1.jpg",
                       "filename": "IMG_1.jpg", "event": "event7"}],
      "digitalDownloads": [{"id": "D1", "client": "12345", "event": "summer fair",
                            "email": "buyer@example.com"}],
      "keepServedOrders": false
    }

"accounts" is optional: without it every login is accepted. An order may carry
"account" to be listed only to that login (the key itself is never sent). Values
are sent as given: "localfilelocation" is percent-encoded by whoever writes the
file, as the real service stores it. A hi-res order is taken off the list once
its file arrived; a digital download once it is confirmed; "keepServedOrders"
true keeps them listed (the real service may lag behind).
"""

import threading

from watchedfile import WatchedJsonFile


class OrderFileError(Exception):
    pass


def _text_record(entry, where):
    if not isinstance(entry, dict):
        raise OrderFileError('%s: every order must be an object' % where)
    record = {}
    for key, value in entry.items():
        if isinstance(value, (dict, list)):
            raise OrderFileError('%s: "%s" must be a text or a number' % (where, key))
        record[str(key)] = '' if value is None else (
            ('true' if value else 'false') if isinstance(value, bool) else str(value))
    return record


def parse_orders(data):
    if not isinstance(data, dict):
        raise OrderFileError('the orders file must hold one JSON object')
    known = {'accounts', 'hiresOrders', 'digitalDownloads', 'keepServedOrders'}
    unknown = sorted(set(data) - known)
    if unknown:
        raise OrderFileError('unknown key(s) in the orders file: %s (known: %s)'
                             % (', '.join(unknown), ', '.join(sorted(known))))
    accounts = data.get('accounts')
    if accounts is not None:
        if not isinstance(accounts, list) or not all(
                isinstance(a, dict) and 'username' in a and 'password' in a for a in accounts):
            raise OrderFileError('"accounts" must be a list of {"username", "password"} objects')
        accounts = [(str(a['username']), str(a['password'])) for a in accounts]
    book = {'accounts': accounts, 'keep': bool(data.get('keepServedOrders', False))}
    for key in ('hiresOrders', 'digitalDownloads'):
        entries = data.get(key, [])
        if not isinstance(entries, list):
            raise OrderFileError('"%s" must be a list' % key)
        book[key] = [_text_record(e, '%s[%d]' % (key, i)) for i, e in enumerate(entries)]
    for i, order in enumerate(book['hiresOrders']):
        if not order.get('imageid'):
            raise OrderFileError('hiresOrders[%d] has no "imageid"' % i)
    for i, order in enumerate(book['digitalDownloads']):
        if not order.get('id'):
            raise OrderFileError('digitalDownloads[%d] has no "id"' % i)
    return book


class OrderBook:
    def __init__(self, path=None, log=None):
        self._log = log or (lambda text: None)
        self._file = WatchedJsonFile(path, parse_orders, OrderFileError, 'orders',
                                     self._log) if path else None
        self._lock = threading.Lock()
        self._book = parse_orders({})
        if path:
            self._load(strict=True)

    def _load(self, strict=False):
        book = self._file.load(strict)
        if book is None:
            return
        self._book = book
        self._log('orders loaded from %s: %d hi-res, %d digital downloads'
                  % (self._file.path, len(book['hiresOrders']), len(book['digitalDownloads'])))

    def _refresh(self):
        if self._file:
            self._load()

    def account_ok(self, username, password):
        with self._lock:
            self._refresh()
            accounts = self._book['accounts']
            return accounts is None or (username, password) in accounts

    @staticmethod
    def _visible(order, username):
        return order.get('account') in (None, username)

    @staticmethod
    def _public(order):
        return {k: v for k, v in order.items() if k != 'account'}

    def hires_orders(self, username):
        with self._lock:
            self._refresh()
            return [self._public(o) for o in self._book['hiresOrders'] if self._visible(o, username)]

    def has_hires(self, imageid, orderid):
        with self._lock:
            self._refresh()
            return any(self._matches_hires(o, imageid, orderid) for o in self._book['hiresOrders'])

    @staticmethod
    def _matches_hires(order, imageid, orderid):
        if order.get('imageid') != imageid:
            return False
        return not orderid or not order.get('orderid') or order.get('orderid') == orderid

    def serve_hires(self, imageid, orderid):
        with self._lock:
            if not self._book['keep']:
                self._book['hiresOrders'] = [o for o in self._book['hiresOrders']
                                             if not self._matches_hires(o, imageid, orderid)]

    def digital_downloads(self, username):
        with self._lock:
            self._refresh()
            return [self._public(o) for o in self._book['digitalDownloads']
                    if self._visible(o, username)]

    def has_download(self, ddid):
        with self._lock:
            self._refresh()
            return any(o['id'] == ddid for o in self._book['digitalDownloads'])

    def confirm_download(self, ddid):
        with self._lock:
            if not self._book['keep']:
                self._book['digitalDownloads'] = [o for o in self._book['digitalDownloads']
                                                  if o['id'] != ddid]
