"""Private folders for the Python suites: one made per test (or per run), and
removed afterwards even when the test left folders in it without their
rights (a stub stopped half-way, a case that takes them on purpose).

    class MyTest(sandbox.SandboxTest):        # self.root, fresh per test
        sandbox_prefix = "my-suite-"

    self.work = sandbox.folder(self, "my-suite-")   # the same, in any TestCase
    root = sandbox.new_folder("my-run-", short=True); ...; sandbox.remove(root)

`short` puts the folder straight under /tmp, so that deep names made in it
still fit the stub's buffers whatever TMPDIR says.
"""

import os
import shutil
import stat
import tempfile
import unittest


def make_writable(root):
    """Gives the owner every right on each folder under `root` (links left as
    they are), so that the whole tree can be removed."""
    for folder, dirs, _ in os.walk(root):
        for d in dirs:
            path = os.path.join(folder, d)
            if not os.path.islink(path):
                os.chmod(path, stat.S_IRWXU)


def new_folder(prefix, short=False):
    """A fresh private folder (mode 0700); the caller removes it."""
    return tempfile.mkdtemp(prefix=prefix, dir="/tmp" if short else None)


def remove(root):
    """Removes `root` and everything in it; a folder already gone is fine."""
    if os.path.isdir(root) and not os.path.islink(root):
        os.chmod(root, stat.S_IRWXU)
        make_writable(root)
    shutil.rmtree(root, ignore_errors=True)


def folder(test, prefix, short=False):
    """A fresh private folder that is removed when `test` ends, passed or not."""
    root = new_folder(prefix, short)
    test.addCleanup(remove, root)
    return root


def subfolders(root, *names):
    """Makes root/name for each name; returns their paths in order."""
    paths = [os.path.join(root, name) for name in names]
    for path in paths:
        os.makedirs(path)
    return paths


class SandboxTest(unittest.TestCase):
    """A test case with a fresh private folder, self.root, per test."""

    sandbox_prefix = "sfx-"
    sandbox_short = False

    def setUp(self):
        super().setUp()
        self.root = folder(self, self.sandbox_prefix, self.sandbox_short)
