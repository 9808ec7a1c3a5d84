"""Helpers for end-to-end tests that build and run self-extracting packages.

Import it from a test file with::

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import sfxpkg

The programs are found through arguments or the environment: SFX_MKSFX names
the packaging tool, SFX_STUB the stub (by default the test build of the stub,
sfxstub-test, beside mksfx: the one that honours the test settings).

    make_tree(dir, {"setup.sh": ("#!/bin/sh\\n", 0o755), "docs": {"a.txt": "x"}})
    make_package(out, [dir + "/setup.sh"], command="setup.sh", wait=True)
    make_package(out, zip="archive.zip")          # or zip_as_is="archive.zip"
    result = run_stub(out, args=["/AUTO"], timeout=60)
    result.code, result.stdout, result.stderr
    package_info(out)["command"]                  # b"setup.sh"
    assemble_package(out, archive_bytes, command="setup.sh")   # no mksfx checks
"""

import ast
import os
import re
import struct
import subprocess
import zlib
from collections import namedtuple

Result = namedtuple("Result", "code stdout stderr")

# The SfxRecord's signature and size; built here so that this file does not
# itself contain the eight bytes.
SIGNATURE = bytes([ord("K"), ord("D"), ord("R"), 1, ord("s"), ord("f"), ord("x"), 2])
RECORD_SIZE = 52


MESSAGES_TXT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res",
                            "messages.txt")


def messages(path=MESSAGES_TXT):
    """The stub's message texts by name ("MSG_READ_ERROR": "Error reading %s.
    ..."), read from res/messages.txt, where they are written once."""
    texts = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if not line[:1].isdigit():
                continue
            _, name, quoted = line.rstrip("\n").split(None, 2)
            raw = quoted[1:-1]
            texts[name] = re.sub(r"\\(n|\\)", lambda m: "\n" if m.group(1) == "n" else "\\", raw)
    return texts


def find_mksfx(path=None):
    """The packaging tool: `path`, else $SFX_MKSFX."""
    path = path or os.environ.get("SFX_MKSFX")
    if not path or not os.path.isfile(path):
        raise FileNotFoundError("mksfx not found; set SFX_MKSFX (got %r)" % path)
    return path


def find_stub(path=None, mksfx=None):
    """The stub: `path`, else $SFX_STUB, else the sfxstub-test beside mksfx."""
    path = path or os.environ.get("SFX_STUB")
    if not path:
        path = os.path.join(os.path.dirname(find_mksfx(mksfx)), "sfxstub-test")
    if not os.path.isfile(path):
        raise FileNotFoundError("stub not found; set SFX_STUB (got %r)" % path)
    return path


def make_fake_stub(path, before=1024, after=512):
    """Writes a stand-in stub: filler bytes around one SfxRecord whose reserved
    fields hold 0xFFFF and 0x0002.  Returns the record's offset."""
    record = bytearray(RECORD_SIZE)
    record[0:8] = SIGNATURE
    record[42:46] = b"\xff\xff\x02\x00"
    filler = bytes((i * 7 + 3) % 251 for i in range(before + after))
    with open(path, "wb") as f:
        f.write(filler[:before] + bytes(record) + filler[before:])
    return before


def make_tree(root, layout):
    """Creates files and folders under `root` from a dict: a str or bytes value
    is a file's content, a (content, mode) tuple sets its mode too, a dict is a
    folder, None an empty folder.  Returns `root`."""
    os.makedirs(root, exist_ok=True)
    for name, value in layout.items():
        path = os.path.join(root, name)
        if value is None:
            os.makedirs(path, exist_ok=True)
        elif isinstance(value, dict):
            make_tree(path, value)
        else:
            content, mode = value if isinstance(value, tuple) else (value, None)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
            if mode is not None:
                os.chmod(path, mode)
    return root


def mksfx_arguments(out, paths=None, zip=None, zip_as_is=None, stub=None, **options):
    """The command line for mksfx: options become --name (underscores as
    dashes); True adds a bare flag, False and None leave it out."""
    args = ["-o", out]
    if stub:
        args += ["--stub", stub]
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        if value is True:
            args.append(flag)
        elif value is not None and value is not False:
            args += [flag, str(value)]
    if zip:
        args += ["--zip", zip]
    if zip_as_is:
        args += ["--zip-as-is", zip_as_is]
    return args + ["--"] + list(paths or [])


def run_mksfx(args, mksfx=None, timeout=300):
    """Runs mksfx with the given arguments; returns a Result (bytes output)."""
    proc = subprocess.run([find_mksfx(mksfx)] + list(args), capture_output=True, timeout=timeout)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def make_package(out, paths=None, zip=None, zip_as_is=None, stub=None, mksfx=None, check=True,
                 timeout=300, **options):
    """Builds a package from paths, or from an archive with zip= / zip_as_is=.
    The stub defaults to find_stub().  With check (the default) a failure
    raises RuntimeError carrying mksfx's message.  Returns a Result."""
    stub = stub or find_stub(None, mksfx)
    result = run_mksfx(mksfx_arguments(out, paths, zip, zip_as_is, stub, **options), mksfx, timeout)
    if check and result.code != 0:
        raise RuntimeError("mksfx failed (%d): %s" % (result.code, result.stderr.decode(errors="replace")))
    return result


def run_stub(package, ui="batch", args=(), env=None, timeout=60, cwd=None):
    """Runs a package with SFX_UI=ui (None leaves the choice to the stub) and
    extra environment `env`; returns a Result with the exit code and the bytes
    of standard output and error.  A run past `timeout` seconds raises
    subprocess.TimeoutExpired."""
    run_env = dict(os.environ)
    if ui is not None:
        run_env["SFX_UI"] = ui
    run_env.update(env or {})
    proc = subprocess.run([os.path.abspath(package)] + list(args), capture_output=True,
                          env=run_env, timeout=timeout, cwd=cwd)
    return Result(proc.returncode, proc.stdout, proc.stderr)


def package_info(package, mksfx=None):
    """mksfx --info as a dict: numbers as int, texts as bytes, the rest as the
    text after the field name; "entries" is the count of the listing that
    follows it, whose lines are under "listing"."""
    result = run_mksfx(["--info", package], mksfx)
    if result.code != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    info = {}
    lines = result.stdout.decode("ascii", "replace").splitlines()
    for at, line in enumerate(lines):
        key, _, value = line.partition(": ")
        if key == "entries":
            info["entries"] = int(value)
            info["listing"] = lines[at + 1:]
            break
        info[key + "_text"] = value
        if value.startswith('"'):
            info[key] = ast.literal_eval("b" + value)
        else:
            head = value.split(" ")[0]
            try:
                info[key] = int(head, 0)
            except ValueError:
                info[key] = value
    return info


def pe_signing_fields(data):
    """Where a Windows image keeps the two header fields that signing
    rewrites, (checksum offset, security directory offset), or None for a
    file that is no Windows image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    optional = pe + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    return optional + 64, optional + (112 if wide else 96) + 4 * 8


def stub_crc(head):
    """The CRC-32 the stub checks over its first stub_length bytes `head`
    (the record's stub_crc already zero): a Windows image's checksum and
    security directory entry count as zero bytes."""
    counted = bytearray(head)
    fields = pe_signing_fields(counted)
    if fields is not None:
        counted[fields[0]:fields[0] + 4] = bytes(4)
        counted[fields[1]:fields[1] + 8] = bytes(8)
    return zlib.crc32(bytes(counted))


def assemble_package(out, archive, stub=None, command="", description="", about=""):
    """Builds a package around `archive` (bytes) as it stands, without mksfx
    and so without its checks: for hostile archives that mksfx refuses but
    that an attacker's own tool would write.  The archive's offsets are not
    shifted (the stub walks it from its start); the end record found last is
    the one checked."""
    with open(find_stub(stub), "rb") as f:
        image = bytearray(f.read())
    at = image.find(SIGNATURE)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    texts = b"\0".join(t.encode() for t in (about, command, "hostile", description)) + b"\0"
    config = deflate.compress(texts) + deflate.flush()
    stub_length = len(image) + len(config)
    eocd = archive.rfind(b"PK\x05\x06")
    struct.pack_into("<IIIII", image, at + 8, 0, stub_length, len(image),
                     stub_length + eocd if eocd >= 0 else 0, 0)
    struct.pack_into("<I", image, at + 8, stub_crc(bytes(image) + config))
    with open(out, "wb") as f:
        f.write(bytes(image) + config + archive)
    os.chmod(out, 0o755)
