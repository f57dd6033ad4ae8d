"""The reply documents of the stand-in services.

Upload services answer a small XML document carrying "status" and "message";
the shapes below are the ones the uploader has to cope with (a "response" or a
"result" element, attributes of a "key" element, "msg" instead of "message"),
plus the broken answers a proxy or a failing server gives.
"""

from http import HTTPStatus
from xml.sax.saxutils import escape, quoteattr

XML_TYPE = 'text/xml; charset=utf-8'
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'

SHAPES = ('response', 'result', 'key', 'msg', 'nomessage')
KINDS = ('xml', 'html', 'garbage', 'text', 'empty')


def reason(code):
    try:
        return HTTPStatus(code).phrase
    except ValueError:
        return 'HTTP %d' % code


def element(name, text, depth=1):
    return '%s<%s>%s</%s>\n' % ('\t' * depth, name, escape(str(text)), name)


def status_document(status, message, shape='response'):
    if shape == 'key':
        return DECLARATION + '<key status=%s message=%s/>\n' % (quoteattr(status), quoteattr(message))
    root = 'result' if shape == 'result' else 'response'
    body = element('status', status)
    if shape == 'msg':
        body += element('msg', message)
    elif shape != 'nomessage':
        body += element('message', message)
    return DECLARATION + '<%s>\n%s</%s>\n' % (root, body, root)


def records_document(root, record_name, records, head=()):
    """A root element holding leaf elements `head` (name, text) and then one
    element per record, each record's entries as leaves in their own order."""
    out = [DECLARATION, '<%s>\n' % root]
    out.extend(element(name, text) for name, text in head)
    for record in records:
        out.append('\t<%s>\n' % record_name)
        out.extend(element(k, v, 2) for k, v in record.items())
        out.append('\t</%s>\n' % record_name)
    out.append('</%s>\n' % root)
    return ''.join(out)


class Reply:
    """What goes back to the client. `document` overrides the status document
    (order lists); `commit` runs only when the reply finally sent is a success,
    so a scripted failure leaves the order book as it was."""

    def __init__(self, status='OK', message='', http=200, document=None, commit=None):
        self.http = http
        self.status = status
        self.message = message
        self.document = document
        self.commit = commit
        self.kind = 'xml'
        self.shape = 'response'
        self.content_type = None

    @property
    def succeeded(self):
        return self.http == 200 and self.status.upper() == 'OK' and self.kind == 'xml'

    def payload(self):
        """(content type, body bytes)."""
        if self.kind == 'html':
            title = '%d %s' % (self.http, reason(self.http))
            text = ('<!DOCTYPE html>\n<html><head><title>%s</title></head>\n'
                    '<body><h1>%s</h1><p>%s</p></body></html>\n'
                    % (escape(title), escape(title), escape(self.message)))
            ctype = 'text/html; charset=utf-8'
        elif self.kind == 'garbage':
            text = DECLARATION + '<response>\n\t<status>%s</status>\n\t<message>%s\n' % (
                escape(self.status), escape(self.message))
            ctype = XML_TYPE
        elif self.kind == 'text':
            text, ctype = '%s: %s\n' % (self.status, self.message), 'text/plain; charset=utf-8'
        elif self.kind == 'empty':
            text, ctype = '', XML_TYPE
        elif self.document is not None:
            text, ctype = self.document, XML_TYPE
        else:
            text, ctype = status_document(self.status, self.message, self.shape), XML_TYPE
        return (self.content_type or ctype), text.encode('utf-8')
