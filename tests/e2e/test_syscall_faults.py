"""Every system call of the Linux program may fail. strace makes each call
of a console run, of a large-file run (counted on threads, whose calls are
hit too), of a run whose line of several MiB is read on threads ahead of
its writer and of a box run under Xvfb fail once, at its first few calls,
with each of a few errors, and every row must hold to one rule: the run
ends by itself, either with status 0 and what it promised (the whole
saying; for the box, the box or its one message on standard error), or with
status 1 and a message; never a signal, never status 1 with nothing said,
never a hang. What a run that failed midway wrote is the start of what a
whole run writes.

The calls are found from a traced run of each kind, not guessed. Left out,
as not the program's to mend:
- the loader's own calls before the program starts (mapping the C library
  and so on): each call's count starts after them, found from a run traced
  with stack traces. strace counts each thread on its own, and the same
  numbers apply to all of them: a new thread's first calls of a kind the
  loader also makes (mmap, openat, ...) are hit from that count on;
- futex: glibc aborts on a futex error it does not expect, by design;
- munmap: glibc aborts when it cannot unmap the stack of a joined thread;
- getrandom: glibc's arc4random, which the X libraries use, aborts without
  entropy (malloc's own use of it copes);
- brk: the kernel never fails it with an error code (it returns the old
  break), and glibc's sbrk takes what it returns for the break;
- exit_group: the kernel never fails it, and glibc's _exit has no answer
  to a failure but to try again in another way.
Fontconfig's own complaints on standard error (a config file it could not
read) are the library's words, not the program's, like strace's.

The box rows run the program with its helper beside it (its own box, GTK
kept away) and strace follows both: a failure in the helper is a helper
that says why, ends, or is ended. A box run that says nothing must have had
its box up when its time was over: the program's read of the helper's "U"
shows that it was.
"""

import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from test_box import Display, need

ERRORS = ("EIO", "ENOMEM", "EINTR", "EAGAIN", "EACCES")
LEFT_OUT = {"futex", "munmap", "getrandom", "brk", "exit_group", "execve"}
# How many of each call's first calls fail, one per row.
FIRST_CALLS = {"console": 3, "large": 3, "long-line": 3, "utf16-long-line": 3,
               "box": 10}
# Above the size from which the count takes threads.
LARGE_SIZE = 72 * 1024 * 1024
# Above the length from which the drawn line is read ahead on threads.
LONG_LINE = 8 * 1024 * 1024
# How many of the reads of the long line's blocks on the main thread fail,
# one per row.
LATE_READS = 6
# The longest a row may take: the box's worst is a display that does not
# answer (3 s), its wait (1 s) and the let-go of its thread (2 s).
ROW_TIMEOUT = 30
WORKERS = 24

SAYINGS = [b"one saying", b"another saying", b"a third saying"]
BOX_MESSAGES = re.compile(
    rb"(no message box: (no display found \(DISPLAY\)|"
    rb"the X library libX11 is missing|the display does not answer|"
    rb"the display refused the connection|"
    rb"the box did not come up within the time|"
    rb"the box never came up on the screen|the window system refused it|"
    rb"the system gave it no thread)|"
    rb"(no message box|message box gone): ("
    rb"the connection to the display was lost|"
    rb"(pipe2|poll|socketpair|fcntl|send|recv): .+|"
    rb"the box's helper sagelot32-box "
    rb"(ended with (signal|status) \d+|could not start: .+|"
    rb"gave a wrong answer|is missing beside the program)))\.")


def strace_ready():
    need("strace")
    p = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        harness.missing("strace cannot trace here (ptrace refused)")


def strace_output(options, command, env):
    """What strace with options writes of one run of command."""
    with tempfile.TemporaryDirectory() as d:
        log = os.path.join(d, "trace")
        subprocess.run(["strace", *options, "-o", log, *command],
                       env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        with open(log, errors="replace") as f:
            return f.read()


def loader_calls(prog, env):
    """How many calls of each kind the main thread makes before the first
    one that comes from the program (its stack holds the program)."""
    text = strace_output(["-k"], [prog], env)
    prog = os.path.realpath(prog)
    counts = collections.Counter()
    name = None
    for line in text.splitlines():
        if line.startswith(" > "):
            if name is not None and "(" in line and \
                    line[3:].split("(", 1)[0] == prog:
                return counts
            continue
        if name is not None:
            counts[name] += 1
        m = re.match(r"([a-z_0-9]+)\(", line)
        name = m.group(1) if m else None
    raise AssertionError("no call of the program itself in the trace")


def program_calls(command, env):
    """Each kind of call a run makes, with its count over all threads."""
    text = strace_output(["-f", "-c", "-U", "name,calls"], command, env)
    calls = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit() and parts[0] != "total":
            calls[parts[0]] = int(parts[1])
    if not calls:
        raise AssertionError(f"no calls counted:\n{text}")
    return calls


def main_thread_calls(command, env, call):
    """How many calls of one kind the main thread of a run makes."""
    text = strace_output(["-e", "trace=" + call], command, env)
    return sum(1 for line in text.splitlines() if line.startswith(call + "("))


# The program's read of the helper's words, among them "U": its box is up.
BOX_UP = re.compile(r'recvfrom(\(\d+, | resumed>)"[a-zC]*U[a-zC]*", \d+, 0, '
                    r'NULL, NULL\) += [1-9]')


class Scenario:
    def __init__(self, name, command, env, promised, watch=(), whole=None):
        self.name, self.command, self.env = name, command, env
        self.promised = promised  # (out, err, trace) -> why not, or None
        self.watch = watch  # further calls to trace for promised
        self.whole = whole  # what a whole run writes, where only one can


def whole_saying(lines):
    def promised(out, err, trace):
        if err:
            return "status 0 with a message"
        if out not in lines:
            return "status 0 without the whole saying"
        return None
    return promised


def box_or_its_message(out, err, trace):
    if out:
        return "the box run wrote to standard output"
    if not err:
        if BOX_UP.search(trace):
            return None  # shown, then taken down after its time
        return "status 0, no box and nothing said"
    lines = err.split(b"\n")
    if (len(lines) == 3 and lines[2] == b"" and
            all(line.startswith(b"Sagelot32: ") for line in lines[:2]) and
            BOX_MESSAGES.fullmatch(lines[1][len(b"Sagelot32: "):])):
        return None
    return "status 0 with something other than one box message"


def judge(scenario, status, out, err, trace):
    """None when the row holds, else what went wrong."""
    if status is None:
        return "a hang"
    if status < 0:
        return f"signal {-status}"
    if status == 0:
        return scenario.promised(out, err, trace)
    if status == 1:
        if not (err or out.startswith(b"--\n")):
            return "status 1 with nothing said"
        # (An open that failed is reported on standard output, as "--" and
        # the problem.)
        partial = not out.startswith(b"--\n")
        if (partial and scenario.whole is not None and
                not scenario.whole.startswith(out)):
            return "status 1 after writing what a whole run does not"
        return None
    return f"status {status}"


def run_row(scenario, call, error, when, folder):
    spec = f"inject={call}:error={error}:when={when}"
    log = os.path.join(folder, f"{scenario.name}-{call}-{error}-{when}")
    start = time.monotonic()
    p = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-o", log,
                          "-e", "trace=" + ",".join({call, *scenario.watch}),
                          "-e", spec, *scenario.command],
                         env=scenario.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = p.communicate(timeout=ROW_TIMEOUT)
        status = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        status = None
    with open(log, errors="replace") as f:
        trace = f.read()
    os.unlink(log)
    # strace's and fontconfig's own words are not the program's.
    err = b"".join(line for line in err.splitlines(keepends=True)
                   if not line.startswith((b"strace: ", b"Fontconfig ")))
    return (scenario.name, spec, status, out, err, trace,
            time.monotonic() - start)


class SyscallFaults(harness.TargetTestCase):

    @classmethod
    def setUpClass(cls):
        if not harness.TARGET.name == "linux":
            harness.missing("strace runs the Linux program only")
        strace_ready()
        need("Xvfb")
        cls.display = Display(window_manager=False)
        cls.addClassCleanup(cls.display.stop)
        cls.root = tempfile.mkdtemp(prefix="sagelot-syscalls-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)

    def test_every_call_failing_holds_to_the_rule(self):
        target = self.target
        small = b"".join(line + b"\r\n" for line in SAYINGS)
        console = target.install(os.path.join(self.root, "console"), small)
        numbered = []
        size = 0
        while size < LARGE_SIZE:
            numbered.append(b"%08d %s" % (len(numbered), b"." * 50))
            size += len(numbered[-1]) + 2
        large = target.install(os.path.join(self.root, "large"),
                               b"".join(line + b"\r\n" for line in numbered))
        # Past the length from which the line is read ahead on threads.
        line = bytearray(b"0123456789abcdef" * (LONG_LINE // 16))
        line[::65521] = b"|" * len(line[::65521])
        long_line = target.install(os.path.join(self.root, "long"),
                                   bytes(line) + b"\r\n")
        shown = bytes(line).replace(b"|", b"\n") + b"\n"
        # The same as UTF-16, with letters of two and three bytes and pairs
        # that blocks cut anywhere: a read that fails midway leaves the
        # start of the saying, never a U+FFFD for a half it holds back.
        text = ("0123456789abcdü€\U0001F600" * (LONG_LINE // 40)).replace(
            "ü", "|", 1)
        utf16_line = target.install(os.path.join(self.root, "utf16"),
                                    ("\ufeff" + text + "\r\n").encode("utf-16-le"))
        utf16_shown = text.replace("|", "\n").encode() + b"\n"
        env = target.env()
        box_env = target.own_box_env(self.display.env(env))
        scenarios = [
            Scenario("console", [console], env,
                     whole_saying({line + b"\n" for line in SAYINGS})),
            Scenario("large", [large], env,
                     whole_saying({line + b"\n" for line in numbered})),
            Scenario("long-line", [long_line], env, whole_saying({shown}),
                     whole=shown),
            Scenario("utf16-long-line", [utf16_line], env,
                     whole_saying({utf16_shown}), whole=utf16_shown),
            Scenario("box", [console, "-mb", "-to:1"], box_env,
                     box_or_its_message, watch=("recvfrom",)),
        ]
        # In each run's own environment: a library path (the box's) gives
        # the loader more to look at.
        before_program = {s.name: loader_calls(s.command[0], s.env)
                          for s in scenarios}
        rows = []
        for s in scenarios:
            for call, count in sorted(program_calls(s.command, s.env).items()):
                if call in LEFT_OUT:
                    continue
                first = before_program[s.name][call]
                for n in range(1, min(FIRST_CALLS[s.name], count - first) + 1):
                    rows += [(s, call, e, first + n) for e in ERRORS]
        # The reads of the line's blocks on the main thread, beside the
        # threads that read ahead: past the reads it makes when those
        # threads are quick, which they are not under strace -f (how many
        # blocks it takes on varies from run to run).
        by_name = {s.name: s for s in scenarios}
        for s in (by_name["long-line"], by_name["utf16-long-line"]):
            last = main_thread_calls(s.command, s.env, "pread64")
            rows += [(s, "pread64", e, when) for e in ERRORS
                     for when in range(last + 1, last + LATE_READS + 1)]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda row: run_row(*row, self.root),
                                    rows))
        seconds = time.monotonic() - started
        failures = []
        tally = collections.Counter()
        for name, spec, status, out, err, trace, took in results:
            why = judge(by_name[name], status, out, err, trace)
            tally[(name, "status %s" % status)] += 1
            if why is not None:
                failures.append(f"{name} {spec}: {why} (status={status} "
                                f"out={out[:80]!r} err={err[:160]!r} "
                                f"{took:.1f} s)")
        print(f"{len(rows)} rows in {seconds:.1f} s: " +
              ", ".join(f"{k[0]} {k[1]}: {v}" for k, v in sorted(tally.items())))
        self.assertEqual(failures, [], "\n".join(failures))

    def test_the_programs_own_failed_calls_say_the_systems_message(self):
        # Each the first of its kind in its thread (strace counts each
        # thread on its own). posix_spawn's own clone3 is the first of the
        # box thread, as the box thread's is the main thread's first: the
        # two fail together. Its child's setpgid, a call nothing else
        # makes, fails posix_spawn alone.
        prog = self.target.install(os.path.join(self.root, "own"),
                                   b"A|B\r\n")
        env = self.target.own_box_env(self.display.env(self.target.env()))
        start = b"Sagelot32: no message box: the box's helper sagelot32-box "
        cases = [
            ("pipe2", "EMFILE", b"Sagelot32: no message box: pipe2: "
             b"Too many open files."),
            ("poll", "ENOMEM", b"Sagelot32: no message box: poll: "
             b"Cannot allocate memory."),
            ("socketpair", "ENFILE", b"Sagelot32: no message box: "
             b"socketpair: Too many open files in system."),
            ("setpgid", "EAGAIN", start + b"could not start: "
             b"Resource temporarily unavailable."),
            ("clone3", "EAGAIN", b"Sagelot32: no message box: the system "
             b"gave it no thread."),
        ]
        for call, error, line in cases:
            with self.subTest(call=call):
                p = subprocess.run(
                    ["strace", "-f", "-o", "/dev/null", "-e", "trace=" + call,
                     "-e", f"inject={call}:error={error}:when=1",
                     prog, "-mb", "-to:1"], env=env,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, timeout=ROW_TIMEOUT)
                err = [x for x in p.stderr.splitlines()
                       if not x.startswith((b"strace: ", b"Fontconfig "))]
                self.assertEqual((p.returncode, p.stdout), (0, b""), p)
                self.assertEqual(err[1:], [line], p.stderr)


if __name__ == "__main__":
    harness.main()
