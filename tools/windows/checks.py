#!/usr/bin/env python3
"""The Windows leg's checks (tools/windows/test.sh builds what they run, then starts them).

Each program runs under wine on a private Xvfb display, most of them started by
console_reader.exe, which writes a report of the run: the windows it saw, any message box,
the console's text and the exit status. A run is an object holding its own report and
process, and every check is given what it looks at.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

TITLE = "Quenlow_v2019.01"
# 0.800104558 is an angle where a C library's cosf would give another picture.
ANGLES = ["0", "0.800104558", "2.5", "-1.25", "4"]


class Leg:
    """The leg's progress lines, check results and timings."""

    def __init__(self, name, elapsed, log):
        self.name = name
        self.start = time.monotonic() - elapsed
        self.log = log
        self.results = []
        self.failed = 0
        self.timings = []

    def seconds(self):
        return int(time.monotonic() - self.start)

    def say(self, text):
        print(f"{self.name} [{self.seconds():4d} s]: {text}", file=sys.stderr, flush=True)

    def check(self, name, ok, detail=""):
        """One result: PASS or FAIL NAME; `detail`, what the check saw, goes to the log and,
        when it failed, its last lines to the console too."""
        line = ("PASS " if ok else "FAIL ") + name
        self.results.append(line)
        self.failed += 0 if ok else 1
        self.say(line)
        with open(self.log, "a") as f:
            f.write(f"--- {name}\n{detail}\n")
        if not ok and detail:
            for text in detail.splitlines()[-5:]:
                print(f"    | {text}", file=sys.stderr)
        return ok

    def timed(self, name, seconds):
        self.timings.append(f"  {name:<40} {int(seconds):5d} s")


def run(argv, env, cwd=None, stdout=subprocess.PIPE, stderr=subprocess.STDOUT):
    """A command to its end; its output as text, carriage returns dropped."""
    done = subprocess.run(argv, env=env, cwd=cwd, stdout=stdout, stderr=stderr, text=True, errors="replace")
    done.stdout = (done.stdout or "").replace("\r", "")
    return done


def wait_until(seconds, ready, step=0.1):
    """Asks `ready` every `step` seconds until it says yes; False on a time-out."""
    for _ in range(int(seconds / step)):
        if ready():
            return True
        time.sleep(step)
    return False


def read(path):
    try:
        return Path(path).read_text(errors="replace")
    except OSError:
        return ""


class Answer:
    """What image_check answered (its status) and said (its line)."""

    def __init__(self, done):
        self.ok = done.returncode == 0
        self.said = done.stdout.strip() or f"status {done.returncode}"

    def differing(self):
        """The count of differing pixels it said, or "error" when it said none."""
        found = re.match(r"(\d+) pixels differ", self.said)
        return found.group(1) if found else "error"


class Pictures:
    """The native image_check."""

    def __init__(self, tool, env):
        self.tool = tool
        self.env = env

    def ask(self, *args):
        return Answer(run([self.tool, *map(str, args)], self.env))

    def same(self, a, b, first, colour=False):
        return self.ask("same", *(["--colour"] if colour else []), a, b, first)

    def differs(self, a, b, first, to):
        return self.ask("differs", a, b, first, to)

    def nonblack(self, image, first):
        return self.ask("nonblack", image, first)


class Display:
    """A private Xvfb server and the X tools that act on its windows."""

    def __init__(self, work, env):
        self.work = work
        self.env = env
        self.process = None

    def start(self):
        number = self.work / "display"
        with open(number, "w") as out, open(self.work / "logs/xvfb.log", "w") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                stdout=log, stderr=log, pass_fds=(out.fileno(),))
        if not wait_until(10, lambda: read(number).strip() or self.process.poll() is not None):
            raise SystemExit("Xvfb gave no display number")
        if not read(number).strip():
            raise SystemExit(f"Xvfb did not start: {read(self.work / 'logs/xvfb.log')}")
        self.env["DISPLAY"] = ":" + read(number).split()[0]

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()

    def xdotool(self, *args):
        return run(["timeout", "5", "xdotool", *args], self.env, stderr=subprocess.DEVNULL)

    def window(self, title):
        """The X window id of a visible window with exactly this title, or ''."""
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$").stdout.split()
        return found[0] if found else ""

    def wait_for_window(self, title, seconds):
        """window(), asked again until it answers. The program lists its window before wine
        has mapped it, and on a busy machine the gap can last seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.window(title)
            if found:
                return found
            time.sleep(0.5)
        return ""

    def press_until_ended(self, window, key, report):
        """Presses KEY in the window until the report says the run ended (20 tries, 1 s apart)."""
        for _ in range(20):
            self.xdotool("windowfocus", "--sync", window)
            self.xdotool("key", key)
            if wait_until(1, report.ended):
                return True
        return False


class Wine:
    """The leg's own wine prefix, in its scratch directory."""

    def __init__(self, work, env):
        self.prefix = work / "wine"
        env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", SDL_AUDIODRIVER="dummy",
                   # No Mono/Gecko install prompts, no menu entries written into $HOME.
                   WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        self.env = env

    def run(self, program, *args, cwd, seconds=120, env=None, stderr=subprocess.STDOUT):
        return run(["timeout", str(seconds), "wine", str(program), *args], env or self.env, cwd=cwd, stderr=stderr)

    def path(self, path):
        """The Windows form of a path, as wine gives it to its programs."""
        return run(["winepath", "-w", str(path)], self.env, stderr=subprocess.DEVNULL).stdout.strip()

    def end(self):
        """Ends what is left of the processes of this prefix (ours only)."""
        if self.prefix.is_dir():
            run(["wineserver", "-k"], self.env)
            run(["timeout", "20", "wineserver", "-w"], self.env)


class Report:
    """What console_reader.exe wrote of a run: the windows it saw, any message box, the
    console's text after its marker, and the exit status."""

    def __init__(self, path):
        self.path = Path(path)

    def lines(self):
        return read(self.path).splitlines()

    def has(self, line):
        return line in self.lines()

    def console(self):
        lines = self.lines()
        return lines[lines.index("--- console") + 1:] if "--- console" in lines else []

    def console_line(self, line):
        return line in self.console()

    def console_has(self, text):
        """The console shows TEXT, across the rows it wrapped into."""
        return text in "".join(self.console())

    def ended(self):
        return any(re.fullmatch(r"exit [0-9]+|timeout", line) for line in self.lines())

    def shows(self, status, *texts):
        """The run ended with STATUS, showed no box, and its console has every TEXT."""
        return (self.has(f"exit {status}") and not any(line.startswith("box-caption") for line in self.lines())
                and all(self.console_has(text) for text in texts))

    def show(self):
        for line in self.lines():
            print(f"    | {line}", file=sys.stderr)


class ReportedRun:
    """A program started under console_reader.exe, working in `directory`, which also holds
    its report (a Windows program is given paths relative to where it runs)."""

    def __init__(self, leg, wine, reader, directory, report, program, *args):
        self.report = Report(report)
        self.process = None
        self.status = None
        log = Path(f"{report}.log")
        for attempt in (1, 2, 3):
            with open(log, "w") as out:
                self.process = subprocess.Popen(
                    ["timeout", "150", "wine", str(reader), self.report.path.name, "120", str(program), *args],
                    cwd=directory, env=wine.env, stdout=out, stderr=subprocess.STDOUT)
            # Wine now and then fails a process start outright (error 1359, an internal
            # error) on a busy machine; that says nothing about the program, so start it again.
            wait_until(10, lambda: "cannot start" in read(log) or self.report.path.exists()
                       or Path(f"{report}.tmp").exists())
            if "cannot start" not in read(log):
                return
            self.process.wait()
            leg.say(f"wine could not start {program} (try {attempt}): {read(log).strip()}")

    def running(self):
        return self.process.poll() is None

    def waiting(self):
        """Still running, its end not yet reported."""
        return self.running() and not self.report.ended()

    def stop(self):
        if self.running():
            self.process.terminate()
            self.process.wait()

    def finish(self):
        """Waits (bounded) for the run to end: its status, 124 when it did not."""
        self.status = 124
        if wait_until(30, lambda: not self.running()):
            self.status = self.process.returncode
        else:
            self.stop()
        return self.status

    def ended_with(self, pressed, status):
        """The key or button `pressed` ended the run, with `status` in its report too."""
        return pressed and self.status == status and self.report.has(f"exit {status}")


def frames_shown(shown, lit):
    """image_check's answers on a window's capture: the expected picture, and lit."""
    return bool(shown and lit and shown.ok and lit.ok)


class WindowsLeg:
    def __init__(self, options):
        self.work = Path(options.work)
        self.bin = self.work / "bin"
        self.wbuild = Path(options.windows_build)
        self.render = options.dots_render
        self.xtool = options.xtool
        self.env = dict(os.environ)
        self.leg = Leg("windows", options.elapsed, self.work / "logs/checks.log")
        for timing in options.timing:
            name, seconds = timing.rsplit("=", 1)
            self.leg.timed(name, int(seconds))
        self.wine = Wine(self.work, self.env)
        self.display = Display(self.work, self.env)
        self.pictures = Pictures(options.image_check, self.env)
        self.sheet = self.work / "sheet"
        self.nosheet = self.work / "nosheet"
        self.messages = self.work / "messages"
        self.paths = ""  # the form set dots_render.exe takes under wine
        self.jobs = options.jobs
        self.summary = []
        self.current = None  # the run in progress, ended if the leg stops

    def check(self, name, ok, detail=""):
        return self.leg.check(name, bool(ok), detail)

    def section(self, name, steps):
        started = time.monotonic()
        steps()
        self.leg.timed(name, time.monotonic() - started)

    def start(self, directory, report, program, *args):
        self.current = ReportedRun(self.leg, self.wine, self.bin / "console_reader.exe", directory, report, program,
                                   *args)
        return self.current

    def finish(self, started):
        started.finish()
        self.current = None

    # --- the executables ------------------------------------------------------------------

    def executables(self):
        self.bin.mkdir()
        shipped = ["dots_fixed.exe", "dots_float.exe", "tools/dots_render.exe", "bench/dots_bench.exe",
                   "tools/windows/console_reader.exe", "tools/windows/resource_reader.exe"]
        missing = [e for e in shipped if not (self.wbuild / e).is_file()]
        if missing:
            raise SystemExit(f"the windows build made no {', '.join(missing)}")
        for e in shipped:
            shutil.copy(self.wbuild / e, self.bin)

        def described(name):
            return run(["x86_64-w64-mingw32-objdump", "-p", str(self.bin / name)], self.env).stdout

        def only_system_dlls(pe):
            # Everything but the operating system is linked in: no run-time or library DLLs.
            linked = [line for line in pe.splitlines() if "dll name:" in line.lower()]
            bad = [line for line in linked if re.search(r"libstdc|libgcc|winpthread|sdl|png|zlib|freeimage", line, re.I)]
            return not bad, "\n".join(linked)

        for p in ("dots_fixed", "dots_float"):
            pe = described(f"{p}.exe")
            self.check(f"{p}.exe: GUI subsystem", re.search(r"Subsystem.*\(Windows GUI\)", pe))
            # WinMain comes from SDL2main, which calls the program's main as SDL_main.
            symbols = run(["x86_64-w64-mingw32-nm", str(self.bin / f"{p}.exe")], self.env).stdout
            self.check(f"{p}.exe: entered through SDL2main (WinMain, SDL_main)",
                       re.search(r" T WinMain$", symbols, re.M) and re.search(r" T SDL_main$", symbols, re.M))
            self.check(f"{p}.exe: statically linked (system DLLs only)", *only_system_dlls(pe))
        # A command-line tool: it reports on the standard streams it is started with.
        pe = described("dots_render.exe")
        self.check("dots_render.exe: console subsystem", re.search(r"Subsystem.*\(Windows CUI\)", pe))
        self.check("dots_render.exe: statically linked (system DLLs only)", *only_system_dlls(pe))

    def prefix(self):
        self.display.start()
        booted = run(["timeout", "180", "wineboot", "-i"], self.env)
        (self.work / "logs/wineboot.log").write_text(booted.stdout)
        if booted.returncode != 0:
            raise SystemExit(f"wineboot failed (see {self.work}/logs/wineboot.log)")
        run(["timeout", "60", "wineserver", "-w"], self.env)

    # --- the first tick on both platforms ---------------------------------------------------

    def form_set(self, env=None):
        """The form set dots_render.exe takes under wine, from its --version."""
        said = self.wine.run(self.bin / "dots_render.exe", "--version", cwd=self.sheet, seconds=60, env=env,
                             stderr=subprocess.DEVNULL).stdout
        found = re.search(r"; in use: (\S+)", said)
        return found.group(1) if found else ""

    def first_tick(self):
        self.sheet.mkdir()
        self.nosheet.mkdir()
        shutil.copytree(Path(__file__).resolve().parents[2] / "assets", self.sheet / "assets")
        rendered = True
        for v in ("fixed", "float"):
            done = self.wine.run(self.bin / "dots_render.exe", "--variant", v, "--raw", "--output", f"win-{v}.png",
                                 cwd=self.sheet)
            (self.work / f"logs/render-win-{v}.log").write_text(done.stdout)
            native = run(["timeout", "120", self.render, "--variant", v, "--raw", "--output", f"linux-{v}.png"],
                         self.env, cwd=self.sheet)
            (self.work / f"logs/render-linux-{v}.log").write_text(native.stdout)
            rendered = rendered and done.returncode == 0 and native.returncode == 0
        self.check("dots_render.exe and dots_render write both variants",
                   rendered and (self.sheet / "win-fixed.png").is_file() and (self.sheet / "win-float.png").is_file())
        # The draw paths picked at run time (SIMD where the processor has it) against the
        # plain reference code, both as MinGW compiled them.
        self.paths = self.form_set()
        reference = self.form_set(dict(self.env, DOTS_REFERENCE="1"))
        self.leg.say(f"draw paths under wine: '{self.paths}' by default, '{reference}' with DOTS_REFERENCE=1")
        self.check(f"draw paths under wine: {self.paths} selected, reference on request",
                   self.paths and reference == "reference")
        for v in ("fixed", "float"):
            done = self.wine.run(self.bin / "dots_render.exe", "--variant", v, "--raw", "--output",
                                 f"win-reference-{v}.png", cwd=self.sheet, env=dict(self.env, DOTS_REFERENCE="1"))
            (self.work / f"logs/render-win-reference-{v}.log").write_text(done.stdout)
            same = self.pictures.same(self.sheet / f"win-{v}.png", self.sheet / f"win-reference-{v}.png", 40)
            self.check(f"dots_render.exe --variant {v}: {self.paths} draw paths equal the reference "
                       f"({same.differing()} pixels differ)", same.ok, same.said)

    # --- each program: a normal run and a run without the sheet -------------------------------

    def frames(self, window, capture, expected, log=None):
        """The window shows `expected`'s picture below the statistics rows (colour only: a
        window has no alpha), lit. The console window may lie over it at first, hence raise
        and retry. The answers about the last capture: the same picture, and lit."""
        shown = lit = None
        for i in range(1, 31):
            self.display.xdotool("windowraise", window)
            if run([self.xtool, "capture", window, str(capture)], self.env).returncode == 0:
                shown = self.pictures.same(capture, expected, 40, colour=True)
                lit = self.pictures.nonblack(capture, 40)
                if shown.ok and lit.ok:
                    break
            if log is not None:
                with open(log, "a") as f:
                    f.write(f"{self.leg.seconds()} s: capture {i}: {shown.said if shown else 'none'}; "
                            f"{lit.said if lit else ''}\n")
            time.sleep(1)
        return shown, lit

    def program(self, p):
        v = p.removeprefix("dots_")
        started = self.start(self.sheet, self.sheet / f"{p}.report", f"{p}.exe")
        report = started.report
        wait_until(60, lambda: report.has(f"window {TITLE}"))
        self.check(f'{p}: opens the window "{TITLE}"', report.has(f"window {TITLE}"))
        # Seen while it runs: the line reaches the console when written, not at exit.
        wait_until(20, lambda: report.console_line("application started."))
        self.check(f'{p}: "application started." on its console while running',
                   report.console_line("application started.") and not report.ended())
        self.check(f"{p}: console screen buffer of 500 lines",
                   any(re.fullmatch(r"console-buffer [0-9]+x500", line) for line in report.lines()))

        window = self.display.wait_for_window(TITLE, 60)
        if not window:
            # For the log: what X knows of the title, mapped or not.
            known = self.display.xdotool("search", "--name", "Quenlow").stdout.split()
            self.leg.say(f"{p}: no visible X window titled {TITLE}; any: {' '.join(known)}")
        shown = lit = changed = None
        if window:
            # Frames: below the statistics rows the window shows dots_render.exe's picture,
            # lit; the statistics rows change from one capture to the next.
            first = self.work / f"{p}-window-a.png"
            shown, lit = self.frames(window, first, self.sheet / f"win-{v}.png", self.work / f"logs/{p}-frames.log")
            second = self.work / f"{p}-window-b.png"
            for _ in range(5):
                time.sleep(1)
                if run([self.xtool, "capture", window, str(second)], self.env).returncode != 0:
                    continue
                changed = self.pictures.differs(first, second, 0, 40)
                if changed.ok:
                    break
        self.leg.say(f"{p}: window against dots_render.exe --variant {v}: "
                     f"{shown.said if shown else 'no capture'}; {lit.said if lit else 'none lit'}")
        self.leg.say(f"{p}: statistics rows between two captures: {changed.said if changed else 'no capture'}")
        self.check(f"{p}: presents frames: dots_render.exe's picture below row 40, lit", frames_shown(shown, lit))
        self.check(f"{p}: keeps presenting (statistics rows change)", changed and changed.ok)

        pressed = bool(window) and self.display.press_until_ended(window, "Escape", report)
        self.finish(started)
        self.check(f"{p}: Escape ends it with status 0", started.ended_with(pressed, 0))
        report.show()

        started = self.start(self.nosheet, self.nosheet / f"{p}.report", f"{p}.exe")
        report = started.report
        wait_until(60, lambda: report.has("box-caption ERROR"))
        self.check(f'{p} without the sheet: a message box captioned "ERROR"', report.has("box-caption ERROR"))
        self.check(f'{p} without the sheet: the box says "File not found: assets/dot.png"',
                   report.has("box-text File not found: assets/dot.png"))
        self.check(f"{p} without the sheet: the box belongs to the program's window", report.has(f"box-owner {TITLE}"))
        self.check(f"{p} without the sheet: the text is on its console too",
                   report.console_line("File not found: assets/dot.png"))
        time.sleep(1)
        self.check(f"{p} without the sheet: it waits for the box to be answered", started.waiting())
        box = self.display.wait_for_window("ERROR", 30)
        pressed = bool(box) and self.display.press_until_ended(box, "Return", report)
        self.finish(started)
        self.check(f"{p} without the sheet: status 1 after OK", started.ended_with(pressed, 1))
        report.show()

    # --- messages, the sheet search, the resources ---------------------------------------------

    def shared_run(self, name, program, *args, env=None):
        """The program started from a console of the reader's, as from a command prompt,
        without standard handles; its report is messages/NAME."""
        done = self.wine.run(self.bin / "console_reader.exe", "--shared", name, "60", program, *args,
                             cwd=self.messages, seconds=150, env=env)
        (self.work / f"logs/{name}.log").write_text(done.stdout)
        return Report(self.messages / name)

    def resources(self, exe, version):
        """The icon, the version information from the project's version and the manifest
        that declares DPI awareness, read back as Windows reads them."""
        done = self.wine.run("./resource_reader.exe", exe, cwd=self.bin, seconds=60)
        (self.messages / f"{exe.removesuffix('.exe')}.resources").write_text(done.stdout)
        lines = done.stdout.splitlines()
        numbers = [re.match(r"\d*", part).group() or "0" for part in version.split(".")] + ["0"] * 4
        wanted = [f"version {'.'.join(str(int(n)) for n in numbers[:4])}", f"FileVersion {version}",
                  f"ProductVersion {version}", "ProductName dots", f"OriginalFilename {exe}",
                  "icon-sizes 16 24 32 48 64 256", "dpi-aware true/pm"]
        ok = (done.returncode == 0 and all(w in lines for w in wanted)
              and any(line.startswith("dpi-awareness PerMonitorV2") for line in lines))
        return ok, done.stdout

    def messages_and_resources(self):
        version = run([self.render, "--version"], self.env).stdout.splitlines()[0].removeprefix("dots_render ")
        self.messages.mkdir()
        for p in ("dots_fixed", "dots_float"):
            exe = str(self.bin / f"{p}.exe")
            self.check(f"{p} --help from a console: the usage on that console, status 0",
                       self.shared_run(f"{p}-help", exe, "--help").shows(0, f"usage: {p} "))
            self.check(f'{p} --version from a console: "{p} {version}" on that console, status 0',
                       self.shared_run(f"{p}-version", exe, "--version").shows(0, f"{p} {version}"))
            self.check(f"{p} --frobnicate from a console: the refusal and the usage on that console, status 2",
                       self.shared_run(f"{p}-refused", exe, "--frobnicate").shows(
                           2, f"{p}: unknown argument '--frobnicate'", f"usage: {p} "))
            self.check(f"{p} with DOTS_PATHS=neon from a console: the refusal on that console, status 2",
                       self.shared_run(f"{p}-paths", exe, env=dict(self.env, DOTS_PATHS="neon")).shows(
                           2, f"{p}: DOTS_PATHS=neon is no form set of this build"))
        # Started from no console at all (as from the desktop), the text comes in a box.
        started = self.start(self.messages, self.messages / "dots_fixed-box", "dots_fixed.exe", "--help")
        report = started.report
        wait_until(60, lambda: report.has("box-caption dots_fixed"))
        self.check('dots_fixed --help without a console: a box captioned "dots_fixed" with the usage',
                   any(line.startswith("box-text usage: dots_fixed ") for line in report.lines()))
        box = self.display.wait_for_window("dots_fixed", 30)
        pressed = bool(box) and self.display.press_until_ended(box, "Return", report)
        self.finish(started)
        self.check("dots_fixed --help without a console: status 0 once the box is answered",
                   started.ended_with(pressed, 0))
        # With its standard output redirected, the text goes there.
        redirected = self.wine.run(self.bin / "dots_float.exe", "--version", cwd=self.messages).stdout
        (self.messages / "redirected.txt").write_text(redirected)
        self.check("dots_float --version, its output redirected: the version in the file",
                   f"dots_float {version}" in redirected.splitlines(), redirected)

        # The sheet search without the sheet: the working directory and the program's
        # folder, in Windows form with backslashes only.
        said = self.wine.run(self.bin / "dots_render.exe", "--variant", "fixed", "--output", "x.png",
                             cwd=self.nosheet).stdout
        (self.messages / "nosheet.txt").write_text(said)
        for line in said.splitlines():
            print(f"    | {line}", file=sys.stderr)
        expected = ("File not found: assets/dot.png\nLooked for it at:\n  assets\\dot.png\n"
                    f"  {self.wine.path(self.bin)}\\assets\\dot.png")
        self.check("without the sheet: the places looked at are the working directory and the program's folder, "
                   "in Windows form", said.rstrip("\n") == expected, said)

        for exe in ("dots_fixed.exe", "dots_float.exe", "dots_render.exe", "dots_bench.exe"):
            self.check(f"{exe}: icon, version {version} and a DPI-aware manifest", *self.resources(exe, version))
        # A program without them is told apart (the reader is not blind).
        unmarked = self.wine.run("./resource_reader.exe", "console_reader.exe", cwd=self.bin, seconds=60)
        self.check("console_reader.exe, which carries no resources, is reported so", unmarked.returncode != 0,
                   unmarked.stdout)

        # The preset without its prefix names the script that makes it (a scratch build directory).
        noprefix = run(["cmake", "--preset", "windows", "-B", str(self.work / "noprefix")],
                       {k: v for k, v in self.env.items() if k != "DOTS_WINDEPS_PREFIX"},
                       cwd=Path(__file__).resolve().parents[2]).stdout
        self.check("cmake --preset windows without DOTS_WINDEPS_PREFIX names tools/windows/build-deps.sh",
                   "tools/windows/build-deps.sh" in noprefix, noprefix)

    # --- the same pixels as Linux ----------------------------------------------------------

    def same_pixels(self):
        for v in ("fixed", "float"):
            for a in ANGLES:
                args = ["--variant", v, "--ticks", "2", "--angle", a, "--raw", "--digest"]
                with open(self.work / "logs/render-win-angles.log", "a") as log:
                    windows = self.wine.run(self.bin / "dots_render.exe", *args, "--output", f"win-{v}-{a}.png",
                                            cwd=self.sheet, stderr=log).stdout.strip()
                with open(self.work / "logs/render-linux-angles.log", "a") as log:
                    linux = run(["timeout", "120", self.render, *args, "--output", f"linux-{v}-{a}.png"], self.env,
                                cwd=self.sheet, stderr=log).stdout.strip()
                same = self.pictures.same(self.sheet / f"linux-{v}-{a}.png", self.sheet / f"win-{v}-{a}.png", 40)
                self.summary.append(f"{v} --angle {a}: {same.differing()} pixels differ below row 40; digest "
                                    f"{windows or 'none'} (Windows), {linux or 'none'} (Linux)")
                self.check(f"{v} --angle {a}: the Windows and Linux frames are identical below row 40, with one digest",
                           same.ok and windows and windows == linux, self.summary[-1])

    # --- the zip ------------------------------------------------------------------------------

    def zip(self):
        config = str(self.wbuild / "CPackConfig.cmake")
        packed = run(["cpack", "--config", config, "-B", str(self.work / "zip")], self.env)
        (self.work / "logs/windows-zip.log").write_text(packed.stdout)
        made = sorted(glob.glob(str(self.work / "zip/dots-*-windows-x86_64.zip")))
        self.check("cpack makes the Windows zip", packed.returncode == 0 and made, packed.stdout)
        unpacked = self.work / "unzipped"
        empty = self.work / "empty"
        unpacked.mkdir()
        empty.mkdir()
        if made:
            run(["cmake", "-E", "tar", "xf", made[0]], self.env, cwd=unpacked)
        tops = sorted(d for d in unpacked.iterdir() if d.is_dir())
        top = tops[0] if tops else unpacked / "nothing"

        wanted = ["dots_fixed.exe", "dots_float.exe", "dots_render.exe", "dots_bench.exe", "assets/dot.png",
                  "README-windows.txt", "LICENSE", "licences/SDL2/LICENSE.txt", "licences/libpng/LICENSE",
                  "licences/FreeImage/license-fi.txt", "licences/zlib/copyright",
                  "licences/mingw-w64-runtime/copyright", "licences/gcc-runtime/copyright"]
        missing = [f for f in wanted if not (top / f).is_file()]
        self.check("the zip holds the programs, assets/dot.png, README-windows.txt, LICENSE and the libraries' licences",
                   not missing, "the zip holds no " + ", ".join(missing) if missing else "")
        # The short text for Windows, not the repository's README; it says how to pick a form set.
        self.check("the zip has README-windows.txt (which tells of set DOTS_PATHS=sse2) and not README.md",
                   not (top / "README.md").exists() and "set DOTS_PATHS=sse2" in read(top / "README-windows.txt"))
        bench = self.wine.run("./dots_bench.exe", "--variant", "fixed", "--ticks", "3", "--warmup", "1", cwd=top)
        (self.work / "logs/zip-bench.log").write_text(bench.stdout)
        self.check("the zip's dots_bench.exe times a tick", f"paths: {self.paths};" in bench.stdout, bench.stdout)
        # Run from elsewhere, cpack still writes into the build directory.
        for old in glob.glob(str(self.wbuild / "dots-*-windows-x86_64.zip")):
            os.remove(old)
        here = self.work / "cpack-here"
        here.mkdir()
        packed = run(["cpack", "--config", config], self.env, cwd=here)
        (self.work / "logs/windows-zip-here.log").write_text(packed.stdout)
        self.check("cpack run elsewhere writes the zip into the build directory and nothing where it runs",
                   glob.glob(str(self.wbuild / "dots-*-windows-x86_64.zip")) and not any(here.iterdir()),
                   packed.stdout)
        for v in ("fixed", "float"):
            # In the unpacked directory, then from an empty one: the sheet beside the program.
            args = ["--variant", v, "--raw", "--output", f"zip-{v}.png"]
            done = self.wine.run("./dots_render.exe", *args, cwd=top)
            (self.work / f"logs/zip-render-{v}.log").write_text(done.stdout)
            done = self.wine.run(self.wine.path(top / "dots_render.exe"), *args, cwd=empty)
            (self.work / f"logs/zip-render-elsewhere-{v}.log").write_text(done.stdout)
            there = self.pictures.same(top / f"zip-{v}.png", self.sheet / f"win-{v}.png", 40)
            elsewhere = self.pictures.same(empty / f"zip-{v}.png", self.sheet / f"win-{v}.png", 40)
            self.check(f"the zip's dots_render.exe --variant {v}, run in its directory and from an empty one, "
                       "draws the picture", there.ok and elsewhere.ok, f"{there.said}\n{elsewhere.said}")
        # A windowed program of the zip, started by its full path from an empty directory.
        started = self.start(empty, empty / "dots_fixed.report", self.wine.path(top / "dots_fixed.exe"))
        report = started.report
        wait_until(60, lambda: report.has(f"window {TITLE}"))
        self.check("the zip's dots_fixed.exe, from an empty directory: opens its window", report.has(f"window {TITLE}"))
        window = self.display.wait_for_window(TITLE, 60)
        shown = lit = None
        if window:
            shown, lit = self.frames(window, self.work / "zip-window.png", self.sheet / "win-fixed.png")
        self.check("the zip's dots_fixed.exe, from an empty directory: presents dots_render.exe's picture "
                   "(found its sheet)", frames_shown(shown, lit),
                   f"{shown.said if shown else 'no capture'}\n{lit.said if lit else ''}")
        pressed = bool(window) and self.display.press_until_ended(window, "Escape", report)
        self.finish(started)
        self.check("the zip's dots_fixed.exe: Escape ends it with status 0", started.ended_with(pressed, 0))

    def all(self):
        self.section("the executables", self.executables)
        self.section("Xvfb and a fresh wine prefix", self.prefix)
        self.section("dots_render, both platforms", self.first_tick)
        self.section("program runs under wine", lambda: [self.program(p) for p in ("dots_fixed", "dots_float")])
        self.section("messages and resources", self.messages_and_resources)
        self.section("the same pixels as Linux", self.same_pixels)
        self.section("the zip", self.zip)

    def end(self):
        if self.current is not None:
            self.current.stop()
        self.wine.end()
        self.display.stop()

    def report(self):
        print()
        print("Windows build under wine:")
        print("\n".join(f"  {line}" for line in self.leg.results))
        print("Windows (MinGW-w64) against Linux, rows 40-719, all four bytes:")
        print("\n".join(f"  {line}" for line in self.summary))
        print(f"windows timings ({self.jobs} jobs):")
        print("\n".join(self.leg.timings))
        print(f"  {'total':<40} {self.leg.seconds():5d} s")
        passed = len(self.leg.results) - self.leg.failed
        print(f"windows: {passed} passed, {self.leg.failed} failed")
        return self.leg.failed == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="the leg's scratch directory")
    parser.add_argument("--windows-build", required=True, help="the windows preset's build directory")
    parser.add_argument("--dots-render", required=True, help="the native dots_render")
    parser.add_argument("--image-check", required=True, help="the native image_check")
    parser.add_argument("--xtool", required=True, help="the native xtool")
    parser.add_argument("--jobs", default="?", help="the jobs the builds took, for the timings")
    parser.add_argument("--elapsed", type=int, default=0, help="seconds the leg has run before these checks")
    parser.add_argument("--timing", action="append", default=[], help="NAME=SECONDS of a step before them")
    leg = WindowsLeg(parser.parse_args())
    try:
        leg.all()
    except SystemExit as stop:
        leg.leg.say(f"error: {stop}")
        leg.end()
        return 1
    leg.end()
    return 0 if leg.report() else 1


if __name__ == "__main__":
    sys.exit(main())
