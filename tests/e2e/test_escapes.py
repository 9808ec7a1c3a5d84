"""The escape table: names and texts of a package holding each class of what
a terminal acts on, printed by --list, --check, batch messages and the
terminal front end, captured from a real terminal: the bytes the package
wrote to a pseudo-terminal (script), and the screen of a tmux pane with its
escapes kept.  Nothing the package holds reaches the terminal as a control."""

import os
import shutil
import subprocess
import sys
import unittest

import test_terminal
from e2e_support import PackageTest, REPORTING_SETUP, own_tests, sfxpkg
from test_dialog_faults import BIG, SLOW_DISK

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hostile"))
import zipcraft  # noqa: E402

# (class, bytes in the package, what the user sees)
ESCAPES = [
    ("clipboard write (OSC 52)", b"c\x1b]52;c;aGFja2Vk\x07", "c\\x1b]52;c;aGFja2Vk\\x07"),
    ("clear screen and home", b"s\x1b[2J\x1b[H", "s\\x1b[2J\\x1b[H"),
    ("carriage return overwrite", b"evil\rgood", "evil\\x0dgood"),
    ("C1 control sequence", "k\u009b2J".encode(), "k\\u009b2J"),
    ("right-to-left override", "invoice\u202etxt.exe".encode(), "invoice\\u202etxt.exe"),
    ("DEL", b"d\x7f", "d\\x7f"),
    ("invalid UTF-8", b"bad\xff", "bad\\xff"),
    ("accents and CJK kept", "caf\u00e9 \u65e5\u672c".encode(), "caf\u00e9 \u65e5\u672c"),
]
# Breaks that a description keeps but a name never does: in a message they
# would split its line.
NAME_ESCAPES = ESCAPES + [
    ("line break", b"two\nlines", "two\\x0alines"),
    ("tab", b"t\tab", "t\\x09ab"),
]
# Bytes that start or are a terminal's command, in any encoding it reads.
CONTROLS = [b"\x1b", b"\x07", b"\x7f", b"\x9b", "\u009b".encode(), "\u202e".encode()]


def captured(argv, env, cwd):
    """What `argv` wrote to a pseudo-terminal, byte for byte, and its status."""
    typescript = os.path.join(cwd, "typescript")
    command = " ".join("'%s'" % a for a in argv)
    proc = subprocess.run(["script", "-q", "-e", "-c", command, typescript], env=env, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    with open(typescript, "rb") as f:
        data = f.read()
    # script's own first and last lines say when it started and ended.
    lines = data.split(b"\n")
    body = b"\n".join(l for l in lines if not l.startswith(b"Script "))
    return body, proc.returncode


class EscapeTableTest(PackageTest):
    def build_hostile_names(self, crc=None):
        """A package whose entries are named by the table, as bytes; with
        `crc`, each of them claims that CRC-32, so that --check quotes it."""
        setup = zipcraft.Entry(b"setup.sh", REPORTING_SETUP.encode(), method=0,
                               made_by=zipcraft.MADE_BY_UNIX, external=0o100755 << 16)
        entries = [setup] + [zipcraft.Entry(name, b"data of one entry\n", method=0, crc=crc)
                             for _, name, _ in NAME_ESCAPES]
        sfxpkg.assemble_package(self.package, zipcraft.build(entries), command="setup.sh",
                                description="escapes")

    def assert_no_controls(self, output):
        for control in CONTROLS:
            self.assertNotIn(control, output)
        # The terminal's own line ends are the only carriage returns.
        self.assertNotIn(b"\r", output.replace(b"\r\n", b""))

    def assert_each_name_escaped(self, args, status, line):
        """Runs the package with `args` on a pseudo-terminal: it ends with
        `status`, writes no control, and shows each name escaped in `line`."""
        env = dict(os.environ, SFX_UI="batch", **self.env())
        env.pop("DISPLAY", None)
        output, code = captured([self.package] + args, env, self.root)
        self.assertEqual(code, status, output)
        self.assert_no_controls(output)
        text = output.decode("utf-8")
        for what, _, shown in NAME_ESCAPES:
            self.assertIn(line % shown, text, what)

    def test_list_shows_each_name_escaped(self):
        self.build_hostile_names()
        # (A name the Windows stub refuses is followed by a note saying so.)
        self.assert_each_name_escaped(["--list"], 0, "  %s")

    def test_messages_quoting_names_are_escaped(self):
        # Every entry claims a wrong CRC-32: --check quotes each name.
        self.build_hostile_names(crc=0x12345678)
        self.assert_each_name_escaped(["--check"], 65, "ZIP damaged: file %s: Bad CRC")


@unittest.skipUnless(shutil.which("tmux"), "tmux needed")
class TerminalEscapeTest(test_terminal.TerminalTest):
    def screen_with_escapes(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "t").stdout

    def test_the_description_and_the_progress_line_are_escaped(self):
        description = b"\n".join(name for _, name, _ in ESCAPES)
        name = "big\u202e\x1b[2J.bin"
        self.build({"setup.sh": (REPORTING_SETUP, 0o755), name: BIG}, command="setup.sh",
                   description=description.decode("utf-8", "surrogateescape"))
        self.start(**SLOW_DISK)
        # tmux takes a clipboard write into a buffer of its own: none may appear.
        self.tmux("set", "-g", "set-clipboard", "on")
        screen = self.wait_screen(test_terminal.MAIN_CHOICES)
        for what, _, shown in ESCAPES:
            # A line that is not UTF-8 is read in the ANSI code page, as the
            # window draws it: its byte is a character of its own there.
            shown = "bad\u00ff" if shown == "bad\\xff" else shown
            self.assertIn("  " + shown + "\n", screen, what)
        # No clear-screen, no overwrite: the line typed at the shell is still
        # there, above the dialog's title.
        self.assertIn("hello.sfx ; echo EXIT=$?\n== Corvane Self-Extractor", screen)
        kept = self.screen_with_escapes()
        self.assertNotIn("52;c;aGFja2Vk\x07", kept)
        self.keys("s")
        screen = self.wait_screen("Unzipping big")
        self.assertIn("Unzipping big\\u202e\\x1b[2J.bin", screen)
        self.exit_status()
        self.assertEqual(self.tmux("list-buffers").stdout, "")


def load_tests(loader, tests, pattern):
    return own_tests(loader, EscapeTableTest, TerminalEscapeTest)


if __name__ == "__main__":
    unittest.main()
