"""A JSON file the stand-in reads again whenever it changes on disk.

The orders and the rules are edited by hand while the stand-in runs: a version
that cannot be read or parsed is reported once and the previous one stays in
force, so a half-saved file never empties the order book or the rules.
"""

import json
import os


class WatchedJsonFile:
    def __init__(self, path, parse, error, what, log):
        """`parse` turns the decoded JSON into the value (never None) or raises
        `error`; `what` names the contents in log lines ("orders", "rules")."""
        self.path = path
        self._parse = parse
        self._error = error
        self._what = what
        self._log = log
        self._stamp = None
        self._refused_stamp = None    # a broken version is reported once

    def load(self, strict=False):
        """The parsed new version, or None while the file is unchanged or broken.
        With `strict` a broken file raises `error` instead."""
        stamp = None
        try:
            stat = os.stat(self.path)
            stamp = (stat.st_mtime_ns, stat.st_size)
            if stamp in (self._stamp, self._refused_stamp):
                return None
            with open(self.path, encoding='utf-8') as handle:
                value = self._parse(json.load(handle))
        except (OSError, ValueError, self._error) as err:
            if strict:
                raise self._error('%s: %s' % (self.path, err)) from err
            self._refused_stamp = stamp
            self._log('%s file %s not reloaded, keeping the previous %s: %s'
                      % (self._what, self.path, self._what, err))
            return None
        self._stamp = stamp
        return value
