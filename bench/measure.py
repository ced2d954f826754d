#!/usr/bin/env python3
"""Times sagelot32 and the tools a user would otherwise pick on the inputs
that make_inputs.py wrote, and prints one table of medians and ratios.

Every figure of a column is a ratio to one reference measured in the same
run: /bin/true for the small file (the start-up floor), `wc -l` for the
large ones (one pass at the machine's speed). Wall times are hyperfine
medians with the page cache warm; peak memory is the median of the maximum
resident set sizes that /usr/bin/time reports. Where the page cache can be
dropped (root), the big file is timed cold as well; where Wine and the
Windows program are there, that program is timed under Wine on the big file.
"""
import argparse
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SKIP = 77


def tool(name):
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/games")
    if not found:
        raise MissingTool(name)
    return found


class MissingTool(Exception):
    pass


def two_pass(path):
    # The shell's best two-pass: count, then cut the drawn line out.
    script = ('n=$(wc -l < "$1"); '
              'tail -n +$(( (RANDOM * 32768 + RANDOM) % n + 1 )) "$1" | head -n 1')
    return [tool("bash"), "-c", script, "two-pass", path]


def program_beside(work, name, data, binary):
    """A copy of the program in a folder of its own, beside its sayings."""
    folder = os.path.join(work, "run", name)
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "sagelot32")
    shutil.copy2(binary, exe)
    asc = os.path.join(folder, "sagelot32.asc")
    if os.path.lexists(asc):
        os.remove(asc)
    # A link of its own, not a symbolic one, which would cost the open a
    # second path walk that a real sayings file does not have.
    try:
        os.link(data, asc)
    except OSError:
        shutil.copyfile(data, asc)
    return exe


def empty_program(work):
    exe = os.path.join(work, "empty-static")
    subprocess.run([tool("g++"), "-O2", "-static", "-x", "c++", "-", "-o", exe],
                   input=b"int main() { return 0; }\n", check=True)
    return exe


def hyperfine(commands, runs, warmup, scratch, rounds=1):
    """commands: [(label, argv, runs or None)]. Returns {label: median s}.

    The runs are spread over rounds that take the commands in turn, so a
    neighbour's load that comes and goes falls on all of them alike."""
    times = {label: [] for label, _, _ in commands}
    for _ in range(rounds):
        for label, argv, own_runs in commands:
            n = -(-(own_runs or runs) // rounds)
            out = os.path.join(scratch, "hyperfine.json")
            r = subprocess.run(
                [tool("hyperfine"), "-N", "--style", "none",
                 "--warmup", str(warmup), "--runs", str(n),
                 "--export-json", out, "-n", label, shlex.join(argv)],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Its warnings about outliers are what a shared machine gives.
            if r.returncode != 0:
                sys.stderr.write(r.stderr.decode(errors="replace"))
                raise SystemExit(f"hyperfine failed on {label}")
            with open(out) as f:
                times[label] += json.load(f)["results"][0]["times"]
    return {label: statistics.median(t) for label, t in times.items()}


def into(path, argv):
    """argv with its standard output sent to path, which each run
    truncates, as a shell's redirection does."""
    return ["/bin/sh", "-c", 'f="$1"; shift; exec "$@" > "$f"', "sh", path,
            *argv]


def write_calls(argv):
    """How many write calls a run of argv makes (strace -c)."""
    # LeakSanitizer cannot run under ptrace; a sanitized build's writes
    # count the same without it.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    with tempfile.NamedTemporaryFile() as log:
        subprocess.run([tool("strace"), "-c", "-e", "trace=write", "-o",
                        log.name, *argv], stdout=subprocess.DEVNULL,
                       check=True, env=env)
        for line in open(log.name):
            parts = line.split()
            if parts and parts[-1] == "write":
                return int(parts[3])
    raise SystemExit(f"strace counted no write of {argv}")


def peak_kib(argv, runs):
    """Median of the peak resident set size, in KiB."""
    peaks = []
    for _ in range(runs):
        r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           check=True)
        peaks.append(int(r.stderr.decode().strip().splitlines()[-1]))
    return statistics.median(peaks)


DROP_CACHES = "/proc/sys/vm/drop_caches"


def cold_times(commands, runs, scratch):
    """Medians with the page cache dropped before every run, or {} where it
    cannot be dropped."""
    try:
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
    except OSError:
        return {}
    prepare = f"sh -c 'sync; echo 3 > {DROP_CACHES}'"
    times = {}
    for label, argv in commands:
        out = os.path.join(scratch, "cold.json")
        subprocess.run(
            [tool("hyperfine"), "-N", "--style", "none", "--runs", str(runs),
             "--prepare", prepare, "--export-json", out, shlex.join(argv)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            times[label] = statistics.median(json.load(f)["results"][0]["times"])
    return times


def wine_times(exe, work, data, linux_exe, runs, scratch):
    """Medians of the Windows program under Wine on the small and the big
    file, one wineserver kept up for all runs; {} without Wine."""
    if not exe or not os.path.isfile(exe) or shutil.which("wine") is None:
        return {}
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "wineprefix"),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    progs = {}
    for k in ("small", "big"):
        folder = os.path.dirname(linux_exe[k])
        progs[k] = os.path.join(folder, "Sagelot32.exe")
        shutil.copy2(exe, progs[k])
        asc = os.path.join(folder, "Sagelot32.asc")
        if not os.path.lexists(asc):
            os.link(data[k], asc)
    # A wineserver of this prefix that is up already serves as well.
    subprocess.run(["wineserver", "-p"], env=env, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["wineboot", "-i"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times = {}
        for k, prog in progs.items():
            out = os.path.join(scratch, "wine.json")
            subprocess.run(
                [tool("hyperfine"), "-N", "--style", "none", "--warmup", "1",
                 "--runs", str(runs), "--export-json", out,
                 shlex.join(["wine", prog])],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                check=True)
            with open(out) as f:
                times[k] = statistics.median(json.load(f)["results"][0]["times"])
        return times
    except subprocess.CalledProcessError as e:
        print(f"Wine run failed: {e}", file=sys.stderr)
        return {}
    finally:
        subprocess.run(["wineserver", "-k"], env=env)


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = f", {kib / (1 << 20):.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    distro = ""
    if os.path.exists("/etc/debian_version"):
        with open("/etc/debian_version") as f:
            distro = f", Debian {f.read().strip()}"
    return (f"{model}, {os.cpu_count()} cores{mem}, "
            f"Linux {platform.release()}{distro}")


def fmt_size(n):
    if n >= 1 << 30:
        return f"{n / (1 << 30):.2f} GiB"
    if n >= 1 << 20:
        return f"{n / (1 << 20):.0f} MiB"
    return f"{n / 1024:.0f} KiB"


def fmt_time(s):
    return f"{s * 1000:.2f} ms" if s < 0.1 else f"{s * 1000:.0f} ms"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--work", required=True, help="folder of the inputs")
    ap.add_argument("--bin", required=True, help="the sagelot32 to measure")
    ap.add_argument("--static", default="",
                    help="the tarball's program, linked statically")
    ap.add_argument("--before", default="",
                    help="an earlier build, timed beside it in the same run")
    ap.add_argument("--exe", default="",
                    help="the Windows program, to time under Wine")
    ap.add_argument("--smoke", action="store_true",
                    help="one run of each, to see that everything works")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    data = {k: os.path.join(work, k + ".asc")
            for k in ("small", "mid", "big", "line", "barline", "hugeline")}
    try:
        return measure(args, work, data)
    except MissingTool as e:
        print(f"missing tool: {e}", file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else SKIP


def load_average():
    """The 1-minute load average; unknown (nan) where the system keeps
    none to read (a build root without /proc)."""
    try:
        return os.getloadavg()[0]
    except OSError:
        return float("nan")


def measure(args, work, data):
    smoke = args.smoke
    began = time.monotonic()
    load_before = load_average()
    # Runs per command: the big file's sagelot32 gets more, since where the
    # drawn line sits decides how much of the second pass there is.
    small_runs, big_runs, sagelot_big_runs = (1, 1, 1) if smoke else (300, 10, 21)
    warm_small, warm_big = (0, 0) if smoke else (10, 1)
    mem_runs = 1 if smoke else 5

    if not os.access("/usr/bin/time", os.X_OK):
        raise MissingTool("/usr/bin/time")
    tool("hyperfine")
    fortune = tool("fortune")
    strfile = tool("strfile")
    wc, cat, shuf = tool("wc"), tool("cat"), tool("shuf")
    true = "/bin/true"
    empty = empty_program(work)
    exe = {k: program_beside(work, k, data[k], os.path.abspath(args.bin))
           for k in data}
    static = ({k: program_beside(work, k + "-static", data[k],
                                 os.path.abspath(args.static))
               for k in ("small",)} if args.static else {})
    before = ({k: program_beside(work, k + "-before", data[k],
                                 os.path.abspath(args.before))
               for k in data} if args.before else {})
    fortunes = {k: os.path.join(work, k + ".fortunes") for k in ("small", "big")}

    # Warm the page cache and check that the program does its job.
    for path in list(data.values()) + list(fortunes.values()):
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass
    for prog in [*exe.values(), *static.values()]:
        k = os.path.basename(os.path.dirname(prog))
        out = subprocess.run([prog], stdout=subprocess.PIPE, check=True).stdout
        # The Linux program ends its lines in LF.
        if not out.endswith(b"\n") or out.endswith(b"\r\n"):
            raise SystemExit(f"sagelot32 on {k}: no line came out")

    scratch = tempfile.mkdtemp(dir=work)
    strfile_times = hyperfine(
        [(f"strfile {k}", [strfile, "-s", fortunes[k], fortunes[k] + ".dat"],
          None) for k in fortunes],
        3 if not smoke else 1, 0 if smoke else 1, scratch)

    def group(k, sagelot_runs, extra):
        return [("sagelot32", [exe[k]], sagelot_runs),
                ("wc -l", [wc, "-l", data[k]], None),
                ("cat >/dev/null", [cat, data[k]], None),
                ("shuf -n 1", [shuf, "-n", "1", data[k]], None),
                ("shell two-pass", two_pass(data[k]), None)] + extra

    taskset = tool("taskset")
    pinned = ("sagelot32, one CPU", [taskset, "-c", "0", exe["big"]],
              sagelot_big_runs)
    # The kernel's copy alone on the same CPU: the floor for one thread.
    pinned_cat = ("cat >/dev/null, one CPU",
                  [taskset, "-c", "0", cat, data["big"]], sagelot_big_runs)

    def earlier(k, runs=None):
        return ([("sagelot32 before", [before[k]], runs)] if before else [])

    # A line with a bar every 500 bytes, into a file in memory: the writes
    # are what is measured, so none goes to /dev/null.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else scratch
    out = {label: os.path.join(shm, f"sagelot-bench-{os.getpid()}-{label}")
           for label in ("sagelot32", "before", "cat")}
    bar_line = [("sagelot32", into(out["sagelot32"], [exe["barline"]]), None),
                ("cat >file", into(out["cat"], [cat, data["barline"]]), None)]
    if before:
        bar_line.insert(1, ("sagelot32 before",
                            into(out["before"], [before["barline"]]), None))

    tarball = ([("sagelot32, tarball's (static)", [static["small"]], None)]
               if static else [])
    pinned_before = ([("sagelot32 before, one CPU",
                       [taskset, "-c", "0", before["big"]], sagelot_big_runs)]
                     if before else [])
    groups = {
        "small": group("small", None,
                       tarball + earlier("small") +
                       [("fortune", [fortune, fortunes["small"]], None),
                        ("/bin/true", [true], None),
                        ("static empty program", [empty], None)]),
        "mid": [("sagelot32", [exe["mid"]], None),
                ("wc -l", [wc, "-l", data["mid"]], None),
                ("cat >/dev/null", [cat, data["mid"]], None)],
        "big": group("big", sagelot_big_runs,
                     [pinned, pinned_cat] + pinned_before +
                     earlier("big", sagelot_big_runs) +
                     [("fortune", [fortune, fortunes["big"]], None)]),
        "line": group("line", None, earlier("line")),
        "hugeline": [("sagelot32", [exe["hugeline"]], None),
                     ("wc -l", [wc, "-l", data["hugeline"]], None),
                     ("cat >/dev/null", [cat, data["hugeline"]], None)] +
                    earlier("hugeline"),
        "barline": bar_line,
    }
    times = {}
    peaks = {}
    for k, cmds in groups.items():
        runs, warmup = (small_runs, warm_small) if k == "small" else (big_runs, warm_big)
        times[k] = hyperfine(cmds, runs, warmup, scratch, 1 if smoke else 3)
        peaks[k] = {label: peak_kib(argv, mem_runs) for label, argv, _ in cmds}
    # Not in the smoke: dropping the page cache slows down everything else
    # that runs on the machine.
    cold = {} if smoke else cold_times(
        [("sagelot32", [exe["big"]]), pinned[:2],
         ("wc -l", [wc, "-l", data["big"]])], 5, scratch)
    wine = wine_times(args.exe, work, data, exe, 1 if smoke else 10, scratch)
    writes = {label: write_calls(argv) for label, argv, _ in bar_line}
    for path in out.values():
        if os.path.exists(path):
            os.remove(path)
    shutil.rmtree(scratch, ignore_errors=True)

    refs = {"small": "/bin/true", "mid": "wc -l", "big": "wc -l",
            "line": "wc -l", "hugeline": "wc -l", "barline": "cat >file"}
    sizes = {k: os.path.getsize(data[k]) for k in data}
    heads = {
        "small": f"500 lines ({fmt_size(sizes['small'])})",
        "mid": f"{fmt_size(sizes['mid'])} of lines",
        "big": f"{fmt_size(sizes['big'])} of lines",
        "line": f"one {fmt_size(sizes['line'])} line",
        "hugeline": f"one {fmt_size(sizes['hugeline'])} line (sparse)",
        "barline": f"one {fmt_size(sizes['barline'])} line, a bar every 500 "
                   f"bytes, into {shm}",
    }
    if smoke:
        heads = {k: f"{v}, smoke" for k, v in heads.items()}
    labels = []
    for cmds in groups.values():
        for label, _, _ in cmds:
            if label not in labels:
                labels.append(label)
    # The program's rows first, then the others'.
    ours = [label for label in labels if label.startswith("sagelot32")]
    labels = ours + [label for label in labels if label not in ours]

    load_after = load_average()
    lines = [f"Machine: {machine()}",
             f"Load (1-minute average) {load_before:.1f} at the start, "
             f"{load_after:.1f} at the end; CPUs this process may use: "
             f"{len(os.sched_getaffinity(0))}; the run took "
             f"{time.monotonic() - began:.0f} s.", ""]
    head = "| tool |" + "".join(
        f" {heads[k]}: median | × `{refs[k]}` | peak |" for k in groups)
    lines.append(head)
    lines.append("|---|" + "---:|---:|---:|" * len(groups))
    for label in labels:
        row = f"| {label} |"
        for k in groups:
            if label in times[k]:
                t = times[k][label]
                ratio = t / times[k][refs[k]]
                row += (f" {fmt_time(t)} | {ratio:.2f} |"
                        f" {peaks[k][label] / 1024:.1f} MiB |")
            else:
                row += " – | – | – |"
        lines.append(row)
    lines.append("")
    lines.append("strfile's indexing, apart (median): " + ", ".join(
        f"{k} {fmt_time(v)}" for k, v in strfile_times.items()))
    lines.append("")

    # The targets, as ratios within this run.
    def check(name, value, limit):
        verdict = "met" if value <= limit else f"missed by {value / limit - 1:.1%}"
        lines.append(f"- {name}: {value:.3f} (target ≤ {limit:.2f}) {verdict}")

    def check_abs(name, value, limit):
        verdict = "met" if value <= limit else f"missed by {value / limit - 1:.1%}"
        lines.append(f"- {name}: {value:.2f} (target ≤ {limit:.1f}) {verdict}")

    big = times["big"]
    small = times["small"]
    for k in ("line", "hugeline"):
        check(f"{heads[k]}, sagelot32 / wc -l",
              times[k]["sagelot32"] / times[k]["wc -l"], 1.0)
        check_abs(f"{heads[k]}, peak memory of sagelot32 in MiB",
                  peaks[k]["sagelot32"] / 1024, 8.0)
    bar = heads["barline"]
    check(f"{bar}, sagelot32 / cat", times["barline"]["sagelot32"] /
          times["barline"]["cat >file"], 1.3)
    lines.append(f"- {bar}, write calls: " + ", ".join(
        f"{label} {n}" for label, n in writes.items()) +
        f" (target for sagelot32 < 5000"
        f"{'' if smoke else ': ' + ('met' if writes['sagelot32'] < 5000 else 'missed')})")
    check("big file, one CPU, sagelot32 / cat on the same CPU",
          big["sagelot32, one CPU"] / big["cat >/dev/null, one CPU"], 1.06)
    check("big file, all CPUs, sagelot32 / wc -l",
          big["sagelot32"] / big["wc -l"], 0.25)
    if before:
        check("big file, all CPUs, sagelot32 / sagelot32 before",
              big["sagelot32"] / big["sagelot32 before"], 1.0)
    check_abs("big file, peak memory of sagelot32 in MiB",
              peaks["big"]["sagelot32"] / 1024, 4.0)
    check(f"{heads['mid']} (no threads), peak memory sagelot32 / wc -l",
          peaks["mid"]["sagelot32"] / peaks["mid"]["wc -l"], 1.0)
    if static:
        check("small file, the tarball's sagelot32 / /bin/true",
              small["sagelot32, tarball's (static)"] / small["/bin/true"], 0.9)
    check("small file, the .deb's sagelot32 / /bin/true",
          small["sagelot32"] / small["/bin/true"], 1.1)
    check("small file, sagelot32 / shuf -n 1",
          small["sagelot32"] / small["shuf -n 1"], 0.75)
    lines.append(f"- big file, cat / wc -l (one read at the kernel's copy "
                 f"speed, the floor for one thread): "
                 f"{big['cat >/dev/null'] / big['wc -l']:.3f}")
    lines.append(f"- {heads['mid']}, sagelot32 / wc -l: "
                 f"{times['mid']['sagelot32'] / times['mid']['wc -l']:.3f}")
    if smoke:
        lines.append("- big file, cold page cache: not in the smoke")
    elif cold:
        lines.append(f"- big file, cold page cache (medians of "
                     f"{1 if smoke else 5}): " + ", ".join(
                         f"{label} {fmt_time(t)}" for label, t in cold.items())
                     + f"; sagelot32 / wc -l {cold['sagelot32'] / cold['wc -l']:.3f}, "
                     f"one CPU / wc -l "
                     f"{cold['sagelot32, one CPU'] / cold['wc -l']:.3f}")
    else:
        lines.append("- big file, cold page cache: not measured (the page "
                     "cache cannot be dropped here)")
    if wine:
        lines.append(
            f"- under Wine: Sagelot32.exe on the big file {fmt_time(wine['big'])}, "
            f"on the small one {fmt_time(wine['small'])} (Wine's start); "
            f"the big file's time over the Linux program's: "
            f"{wine['big'] / big['sagelot32']:.2f}, less Wine's start "
            f"{(wine['big'] - wine['small']) / big['sagelot32']:.2f}")
    else:
        lines.append("- under Wine: not measured (no wine, or no Windows "
                     "program built)")
    print("\n".join(lines))
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
