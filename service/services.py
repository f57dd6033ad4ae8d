"""What each stand-in service accepts and answers.

Addresses (any prefix before them is allowed):
  .../index.php              fuse-action endpoint of the main, FQ5 and transit
                             services; the prefixes /nox (or /main), /fq5 and
                             /transit tell which service was addressed, so that a
                             fuse action sent to the wrong service is refused; a
                             bare /index.php plays all three
  .../upload, .../upload/video   the FQ5 upload address (XML "datafile" part)
  .../digitaldownloads/search/   digital-download orders (GET)
  .../digitaldownloads/confirm/  confirmation of a digital-download order (POST)
"""

import xml.etree.ElementTree as ElementTree
from urllib.parse import parse_qsl

from replies import Reply, records_document

# Which service serves each fuse-action variant.
HOME_SERVICE = {'nox': 'main', 'email': 'main', 'hires-query': 'main',
                'hires-upload': 'main', 'fq5-custom': 'fq5', 'transit': 'transit'}
SERVICE_PREFIXES = {'/nox': 'main', '/main': 'main', '/fq5': 'fq5', '/transit': 'transit'}

# Fields the FQ5 upload document must not carry: they belong to the form layouts.
FORM_ONLY_FIELDS = ('event', 'fuseaction', 'ids', 'password', 'username', 'client')
NO_EMAILS = 'No Email Addresses Sent'


class Settings:
    def __init__(self, access_value=None, hires_query_actions=('orders.v4check', 'orders.check'),
                 hires_upload_actions=('orders.upload', 'orders.v4upload'), warn_no_emails=True):
        self.access_value = access_value
        self.hires_query_actions = {a.lower() for a in hires_query_actions}
        self.hires_upload_actions = {a.lower() for a in hires_upload_actions}
        self.warn_no_emails = warn_no_emails


def route(path):
    """(endpoint, service) of a URL path; endpoint None for an unknown address."""
    trimmed = path.rstrip('/')
    if path.endswith('/index.php'):
        return 'index', SERVICE_PREFIXES.get(path[:-len('/index.php')])
    if trimmed.endswith('/upload/video'):
        return 'fq5-video', 'fq5'
    if trimmed.endswith('/upload'):
        return 'fq5-upload', 'fq5'
    if trimmed.endswith('/digitaldownloads/search'):
        return 'dd-search', 'orders'
    if trimmed.endswith('/digitaldownloads/confirm'):
        return 'dd-confirm', 'orders'
    return None, None


def query_fields(query):
    """Query fields decoded the way the PHP services decode them ("+" is a
    space); a repeated name keeps its last value."""
    return dict(parse_qsl(query, keep_blank_values=True, encoding='utf-8', errors='replace'))


def value_of(value):
    return value[-1] if isinstance(value, list) else value


def is_blank(value):
    if value is None:
        return True
    if isinstance(value, dict):
        return all(is_blank(v) for v in value.values())
    if isinstance(value, list):
        return all(is_blank(v) for v in value)
    return not str(value).strip()


def missing_reply(names):
    label = 'field' if len(names) == 1 else 'fields'
    return Reply('ERROR', 'Missing required %s: %s' % (label, ', '.join(names)))


def element_value(element):
    """An element as text (a leaf) or a dictionary of its children; a repeated
    child name becomes a list."""
    if len(element) == 0:
        return element.text or ''
    out = {}
    for child in element:
        value = element_value(child)
        if child.tag in out:
            old = out[child.tag]
            out[child.tag] = (old if isinstance(old, list) else [old]) + [value]
        else:
            out[child.tag] = value
    return out


def read_data_document(raw, label):
    """(dictionary, None) from an XML document rooted at "data", or (None, Reply)."""
    if raw is None:
        return None, Reply('ERROR', '%s is too large to be read' % label)
    try:
        root = ElementTree.fromstring(bytes(raw))
    except ElementTree.ParseError as err:
        return None, Reply('ERROR', '%s is not well-formed XML: %s' % (label, err))
    if root.tag != 'data':
        return None, Reply('ERROR', '%s has the root element "%s", not "data"' % (label, root.tag))
    value = element_value(root)
    return (value if isinstance(value, dict) else {}), None


class Exchange:
    """One request as the services see it."""

    def __init__(self, method, path, query, form=None):
        self.method = method
        self.path = path
        self.query = query
        self.form = form
        self.endpoint, self.service = route(path)
        self.fields = form.fields if form else query_fields(query)
        self.fuseaction = value_of(self.fields.get('fuseaction'))
        self.variant = None
        self.document = None          # the XML part read as a dictionary

    def file(self, field):
        return self.form.first_file(field) if self.form else None

    def file_names(self):
        return [part.filename for part in self.form.files] if self.form else []


class Services:
    def __init__(self, settings, orders):
        self.settings = settings
        self.orders = orders

    # -- entry ----------------------------------------------------------------
    def answer(self, ex):
        if ex.endpoint is None:
            return Reply('ERROR', 'No service at %s' % ex.path, http=404)
        wanted = 'GET' if ex.endpoint == 'dd-search' else 'POST'
        if ex.endpoint == 'index':
            wanted = ex.method if ex.method in ('GET', 'POST') else 'POST'
        if ex.method != wanted:
            return Reply('ERROR', '%s expects %s, not %s' % (ex.path, wanted, ex.method), http=405)
        if ex.form and ex.form.oversized:
            return Reply('ERROR', 'Field too large: %s' % ', '.join(ex.form.oversized))
        handler = {'index': self._index, 'fq5-upload': self._fq5_xml, 'fq5-video': self._fq5_xml,
                   'dd-search': self._dd_search, 'dd-confirm': self._dd_confirm}[ex.endpoint]
        return handler(ex)

    # -- shared checks ----------------------------------------------------------
    @staticmethod
    def _missing(fields, names, may_be_empty=()):
        return [n for n in names
                if n not in fields or (n not in may_be_empty and is_blank(fields[n]))]

    @staticmethod
    def _file_problem(ex, field):
        part = ex.file(field)
        if part is None:
            return missing_reply([field])
        if part.size == 0:
            return Reply('ERROR', 'The file %s (%s) is empty' % (field, part.filename))
        return None

    def _uploaded(self, ex, has_emails):
        part = ex.file('imgfile')
        if self.settings.warn_no_emails and not has_emails:
            return Reply('Warning', NO_EMAILS)
        return Reply('OK', 'Uploaded %s (%d bytes)' % (part.filename, part.size))

    def _login_refused(self, username, password):
        if self.orders.account_ok(username, password):
            return None
        return Reply('ERROR', 'Invalid username or password')

    # -- /index.php -------------------------------------------------------------
    def _classify(self, fuseaction, method):
        action = (fuseaction or '').lower()
        if method == 'GET':
            return 'email' if action == 'customapps.custora' else None
        if action in self.settings.hires_query_actions:
            return 'hires-query'
        if action in self.settings.hires_upload_actions:
            return 'hires-upload'
        return {'upload.upload': 'nox', 'upload.fq5': 'fq5-custom',
                'transit.upload': 'transit'}.get(action)

    def _index(self, ex):
        if is_blank(ex.fuseaction):
            return missing_reply(['fuseaction'])
        ex.variant = self._classify(ex.fuseaction, ex.method)
        if ex.variant is None:
            return Reply('ERROR', 'Unknown fuseaction: %s' % ex.fuseaction)
        home = HOME_SERVICE[ex.variant]
        if ex.service and ex.service != home:
            return Reply('ERROR', 'fuseaction %s is not served by the %s service (it belongs to '
                         'the %s service)' % (ex.fuseaction, ex.service, home))
        return getattr(self, '_' + ex.variant.replace('-', '_'))(ex)

    def _nox(self, ex):
        missing = self._missing(ex.fields, ('username', 'password'))
        if missing:
            return missing_reply(missing)
        return self._file_problem(ex, 'imgfile') or \
            self._uploaded(ex, not is_blank(ex.fields.get('emails')))

    def _fq5_custom(self, ex):
        missing = self._missing(ex.fields, ('account', 'code', 'ids', 'emails'),
                                may_be_empty=('emails',))
        if missing:
            return missing_reply(missing)
        return self._file_problem(ex, 'imgfile') or \
            self._uploaded(ex, not is_blank(ex.fields.get('emails')))

    def _transit(self, ex):
        missing = self._missing(ex.fields, ('username', 'password', 'groupcode', 'ticketnumber'))
        if missing:
            return missing_reply(missing)
        return self._file_problem(ex, 'imgfile') or self._uploaded(ex, True)

    def _email(self, ex):
        missing = self._missing(ex.fields, ('photographer', 'password', 'client', 'emails'))
        if missing:
            return missing_reply(missing)
        emails = [e for e in value_of(ex.fields['emails']).split(',') if e.strip()]
        return Reply('OK', 'Received %d e-mail address(es) for client %s'
                     % (len(emails), value_of(ex.fields['client'])))

    def _hires_query(self, ex):
        missing = self._missing(ex.fields, ('username', 'password'))
        if missing:
            return missing_reply(missing)
        username = value_of(ex.fields['username'])
        refused = self._login_refused(username, value_of(ex.fields['password']))
        if refused:
            return refused
        orders = self.orders.hires_orders(username)
        message = '%d order(s)' % len(orders)
        if ex.fuseaction.lower() == 'orders.v4check':
            wanted = ('imageid', 'orderid', 'pictureid', 'localfilelocation', 'filename', 'event')
            records = [{k: o[k] for k in wanted if k in o} for o in orders]
            document = records_document('response', 'image', records,
                                        head=(('status', 'OK'), ('message', message)))
        else:
            wanted = ('imageid', 'orderid', 'pictureid', 'localfilelocation')
            records = [{k: o[k] for k in wanted if k in o} for o in orders]
            document = records_document('response', 'order', records,
                                        head=(('status', 'OK'), ('message', message)))
        return Reply('OK', message, document=document)

    def _hires_upload(self, ex):
        missing = self._missing(ex.fields, ('username', 'password', 'imageid'))
        if missing:
            return missing_reply(missing)
        refused = self._login_refused(value_of(ex.fields['username']),
                                      value_of(ex.fields['password']))
        problem = refused or self._file_problem(ex, 'imgfile')
        if problem:
            return problem
        imageid = value_of(ex.fields['imageid'])
        orderid = value_of(ex.fields.get('orderid'))
        if not self.orders.has_hires(imageid, orderid):
            return Reply('ERROR', 'No open hi-res order for imageid %s' % imageid)
        part = ex.file('imgfile')
        return Reply('OK', 'Hi-res file %s received for imageid %s' % (part.filename, imageid),
                     commit=lambda: self.orders.serve_hires(imageid, orderid))

    # -- FQ5 upload address -------------------------------------------------------
    def _fq5_xml(self, ex):
        ex.variant = 'fq5-video' if ex.endpoint == 'fq5-video' else 'fq5-xml'
        part = ex.file('datafile')
        if part is None:
            return missing_reply(['datafile'])
        document, problem = read_data_document(part.kept, 'datafile')
        if problem:
            return problem
        ex.document = document
        missing = self._missing(document, ('account', 'code', 'locationid', 'keypw', 'metadata'))
        if missing:
            return missing_reply(missing)
        stray = [name for name in FORM_ONLY_FIELDS if name in document]
        if stray:
            return Reply('ERROR', 'Unexpected field in datafile: %s' % ', '.join(stray))
        access = self.settings.access_value
        if access is not None and value_of(document['keypw']) != access:
            return Reply('ERROR', 'Invalid keypw')
        problem = self._file_problem(ex, 'imgfile')
        if not problem and ex.variant == 'fq5-video':
            problem = self._file_problem(ex, 'videofile')
        if problem:
            return problem
        has_emails = not (is_blank(document.get('emails')) and is_blank(document.get('email')))
        return self._uploaded(ex, has_emails)

    # -- digital downloads ------------------------------------------------------
    def _dd_search(self, ex):
        ex.variant = 'dd-search'
        missing = self._missing(ex.fields, ('photographer', 'password', 'location'),
                                may_be_empty=('location',))
        if missing:
            return missing_reply(missing)
        username = ex.fields['photographer']
        refused = self._login_refused(username, ex.fields['password'])
        if refused:
            return refused
        orders = self.orders.digital_downloads(username)
        document = records_document('digitaldownloads', 'digitaldownload', orders)
        return Reply('OK', '%d order(s)' % len(orders), document=document)

    def _dd_confirm(self, ex):
        ex.variant = 'dd-confirm'
        part = ex.file('data')
        raw = part.kept if part else None
        if part is None:
            if 'data' not in ex.fields:
                return missing_reply(['data'])
            raw = value_of(ex.fields['data']).encode('utf-8')
        document, problem = read_data_document(raw, 'data')
        if problem:
            return problem
        ex.document = document
        missing = self._missing(document, ('ddid', 'status'))
        if missing:
            return missing_reply(missing)
        ddid = value_of(document['ddid'])
        if not self.orders.has_download(ddid):
            return Reply('ERROR', 'Unknown digital download order: %s' % ddid)
        if value_of(document['status']).upper() != 'OK':
            return Reply('OK', 'Order %s left open (status %s)' % (ddid, value_of(document['status'])))
        return Reply('OK', 'Order %s confirmed' % ddid,
                     commit=lambda: self.orders.confirm_download(ddid))
