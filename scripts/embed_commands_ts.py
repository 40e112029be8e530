#!/usr/bin/env python3
"""Writes web/src/lib/commands.ts from the backend's command table.

The table is read from `tarvik-invoke --schema`, so the page's wrappers and the backend can never
disagree on names, argument keys or types. With --check nothing is written; the exit status says
whether the committed file is what the table generates (a ctest test runs this).

    python3 scripts/embed_commands_ts.py [--invoke build/bin/tarvik-invoke] [--out FILE] [--check]
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TS_TYPES = {"string": "string", "boolean": "boolean", "i32": "number", "u32": "number"}

HEADER = """\
// Generated from the backend's command table: one wrapper per command.
// Do not edit by hand; change the table and regenerate with
//   python3 scripts/embed_commands_ts.py   (reads `tarvik-invoke --schema`)
// Outside the program every wrapper answers the neutral value shown.
"""


def camel(name: str) -> str:
    head, *rest = name.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


def render(table: list) -> str:
    imported = sorted({t for c in table for t in re.findall(r"\b[A-Z][A-Za-z0-9]*\b", c["result_type"])})
    lines = [HEADER, "import { invoke } from './bridge';"]
    if imported:
        lines.append("import type { " + ", ".join(imported) + " } from './types';")
    for command in table:
        result = command["result_type"]
        if command["args"]:
            fields = "; ".join(
                # optional keys may also be sent as null
                f"{a['key']}{'?' if a['optional'] else ''}: {TS_TYPES[a['type']]}{' | null' if a['optional'] else ''}"
                for a in command["args"]
            )
            params, passed = f"args: {{ {fields} }}", "args"
        else:
            params, passed = "", "{}"
        lines.append("")
        lines.append(
            f"export function {camel(command['name'])}({params}): Promise<{result}> "
            f"{{ return invoke<{result}>('{command['name']}', {passed}, {command['neutral']}); }}"
        )
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", default=str(ROOT / "build/bin/tarvik-invoke"))
    parser.add_argument("--out", default=str(ROOT / "web/src/lib/commands.ts"))
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()

    schema = subprocess.run([options.invoke, "--schema"], check=True, capture_output=True, text=True).stdout
    text = render(json.loads(schema))
    out = pathlib.Path(options.out)
    current = out.read_text(encoding="utf-8") if out.exists() else None
    if options.check:
        if current != text:
            sys.stderr.write(
                f"{out} differs from what the command table generates; run python3 scripts/embed_commands_ts.py\n"
            )
            return 1
        return 0
    if current != text:
        out.write_text(text, encoding="utf-8")
        print(f"[tarvik] wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
