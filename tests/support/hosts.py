"""The hosts a package runs on, for the end-to-end tables that hold on both:
the Linux stub run directly, and the Windows stub run under Wine in a private
prefix.  A host knows how to start a program, how the stub spells a path,
where the stub makes its temporary folder and what a program is called.

    host = hosts.current()          # from $SFX_HOST: posix or win32
    env = host.private_env(root)    # a temporary folder of the test's own
    result = host.run([package, "/AUTO"], env=env, cwd=root, timeout=120)
    host.path(package)              # the host's name of a file
    host.message_path(package)      # the name the stub's messages give it
    host.stub_temp_folder(root)     # the temporary folder as they name it
    host.temp_entries(root)         # what is left in the temporary folder
    host.open()                     # before the first run
    host.close()                    # after the last run

Environment: SFX_HOST; for win32 also SFX_WINE_RUN (scripts/wine-run.sh) and
SFX_WINE_PREFIX (a prefix of the suite's own: it is ended after the suite).
"""

import glob
import os
import subprocess

from sfxpkg import Result


class PosixHost:
    """The Linux stub: run as it is, its temporary folder under $TMPDIR."""

    name = "posix"
    sep = "/"
    program_suffix = ""
    package_suffix = ".sfx"

    def private_env(self, root):
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp, exist_ok=True)
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        return {"TMPDIR": tmp, "HOME": home}

    def temp_folder(self, root):
        return os.path.join(root, "tmp")

    def temp_entries(self, root):
        return sorted(os.listdir(self.temp_folder(root)))

    def stub_temp_folder(self, root):
        """The temporary folder as the stub's messages name it."""
        return self.temp_folder(root)

    def path(self, path):
        return os.path.abspath(path)

    def message_path(self, path):
        return os.path.abspath(path)

    def local_path(self, path):
        return path

    def command(self, argv):
        return [os.path.abspath(argv[0])] + list(argv[1:])

    def run(self, argv, env=None, cwd=None, timeout=120):
        run_env = dict(os.environ)
        run_env.pop("DISPLAY", None)
        run_env.update(env or {})
        proc = subprocess.run(self.command(argv), capture_output=True, env=run_env, cwd=cwd,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def open(self):
        pass

    def close(self):
        pass


class WineHost(PosixHost):
    """The Windows stub under Wine.  Wine takes the temporary folder from the
    prefix's registry, not from the environment, so every run of a suite
    shares the prefix's own Temp folder: the suite has the prefix to itself
    and runs one package at a time."""

    name = "win32"
    # The stub builds its paths with '/', which Windows takes as '\\'; its
    # messages name files so.
    sep = "/"
    program_suffix = ".exe"
    package_suffix = ".exe"

    def __init__(self):
        self.wine_run = os.environ["SFX_WINE_RUN"]
        self.prefix = os.environ["SFX_WINE_PREFIX"]

    def private_env(self, root):
        return {}

    def temp_folder(self, root):
        folders = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "Temp"))
        folders = [f for f in folders if not f.split(os.sep)[-2].lower() == "public"]
        if len(folders) != 1:
            raise RuntimeError("no one temporary folder in the prefix: %r" % folders)
        return folders[0]

    def stub_temp_folder(self, root):
        user = self.temp_folder(root).split(os.sep)[-2]
        return "C:/users/%s/Temp" % user

    def path(self, path):
        """The Windows name of a Linux path: drive Z: is the Linux root."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def message_path(self, path):
        """A Linux path as the stub's messages name it."""
        return "Z:" + os.path.abspath(path)

    def local_path(self, path):
        """The Linux name of a Wine path on drive C: or Z:."""
        drive, rest = path[0].upper(), path[2:].replace("\\", "/")
        return rest if drive == "Z" else os.path.join(self.prefix, "drive_c") + rest

    def command(self, argv):
        return [self.wine_run, self.prefix, os.path.abspath(argv[0])] + list(argv[1:])

    def run(self, argv, env=None, cwd=None, timeout=120):
        """Standard output and error are text files on Windows: their line
        ends are taken back to '\\n' here."""
        try:
            result = PosixHost.run(self, argv, env, cwd, timeout)
            return Result(result.code, result.stdout.replace(b"\r\n", b"\n"),
                          result.stderr.replace(b"\r\n", b"\n"))
        except subprocess.TimeoutExpired:
            # Whatever hangs in the prefix goes with it, so that the next
            # case starts from a clean one.
            self.close()
            self.open()
            raise

    def open(self):
        """Keeps the prefix's Wine server running between runs: started anew
        for each, Wine would spend seconds on every case.  Its services are
        started here too, with no pipes of ours: started by a run, they would
        hold that run's output open for as long as the server lives."""
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL}
        subprocess.run(["wineserver", "-p"], env=self.server_env(), timeout=60, **quiet)
        subprocess.run([self.wine_run, self.prefix, "cmd", "/c", "exit"], env=self.server_env(),
                       timeout=120, **quiet)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.server_env(), timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def server_env(self):
        return dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")


def current():
    return WineHost() if os.environ.get("SFX_HOST") == "win32" else PosixHost()
