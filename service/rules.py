"""Scripted answers of the stand-in.

A rules file is JSON: a list of rules, or {"rules": [...]}. The first rule that
matches a request and still has uses left decides the answer; a request no rule
matches gets the service's own answer. The file is read again whenever it
changes on disk, which also resets the "times" counters.

Match keys (all optional; a rule without any matches every request):
  "file"        glob on the name of any file part, ignoring case ("IMG_*.jpg")
  "path"        glob on the URL path ("*/upload/video")
  "fuseaction"  the request's fuse action, ignoring case ("upload.upload")
  "method"      "GET" or "POST"
  "variant"     nox, fq5-custom, transit, email, hires-query, hires-upload,
                fq5-xml, fq5-video, dd-search, dd-confirm
  "service"     main, fq5 or transit (from the address the request went to)
Answer keys (all optional):
  "http"        HTTP status code (200)
  "status"      reply status ("ERROR" when "http" is not 200, else the service's)
  "message"     reply message (the HTTP reason phrase for an error code)
  "reply"       xml (default) | html (an error page) | garbage (truncated XML) |
                text (plain text) | empty (no body)
  "shape"       response (default) | result | key (attributes of a "key"
                element) | msg ("msg" instead of "message") | nomessage
  "content_type" overrides the reply's Content-Type header
  "delay"       seconds to wait before answering
  "drop"        true: close the connection without any answer
  "times"       the rule applies to its first N matching requests only
"""

import fnmatch
import threading

from replies import KINDS, SHAPES, reason
from watchedfile import WatchedJsonFile

MATCH_KEYS = ('file', 'path', 'fuseaction', 'method', 'variant', 'service')
ANSWER_KEYS = ('http', 'status', 'message', 'reply', 'shape', 'content_type',
               'delay', 'drop', 'times')
REPLY_KEYS = ('http', 'status', 'message', 'reply', 'shape', 'content_type')


class RulesError(Exception):
    pass


def _check_rule(index, rule):
    where = 'rule %d' % index
    if not isinstance(rule, dict):
        raise RulesError('%s: a rule must be a JSON object' % where)
    unknown = sorted(set(rule) - set(MATCH_KEYS) - set(ANSWER_KEYS) - {'comment'})
    if unknown:
        raise RulesError('%s: unknown key(s) %s; known: %s' % (
            where, ', '.join(unknown), ', '.join(MATCH_KEYS + ANSWER_KEYS)))
    for key in MATCH_KEYS + ('status', 'message', 'content_type'):
        if key in rule and not isinstance(rule[key], str):
            raise RulesError('%s: "%s" must be a text' % (where, key))
    if 'http' in rule and (isinstance(rule['http'], bool) or not isinstance(rule['http'], int)
                           or not 200 <= rule['http'] <= 599):
        raise RulesError('%s: "http" must be a status code from 200 to 599' % where)
    if 'delay' in rule and (isinstance(rule['delay'], bool)
                            or not isinstance(rule['delay'], (int, float)) or rule['delay'] < 0):
        raise RulesError('%s: "delay" must be a number of seconds, 0 or more' % where)
    if 'times' in rule and (isinstance(rule['times'], bool)
                            or not isinstance(rule['times'], int) or rule['times'] < 1):
        raise RulesError('%s: "times" must be a whole number, 1 or more' % where)
    if 'drop' in rule and not isinstance(rule['drop'], bool):
        raise RulesError('%s: "drop" must be true or false' % where)
    if rule.get('reply', 'xml') not in KINDS:
        raise RulesError('%s: "reply" must be one of %s' % (where, ', '.join(KINDS)))
    if rule.get('shape', 'response') not in SHAPES:
        raise RulesError('%s: "shape" must be one of %s' % (where, ', '.join(SHAPES)))


def parse_rules(data):
    rules = data.get('rules') if isinstance(data, dict) else data
    if isinstance(data, dict) and set(data) - {'rules', 'comment'}:
        raise RulesError('a rules object holds only "rules" (and "comment")')
    if not isinstance(rules, list):
        raise RulesError('a rules file holds a list of rules or {"rules": [...]}')
    for index, rule in enumerate(rules):
        _check_rule(index, rule)
    return rules


def rule_matches(rule, request):
    """`request` is a dict with method, path, fuseaction, variant, service and
    files (the file parts' names)."""
    if 'file' in rule:
        pattern = rule['file'].lower()
        if not any(fnmatch.fnmatchcase(name.lower(), pattern) for name in request['files']):
            return False
    if 'path' in rule and not fnmatch.fnmatchcase(request['path'], rule['path']):
        return False
    if 'fuseaction' in rule and rule['fuseaction'].lower() != (request['fuseaction'] or '').lower():
        return False
    if 'method' in rule and rule['method'].upper() != request['method']:
        return False
    for key in ('variant', 'service'):
        if key in rule and rule[key] != request[key]:
            return False
    return True


def apply_rule(rule, reply):
    """Changes `reply` (a replies.Reply) as the rule says."""
    if not any(key in rule for key in REPLY_KEYS):
        return
    http = rule.get('http', reply.http)
    if 'status' in rule or 'message' in rule or http != reply.http:
        failing = http != 200
        status = rule.get('status', 'ERROR' if failing else reply.status)
        if 'message' in rule:
            message = rule['message']
        elif failing and 'status' not in rule:
            message = reason(http)
        else:
            message = reply.message
        reply.status, reply.message, reply.document = status, message, None
    reply.http = http
    reply.kind = rule.get('reply', reply.kind)
    reply.shape = rule.get('shape', reply.shape)
    reply.content_type = rule.get('content_type', reply.content_type)


class Rules:
    def __init__(self, path=None, log=None):
        self._log = log or (lambda text: None)
        self._file = WatchedJsonFile(path, parse_rules, RulesError, 'rules',
                                     self._log) if path else None
        self._lock = threading.Lock()
        self._rules = []
        self._used = []
        if path:
            self._load(strict=True)

    def _load(self, strict=False):
        rules = self._file.load(strict)
        if rules is None:
            return
        self._rules, self._used = rules, [0] * len(rules)
        self._log('%d rule(s) loaded from %s' % (len(rules), self._file.path))

    def choose(self, request):
        """The index and the rule that decide this request, or (None, None).
        Choosing a rule uses up one of its "times"."""
        with self._lock:
            if self._file:
                self._load()
            for index, rule in enumerate(self._rules):
                if 'times' in rule and self._used[index] >= rule['times']:
                    continue
                if rule_matches(rule, request):
                    self._used[index] += 1
                    return index, rule
        return None, None
