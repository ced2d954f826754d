#!/usr/bin/env python3
"""Times sagelot32 and the tools a user would otherwise pick on the inputs
that make_inputs.py wrote, and prints one table of medians and ratios.

Every figure of a column is a ratio to one reference measured in the same
run: /bin/true for the small file (the start-up floor), `wc -l` for the
large ones (one pass at the machine's speed). Wall times are hyperfine
medians with the page cache warm; peak memory is the median of the maximum
resident set sizes that /usr/bin/time reports.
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


def peak_kib(argv, runs):
    """Median of the peak resident set size, in KiB."""
    peaks = []
    for _ in range(runs):
        r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           check=True)
        peaks.append(int(r.stderr.decode().strip().splitlines()[-1]))
    return statistics.median(peaks)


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
    ap.add_argument("--smoke", action="store_true",
                    help="one run of each, to see that everything works")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    data = {k: os.path.join(work, k + ".asc") for k in ("small", "big", "line")}
    try:
        return measure(args, work, data)
    except MissingTool as e:
        print(f"missing tool: {e}", file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else SKIP


def measure(args, work, data):
    smoke = args.smoke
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
    fortunes = {k: os.path.join(work, k + ".fortunes") for k in ("small", "big")}

    # Warm the page cache and check that the program does its job.
    for path in list(data.values()) + list(fortunes.values()):
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass
    for k in data:
        out = subprocess.run([exe[k]], stdout=subprocess.PIPE, check=True).stdout
        if not out.endswith(b"\r\n"):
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

    groups = {
        "small": group("small", None,
                       [("fortune", [fortune, fortunes["small"]], None),
                        ("/bin/true", [true], None),
                        ("static empty program", [empty], None)]),
        "big": group("big", sagelot_big_runs,
                     [("fortune", [fortune, fortunes["big"]], None)]),
        "line": group("line", None, []),
    }
    times = {}
    peaks = {}
    for k, cmds in groups.items():
        runs, warmup = (small_runs, warm_small) if k == "small" else (big_runs, warm_big)
        times[k] = hyperfine(cmds, runs, warmup, scratch, 1 if smoke else 3)
        peaks[k] = {label: peak_kib(argv, mem_runs) for label, argv, _ in cmds}
    shutil.rmtree(scratch, ignore_errors=True)

    refs = {"small": "/bin/true", "big": "wc -l", "line": "wc -l"}
    sizes = {k: os.path.getsize(data[k]) for k in data}
    heads = {
        "small": f"500 lines ({fmt_size(sizes['small'])})",
        "big": f"{fmt_size(sizes['big'])} of lines",
        "line": f"one {fmt_size(sizes['line'])} line",
    }
    if smoke:
        heads = {k: f"{v}, smoke" for k, v in heads.items()}
    labels = []
    for cmds in groups.values():
        for label, _, _ in cmds:
            if label not in labels:
                labels.append(label)

    lines = [f"Machine: {machine()}", ""]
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

    check("big file, sagelot32 / wc -l", times["big"]["sagelot32"] / times["big"]["wc -l"], 1.0)
    check("big file, peak memory sagelot32 / wc -l",
          peaks["big"]["sagelot32"] / peaks["big"]["wc -l"], 1.0)
    check("small file, sagelot32 / /bin/true",
          times["small"]["sagelot32"] / times["small"]["/bin/true"], 1.3)
    check("small file, sagelot32 / shuf -n 1",
          times["small"]["sagelot32"] / times["small"]["shuf -n 1"], 0.75)
    # What reading the file one and a half times costs at cat's pace: the
    # floor for two passes on this machine, before any counting.
    floor = 1.5 * times["big"]["cat >/dev/null"] / times["big"]["wc -l"]
    lines.append(f"- big file, 1.5 × cat / wc -l (the floor for two passes "
                 f"that copy the file out of the page cache): {floor:.3f}")
    over = peaks["line"]["sagelot32"] * 1024 - sizes["line"]
    lines.append(f"- long line, peak memory over the line's size: "
                 f"{over / (1 << 20):.1f} MiB")
    print("\n".join(lines))
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
