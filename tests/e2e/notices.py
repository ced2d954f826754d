"""What the linker put into each program from others, read from the
program's symbols (nm) and its linker map (the archive members it took in,
and their symbols), against what packaging/NOTICES says of it.

PARTS is the one table: a row for each part the programs may carry. When
the linker takes in something new, a row for it goes here and its notice
into NOTICES; until then every build fails here."""

import os
import re
import subprocess
from dataclasses import dataclass

WINDOWS = ("Sagelot32.exe", "Sagelot32w.exe", "Sagelot32-uninstall.exe")
LINUX_DYNAMIC = ("sagelot32", "sagelot32-box")
STATIC = ("sagelot32 (static)",)
LINUX = LINUX_DYNAMIC + STATIC
EVERY = WINDOWS + LINUX


@dataclass(frozen=True)
class Part:
    name: str
    # The part is there when one of its symbols is defined in the program,
    # or the linker took in a member of an archive that matches.
    symbols: str
    archives: str
    # The programs it may be in: anywhere else NOTICES does not say so.
    programs: tuple
    # What NOTICES then holds; none for what asks for no notice.
    phrases: tuple
    # And what it holds by the archives' own paths: (a pattern of the path,
    # the phrase its groups fill in), as the compiler's version names the
    # source package of its runtime.
    by_path: tuple = ()
    # Whether NOTICES names the source of the GCC that compiled the program
    # (its .comment), where the program is there to read.
    by_compiler: bool = False


PARTS = (
    Part("the project's own code", r"^$", r"^libsagelot_\w+\.a\(", EVERY, ()),
    Part("Windows' import libraries (the system's DLLs)", r"^$",
         r"^lib(kernel32|user32|gdi32|advapi32|shell32|ole32|comctl32|"
         r"comdlg32|uuid|ntdll|shlwapi|version|uxtheme|dwmapi)\.a\(",
         WINDOWS, ()),
    Part("the mingw-w64 runtime", r"^_*mingw_\w+$",
         r"^lib(mingw32|mingwex|msvcrt|moldname)\.a\(", WINDOWS,
         ("the mingw-w64 runtime", "Zope Public License")),
    Part("mingw-w64's gdtoa and mingw_pformat",
         r"^_*(gdtoa|freedtoa|mingw_pformat|Balloc_D2A|Bfree_D2A)$",
         r"^libmingwex\.a\(.*[-_](gdtoa|gmisc|dmisc|mingw_pformat|strtod\w*|"
         r"g_\w+)\.o\)", WINDOWS,
         ("gdtoa and mingw_pformat", "Lucent Technologies",
          "LUCENT DISCLAIMS ALL WARRANTIES")),
    Part("winpthreads",
         r"^(_pthread_(get_state|set_state|invoke_cancel|tryjoin)|"
         r"__pthread_shallcancel)$",
         r"^lib(winpthread|pthread)\.a\(libwinpthread", WINDOWS,
         ("winpthreads", "Lockless Inc.")),
    Part("libstdc++", r"^(_ZN?St|__cxa_\w+$|std::|__cxxabiv1::)",
         r"^lib(stdc\+\+|supc\+\+)\.a\(", EVERY,
         ("libstdc++", "GCC Runtime Library Exception",
          "GNU GENERAL PUBLIC LICENSE"),
         ((r"/gcc(?:-cross)?/(?:x86_64|aarch64)-linux-gnu/(\d+)/"
           r"[^/]*libstdc\+\+\.a$", "source package gcc-{}"),
          (r"/gcc/i686-w64-mingw32/[^/]+/[^/]*libstdc\+\+\.a$",
           "source packages mingw-w64 and gcc-mingw-w64")), True),
    Part("libgcc", r"^(_Unwind_\w+|__(u?(div|mod)di3|popcount\w+|chkstk_ms))$",
         r"^libgcc(_eh)?\.a\(", EVERY,
         ("libgcc", "GCC Runtime Library Exception")),
    # The stack guard of the Windows programs; on Linux the C library has
    # it, so its symbols say nothing here.
    Part("libssp", r"^$", r"^libssp(_nonshared)?\.a\(", WINDOWS,
         ("libssp", "GCC Runtime Library Exception")),
    Part("glibc's start-up code and atexit", r"^$",
         r"^libc_nonshared\.a\((atexit|elf-init)\.oS\)", LINUX_DYNAMIC,
         ("libc_nonshared.a", "unlimited permission")),
    Part("the GNU C Library, linked statically", r"^__libc_start_main$",
         r"^lib(c|pthread|dl|m|rt)\.a\((?!libwinpthread)", STATIC,
         ("GNU Lesser General Public License", "GNU C Library")),
    Part("glibc's resolver and inet code",
         r"^_*(res_vinit|res_ninit|inet_pton|inet_aton_exact)$",
         r"^libc\.a\((res_init|res_libc|inet_addr|inet_pton)\.o\)", STATIC,
         ("Digital Equipment Corporation", "Internet Software Consortium",
          "The Regents of the University of California")),
)


# What NOTICES says of a program built by a GCC other than the release's,
# as one built from the source archive may be.
ANOTHER_GCC = "the source package of the GCC that built them"


def debian_gcc_sources(program):
    """The source packages of the Debian GCCs whose code the program
    carries, as its .comment names them ("GCC: (Debian 10.2.1-6) 10.2.1"
    -> "source package gcc-10, version 10.2.1-6"); none for a program of
    another GCC or none left unstripped."""
    with open(program, "rb") as f:
        data = f.read()
    return {f"source package gcc-{v.split('.')[0]}, version {v}"
            for v in (m.decode() for m in
                      re.findall(rb"GCC: \(Debian ([0-9][^)\s]*)\)", data))}


def linker_map(path):
    """The archive members a linker map says were taken in (as
    "libname.a(member)"), the symbols it lists and the archives' paths."""
    members, symbols, archives = set(), set(), set()
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"^(\S+\.a)\((.+)\)$", line.rstrip("\n"))
            if m:
                members.add(f"{os.path.basename(m[1])}({m[2]})")
                archives.add(os.path.normpath(m[1]))
                continue
            m = re.match(r"^\s+0x[0-9a-f]+\s+(\S.*)$", line.rstrip("\n"))
            if m and "=" not in m[1] and not m[1].startswith("PROVIDE"):
                symbols.add(m[1].strip())
    return members, symbols, archives


def defined_symbols(program, nm="nm"):
    """The symbols nm finds defined in program: none for a stripped one.
    An i386 PE's are its C names after the leading underscore."""
    p = subprocess.run([nm, "--defined-only", program], capture_output=True,
                       timeout=120)
    names = {line.split()[-1] for line in
             p.stdout.decode(errors="replace").splitlines()
             if len(line.split()) >= 3}
    with open(program, "rb") as f:
        if f.read(2) == b"MZ":
            names = {n[1:] if n.startswith("_") else n for n in names}
    return names


def parts_in(members, symbols):
    """The rows of PARTS found in a program; the members no row claims."""
    found = {part for part in PARTS
             if any(re.search(part.symbols, s) for s in symbols
                    if part.symbols != "^$")
             or any(re.search(part.archives, m) for m in members)}
    unclaimed = {m for m in members
                 if not any(re.search(p.archives, m) for p in PARTS)}
    return found, unclaimed


def problems(programs, notices, release=True):
    """What NOTICES fails to say of the programs: a program that carries an
    archive member no row claims, a part outside the programs its row
    allows, or a part whose phrase NOTICES lacks. programs: {name in
    EVERY: (the program, or None for one linked stripped, its linker map)}.
    A release's programs need their own compiler's source named; another
    build's (release false) may have been built by a GCC other than the
    release's, which NOTICES then covers in general words. Returns the
    problems and the rows found."""
    said, seen = [], set()
    for name, (program, map_path) in programs.items():
        if not os.path.isfile(map_path):
            said.append(f"{name}: no linker map {map_path}")
            continue
        members, symbols, archives = linker_map(map_path)
        if program is not None:
            if not os.path.isfile(program):
                said.append(f"{name}: no program {program}")
                continue
            symbols |= defined_symbols(program)
        found, unclaimed = parts_in(members, symbols)
        for member in sorted(unclaimed):
            said.append(f"{name} carries {member}, which no row of "
                        "notices.PARTS names: add the part and its notice")
        for part in sorted(found, key=lambda p: p.name):
            if name not in part.programs:
                said.append(f"{name} carries {part.name}, which NOTICES "
                            "does not say it does")
            by_path = {template.format(*m.groups())
                       for pattern, template in part.by_path
                       for m in map(re.compile(pattern).search, archives) if m}
            compiled = set()
            if part.by_compiler and program is not None:
                compiled = debian_gcc_sources(program)
            if compiled:
                # The compiler's own words stand for the archive's path,
                # which names its major version only.
                by_path = {p for p in by_path if "gcc-mingw-w64" in p}
                if not release and ANOTHER_GCC in notices:
                    compiled = set()
            for phrase in sorted(set(part.phrases) | by_path | compiled):
                if phrase not in notices:
                    said.append(f"{name} carries {part.name}: NOTICES "
                                f"lacks {phrase!r}")
        seen |= found
    return said, seen
