"""The wait and the box when the world misbehaves: a display that takes the
connection and never answers, an X server that dies under the box, a line
larger than memory allows, a non-blocking output pipe, and the processor
time a wait may cost. Each run ends, with status 0 and a line on standard error that
says why no box came up, or with status 1 and a clear message."""

import os
import resource
import socket
import subprocess
import threading
import time

import harness
from test_box import Display, Run, need

NOT_ANSWERING = b"Sagelot32: no message box: the display does not answer."
LOST = b"Sagelot32: message box gone: the connection to the display was lost."
REFUSED = b"Sagelot32: no message box: the window system refused it."
NO_DISPLAY = b"Sagelot32: no message box: no display found (DISPLAY)."
NO_DISPLAY_NAMED = (b"Sagelot32: no message box: no display is named "
                    b"(neither DISPLAY nor WAYLAND_DISPLAY is set).")
NO_THREAD = b"Sagelot32: no message box: the system gave it no thread."
# A generous bound on the processor time of a wait of 3 s (it used to be
# the whole 3 s): a shared machine may charge start-up at its worst.
# A spinning wait of 3 s costs 3 s; what a sleeping one costs is the start.
# A sanitized program's start and leak check (fonts loaded and all) cost more.
MAX_CPU_SECONDS = 1.0 if os.environ.get("SAGELOT_SANITIZED") == "1" else 0.3


def silent_listener():
    """A TCP listener on loopback that takes connections (the backlog does)
    and never says a word, on the port of some display 6000 + n."""
    for n in range(150, 250):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", 6000 + n))
        except OSError:
            s.close()
            continue
        s.listen(16)
        return s, n
    raise RuntimeError("no free display port on loopback")


def answer_once(listener):
    """Answers the first connection's first bytes, as a server that is
    still alive would, then takes every later one and says nothing."""
    held = []

    def serve():
        first = True
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                break
            held.append(conn)
            if first:
                first = False
                conn.recv(12)
                # "Success": the first look now tells a refusal ("failed",
                # 0) from a server that takes the client.
                conn.sendall(b"\1")
                conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return held


class BoxFaults(harness.TargetTestCase):

    def env(self, display=None):
        env = self.target.env()
        if display is not None:
            env["DISPLAY"] = display
        return env

    def start(self, args, env, asc=b"A|B\r\n"):
        run = Run(self.target, self.program(asc), args, env)
        self.addCleanup(run.kill)
        return run

    def test_box_that_cannot_be_shown_says_why(self):
        # No display at all; the suite's Wine has none either. On a busy
        # machine Wine can take longer than the wait to refuse the box, and
        # longer again than the take-down's patience: then it did not answer.
        lines = ((REFUSED, NOT_ANSWERING) if self.target.windows
                 else (NO_DISPLAY_NAMED,))
        r = self.start(["-mb", "-to:2"], self.env()).wait(timeout=60)
        self.assertEqual((r.status, r.out), (0, b""), r)
        said = [line for line in lines if line in r.err]
        self.assertEqual(len(said), 1, f"one of {lines} in {r}")
        self.assertGreater(r.seconds, 2.0, r)

    def test_a_box_that_gets_no_thread_says_why(self):
        if self.target.windows:
            self.skipTest("Wine's threads cannot be refused from outside")
        if os.environ.get("SAGELOT_SANITIZED") == "1":
            self.skipTest("a sanitizer's runtime must come first, before any preload")
        env = self.env(":0")
        env["LD_PRELOAD"] = os.environ["SAGELOT_REFUSE_THREADS"]
        # (arguments, the run's end: after, before)
        for args, after, before in ((["-mb", "-to:2"], 2.0, 10.0),
                                    (["-mb"], 0.0, 2.0)):
            r = self.start(args, env).wait(timeout=60)
            self.assertEqual((r.status, r.out), (0, b""), r)
            self.assertIn(NO_THREAD, r.err, r)
            self.assertGreater(r.seconds, after, r)
            self.assertLess(r.seconds, before, r)

    def test_display_that_does_not_answer(self):
        if self.target.windows:
            # Wine's own desktop process waits for that display before the
            # program runs, for as long as Wine likes.
            self.skipTest("under Wine the X connection is Wine's own")
        # (what the display does, arguments, the run's end: after, before)
        cases = [
            ("never answers", ["-mb", "-to:2"], 2.0, 4.0),
            ("never answers", ["-mb"], 0.0, 6.0),
            # The helper's look gets an answer; the toolkit's connect then
            # waits for good: the helper is ended at the run's time, or
            # after the 10 s it has to come up.
            ("answers the first look only", ["-mb", "-to:2"], 2.0, 5.0),
            ("answers the first look only", ["-mb"], 10.0, 14.0),
        ]
        for label, args, least, most in cases:
            with self.subTest(label, args=args):
                listener, n = silent_listener()
                self.addCleanup(listener.close)
                if label != "never answers":
                    held = answer_once(listener)
                    self.addCleanup(lambda h=held: [c.close() for c in h])
                r = self.start(args, self.env(f"127.0.0.1:{n}")).wait(
                    timeout=60)
                self.assertEqual((r.status, r.out), (0, b""), r)
                self.assertIn(NOT_ANSWERING, r.err)
                self.assertGreater(r.seconds, least, r)
                self.assertLess(r.seconds, most, r)

    def test_x_server_killed_under_the_box(self):
        if self.target.windows:
            self.skipTest("under Wine the X connection is Wine's own")
        need("Xvfb")
        # A loaded machine may take seconds to bring the box up: the time
        # leaves room for that before the server goes 1 s in, or later.
        for args, least in ((["-mb", "-to:6"], 6.0), (["-mb"], 1.0)):
            with self.subTest(args=args):
                display = Display(window_manager=False)
                self.addCleanup(display.stop)
                run = self.start(args, self.env(display.name))
                if display.wait_for_window("^Sagelot32$") is None:
                    self.fail(f"no box came up: {run.wait(timeout=30)}")
                time.sleep(max(0.0, 1 - (time.monotonic() - run.start)))
                display.xvfb.kill()
                r = run.wait(timeout=30)
                self.assertEqual((r.status, r.out), (0, b""), r)
                self.assertIn(LOST, r.err)
                self.assertGreater(r.seconds, least, r)
                self.assertLess(r.seconds, least + 4.0, r)

    def test_a_wait_takes_no_processor_time(self):
        cases = [("console", ["-to:3"], None)]
        if self.target.windows:
            # The suite's Wine runs without a display: the box fails and the
            # wait is the same.
            cases.append(("box", ["-mb", "-to:3"], None))
        else:
            need("Xvfb")
            display = Display(window_manager=False)
            self.addCleanup(display.stop)
            cases.append(("box", ["-mb", "-to:3"], display.name))
        for label, args, display_name in cases:
            with self.subTest(label):
                prog = self.program(b"A\r\n", folder=label)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                r = self.target.run(prog, args, env=self.env(display_name))
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu = (after.ru_utime - before.ru_utime +
                       after.ru_stime - before.ru_stime)
                self.assertEqual(r.status, 0, r)
                self.assertGreater(r.seconds, 3.0, r)
                self.assertLess(cpu, MAX_CPU_SECONDS,
                                f"{cpu:.2f} s of processor time in {r}")

    def test_a_line_larger_than_memory_allows(self):
        if os.environ.get("SAGELOT_SANITIZED") == "1":
            self.skipTest("a sanitizer cannot run under a memory limit")
        # A sparse file: one line of zero bytes that costs no disk.
        if self.target.windows:
            # A 32-bit address space could not hold the line twice.
            size, limit = 900 << 20, None
        else:
            # Larger than the limit: a line held whole cannot fit.
            size, limit = 200 << 20, 150000 * 1024
        prog = self.program(None)
        asc = os.path.join(os.path.dirname(prog), self.target.asc_name)
        with open(asc, "wb") as f:
            f.truncate(size)
            f.seek(size)
            f.write(b"\r\n")

        def limit_memory():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # The console streams the line: it comes out whole, in any memory.
        p = subprocess.Popen(self.target.command(prog, []),
                             env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=limit_memory)
        self.addCleanup(p.stderr.close)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.kill)
        got, zeros = 0, 0
        while chunk := p.stdout.read(1 << 20):
            got += len(chunk)
            zeros += chunk.count(0)
        err = p.stderr.read()
        self.assertEqual(p.wait(timeout=120), 0, err[-500:])
        self.assertEqual(err, b"")
        self.assertEqual((got, zeros), (size + len(self.target.line_end), size))
        if self.target.windows:
            return
        # A box shows a screenful: it is given a head of the saying, and
        # the run fits where the whole saying does not.
        need("/usr/bin/time")
        p = subprocess.run(["/usr/bin/time", "-f", "peak %M",
                            *self.target.command(prog, ["-mb"])],
                           env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=120, preexec_fn=limit_memory)
        self.assertEqual(p.returncode, 0, p.stderr[-500:])
        self.assertNotIn(b"memory", p.stderr)
        peak = int(p.stderr.split(b"peak ")[-1])
        self.assertLess(peak, 16 * 1024, "peak KiB of the box run")

    def test_non_blocking_pipe_with_a_slow_reader_gets_it_all(self):
        saying = bytes(range(32, 124)) * 11000  # about 1 MiB, no CR and no bar
        prog = self.program(saying + b"\r\n")
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            p = subprocess.Popen(self.target.command(prog, []),
                                 env=self.env(), stdin=subprocess.DEVNULL,
                                 stdout=write_end, stderr=subprocess.PIPE)
        finally:
            os.close(write_end)
        self.addCleanup(p.kill)
        # Lets the pipe fill before anything is read, then reads in sips.
        time.sleep(0.5)
        got = bytearray()
        while True:
            chunk = os.read(read_end, 4096)
            if not chunk:
                break
            got += chunk
            if len(got) < 200000:
                time.sleep(0.001)
        os.close(read_end)
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual(p.wait(timeout=60), 0, err)
        self.assertEqual(bytes(got), saying + self.target.line_end)


if __name__ == "__main__":
    harness.main()
