#!/usr/bin/python3
"""Copies an application bundle and points its service addresses at the
stand-in services on 127.0.0.1:<port>.

Usage:
  /usr/bin/python3 service/make_bundle.py SOURCE_BUNDLE DEST_BUNDLE --port N [--force]

Only Resources/Deployment.plist changes; every other key in it (access value,
test account) is kept. The main, FQ5 and transit services get their own path
prefix before "/index.php" (/nox, /fq5, /transit) so that the stand-in can tell
which service a request was sent to.
"""

import argparse
import os
import plistlib
import shutil
import sys

DEPLOYMENT = os.path.join('Resources', 'Deployment.plist')


def service_addresses(port, host='127.0.0.1'):
    base = 'http://%s:%d' % (host, port)
    return {
        'MainServiceURL': base + '/nox/index.php',
        'FQ5ServiceURL': base + '/fq5/index.php',
        'TransitServiceURL': base + '/transit/index.php',
        'FQ5UploadBaseURL': base,
        'OrderServiceAPIURL': base,
    }


def make_bundle(source, dest, port, force=False):
    if not os.path.isfile(os.path.join(source, DEPLOYMENT)):
        raise ValueError('%s has no %s: is it a bundle folder?' % (source, DEPLOYMENT))
    if os.path.lexists(dest):
        if not force:
            raise ValueError('%s exists already; pass --force to replace it' % dest)
        if os.path.isdir(dest) and not os.path.islink(dest):
            shutil.rmtree(dest)
        else:
            os.remove(dest)
    shutil.copytree(source, dest, symlinks=True)
    path = os.path.join(dest, DEPLOYMENT)
    with open(path, 'rb') as handle:
        deployment = plistlib.load(handle)
    deployment.update(service_addresses(port))
    os.remove(path)   # a copied symlink must not lead the write into the source
    with open(path, 'wb') as handle:
        plistlib.dump(deployment, handle, fmt=plistlib.FMT_XML)
    return deployment


def main(argv=None):
    parser = argparse.ArgumentParser(
        description='Copy a bundle with its service addresses pointed at the stand-in.')
    parser.add_argument('source', help='bundle folder to copy (holds Resources/Deployment.plist)')
    parser.add_argument('dest', help='where the copy goes')
    parser.add_argument('--port', type=int, required=True, help="the stand-in's port")
    parser.add_argument('--force', action='store_true', help='replace an existing DEST')
    args = parser.parse_args(argv)
    if not 0 < args.port < 65536:
        parser.error('--port must be between 1 and 65535')
    try:
        deployment = make_bundle(args.source, args.dest, args.port, args.force)
    except (ValueError, OSError, plistlib.InvalidFileException) as err:
        sys.stderr.write('make_bundle: %s\n' % err)
        return 2
    for key, value in sorted(service_addresses(args.port).items()):
        print('%s = %s' % (key, value))
    return 0 if deployment else 1


if __name__ == '__main__':
    sys.exit(main())
