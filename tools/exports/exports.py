#!/usr/bin/env python3
"""Export lists of the product libraries.

An exports file has one entry per line; '#' starts a comment.
    Name            a plain function (or variable) with C linkage
    class CName     every member of a C++ class, with its vtable and type information

  exports.py version-script <exports> <out.map>     writes the linker version script
  exports.py ordinals <exports> <out.cpp>           writes the module's ordinal table: entry n
                                                    of the file (from 1) is ordinal n; a class
                                                    entry holds an ordinal but names no
                                                    single procedure
  exports.py check <library> <exports> <header>     compares the library's dynamic symbol
                                                    table with the list, and the list with
                                                    the names the header declares with an
                                                    *_API macro
"""
import os
import re
import subprocess
import sys


def read_entries(path):
    """The entries in file order, as ("function" | "class", name)."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if len(words) == 2 and words[0] == "class":
                entries.append(("class", words[1]))
            elif len(words) == 1 and re.fullmatch(r"[A-Za-z_]\w*", words[0]):
                entries.append(("function", words[0]))
            else:
                sys.exit(f"{path}:{number}: bad entry {line!r}")
    return entries


def read_exports(path):
    entries = read_entries(path)
    functions = [name for kind, name in entries if kind == "function"]
    classes = [name for kind, name in entries if kind == "class"]
    for kind, names in (("function", functions), ("class", classes)):
        seen = set()
        for n in names:
            if n in seen:
                sys.exit(f"{path}: {kind} {n} listed twice")
            seen.add(n)
    return functions, classes


def version_script(exports, out):
    functions, classes = read_exports(exports)
    lines = ["{"]
    if functions or classes:
        lines.append("  global:")
    lines += [f"    {n};" for n in functions]
    if classes:
        lines.append('    extern "C++" {')
        for c in classes:
            lines.append(f"      {c}::*;")
            for what in ("vtable for", "typeinfo for", "typeinfo name for"):
                lines.append(f'      "{what} {c}";')
        lines.append("    };")
    lines += ["  local:", "    *;", "};", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def ordinals(exports, out):
    read_exports(exports)  # rejects names listed twice
    names = [f'    "{name}",' if kind == "function" else "    nullptr, // class " + name
             for kind, name in read_entries(exports)]
    lines = [f"// Generated from {os.path.basename(exports)} by exports.py; do not edit.",
             '#include "wce/module.h"', "", "namespace {", "",
             "const char* const names[] = {"] + names + ["};", "",
             f"const WceExportTable table = {{{len(names)}, names}};", "",
             "struct Registration {",
             "    Registration() { WceRegisterExports(&table); }",
             "    ~Registration() { WceUnregisterExports(&table); }",
             "} registration;", "", "} // namespace", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def dynamic_symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                         check=True, capture_output=True, text=True).stdout
    names = [line.split()[0] for line in out.splitlines() if line.strip()]
    names = [n.split("@")[0] for n in names]
    ignored = {"_init", "_fini", "_edata", "_end", "__bss_start"}
    return sorted(set(n for n in names if n not in ignored))


def demangle(names):
    if not names:
        return []
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def class_of(demangled):
    for prefix in ("vtable for ", "typeinfo for ", "typeinfo name for "):
        if demangled.startswith(prefix):
            return demangled[len(prefix):]
    m = re.match(r"(?:[\w:<>*& ]+ )?([A-Za-z_]\w*)::", demangled)
    return m.group(1) if m else None


def header_names(header):
    with open(header, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    classes = re.findall(r"\bclass\s+\w+_API\s+([A-Za-z_]\w*)", text)
    functions = []
    for decl in re.findall(r"\b[A-Z]+_API\b([^;{]*?\()", text):
        m = re.search(r"([A-Za-z_]\w*)\s*\($", decl)
        if m:
            functions.append(m.group(1))
    return functions, classes


def check(library, exports, header):
    functions, classes = read_exports(exports)
    problems = []
    symbols = dynamic_symbols(library)
    mangled = [s for s in symbols if s.startswith("_Z")]
    plain = set(s for s in symbols if not s.startswith("_Z"))
    for n in functions:
        if n not in plain:
            problems.append(f"listed but not exported: {n}")
    for n in sorted(plain - set(functions)):
        problems.append(f"exported but not listed: {n}")
    exported_classes = set()
    for raw, name in zip(mangled, demangle(mangled)):
        owner = class_of(name)
        if owner in classes:
            exported_classes.add(owner)
        else:
            problems.append(f"exported but not listed: {name} ({raw})")
    for c in classes:
        if c not in exported_classes:
            problems.append(f"listed class not exported: {c}")

    declared_functions, declared_classes = header_names(header)
    for kind, listed, declared in (("function", functions, declared_functions),
                                   ("class", classes, declared_classes)):
        for n in sorted(set(listed) - set(declared)):
            problems.append(f"{kind} listed but not declared in {header}: {n}")
        for n in sorted(set(declared) - set(listed)):
            problems.append(f"{kind} declared in {header} but not listed: {n}")

    for p in problems:
        print(p)
    print(f"{library}: {len(functions)} functions, {len(classes)} classes, "
          f"{len(problems)} problems")
    return 1 if problems else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "version-script":
        version_script(argv[2], argv[3])
        return 0
    if len(argv) == 4 and argv[1] == "ordinals":
        ordinals(argv[2], argv[3])
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
