#!/usr/bin/env python3
"""Turns a resource description into C++ source (see Resources.cmake).

resources.py files <description>            prints the files the items read, one a line
resources.py generate <description> <out>   writes the source
"""
import os
import re
import shlex
import sys

NAMED_TYPES = {"STRING": "RT_STRING", "RCDATA": "RT_RCDATA"}


class DescriptionError(Exception):
    pass


def unescape(text, where):
    out, i = [], 0
    escapes = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "r": "\r"}
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in escapes:
                raise DescriptionError(f"{where}: bad escape in string")
            out.append(escapes[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse(path):
    items = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r'STRING\s+(\d+)\s+"((?:[^"\\]|\\.)*)"', line)
            if m:
                ident = int(m.group(1))
                if ident > 0xFFFF:
                    raise DescriptionError(f"{where}: string id out of range")
                items.append(("STRING", str(ident), unescape(m.group(2), where)))
                continue
            parts = shlex.split(line)
            if len(parts) != 3 or parts[0] == "STRING":
                raise DescriptionError(f"{where}: expected TYPE NAME FILE or STRING ID \"text\"")
            kind, name, file = parts
            file = os.path.join(os.path.dirname(os.path.abspath(path)), file)
            if not os.path.isfile(file):
                raise DescriptionError(f"{where}: no file {file}")
            items.append((kind, name, file))
    if not items:
        raise DescriptionError(f"{path}: no items")
    seen = set()
    for kind, name, _ in items:
        key = (kind.upper(), name.upper())
        if key in seen:
            raise DescriptionError(f"{path}: {kind} {name} appears twice")
        seen.add(key)
    return items


def wide(text):
    return 'u"' + "".join(f"\\x{ord(c):04x}" if ord(c) < 0x10000 else c for c in text) + '"'


def resource_id(text):
    if re.fullmatch(r"\d+", text):
        if int(text) > 0xFFFF:
            raise DescriptionError(f"id {text} out of range")
        return f"MAKEINTRESOURCEW({int(text)})"
    return wide(text)


def generate(path, out):
    items = parse(path)
    lines = [f"// Generated from {os.path.basename(path)} by resources.py; do not edit.",
             '#include "wce/module.h"', "", "namespace {", ""]
    entries = []
    for index, (kind, name, payload) in enumerate(items):
        symbol = f"item{index}"
        if kind == "STRING":
            units = payload.encode("utf-16-le")
            codes = [int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)]
            body = ", ".join(f"0x{c:04x}" for c in codes + [0])
            lines.append(f"const WCHAR {symbol}[] = {{{body}}};")
            entries.append(f"    {{RT_STRING, {resource_id(name)}, {symbol}, {len(units)}}},")
        else:
            with open(payload, "rb") as f:
                data = f.read()
            chunks = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
            body = ",\n    ".join(chunks + ["0"])
            lines.append(f"const unsigned char {symbol}[] = {{\n    {body}}};")
            type_id = NAMED_TYPES.get(kind.upper()) or resource_id(kind)
            entries.append(f"    {{{type_id}, {resource_id(name)}, {symbol}, {len(data)}}},")
    lines += ["", "const WceResource items[] = {"] + entries + ["};", ""]
    lines += [f"const WceResourceTable table = {{{len(items)}, items}};", "",
              "struct Registration {",
              "    Registration() { WceRegisterResources(&table); }",
              "    ~Registration() { WceUnregisterResources(&table); }",
              "} registration;", "", "} // namespace", ""]
    text = "\n".join(lines)
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    try:
        if len(sys.argv) == 3 and sys.argv[1] == "files":
            for kind, _, payload in parse(sys.argv[2]):
                if kind != "STRING":
                    print(payload)
        elif len(sys.argv) == 4 and sys.argv[1] == "generate":
            generate(sys.argv[2], sys.argv[3])
        else:
            sys.exit(__doc__)
    except (DescriptionError, OSError) as e:
        sys.exit(str(e))


if __name__ == "__main__":
    main()
