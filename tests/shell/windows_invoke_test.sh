#!/usr/bin/env bash
# tarvik-invoke.exe under Wine: the command table over the Windows services, one batch in one process.
# Names are Cyrillic, as this panel's users' are.
#   windows_invoke_test.sh WINE_SH PREFIX TARVIK_INVOKE_EXE
set -euo pipefail
wine_sh=$1 prefix=$2 program=$3
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/listed" && printf 'notes' >"$folder/listed/заметки.txt"
windows_folder="$("$wine_sh" "$prefix" winepath -w "$folder/listed" 2>/dev/null)"
# A program under a Cyrillic name, started by launch_app: the path must reach Windows whole.
mkdir "$folder/программы" && cp "$program" "$folder/программы/инструмент.exe"
windows_program="$("$wine_sh" "$prefix" winepath -w "$folder/программы/инструмент.exe" 2>/dev/null)"

python3 - "$windows_folder" "$windows_program" <<'PY' >"$folder/calls.jsonl"
import json, sys
folder, program = sys.argv[1], sys.argv[2]
for command, args in [("system_info", {}), ("list_directory", {"path": folder}),
                      ("set_autostart", {"enabled": True}), ("set_autostart", {"enabled": False}),
                      ("launch_app", {"path": program})]:
    print(json.dumps({"command": command, "args": args}))
PY
"$wine_sh" "$prefix" wine "$program" --batch <"$folder/calls.jsonl" | tr -d '\r' >"$folder/answers.jsonl"

python3 - "$folder/answers.jsonl" "$windows_folder" <<'PY'
import json, sys
answers = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
folder = sys.argv[2]
assert len(answers) == 5 and all("ok" in a for a in answers), answers
info = answers[0]["ok"]
assert info["cpu_cores"] >= 1 and info["ram_total_gb"] > 0 and info["uptime_secs"] > 0, info
assert info["disks"][0]["mount"] == "C:\\", info["disks"]
entries = answers[1]["ok"]["entries"]
assert [(e["name"], e["size"]) for e in entries if e["is_file"]] == [("заметки.txt", 5)], entries
assert entries[0]["path"].lower() == folder.lower() + "\\заметки.txt", entries[0]
assert answers[2]["ok"] is True and answers[3]["ok"] is False, answers[2:]
assert answers[4]["ok"]["kind"] == "exe" and answers[4]["ok"]["pid"] > 0, answers[4]
print("tarvik-invoke.exe: system snapshot, a Cyrillic folder listed and program started, the Run-key autostart")
PY
