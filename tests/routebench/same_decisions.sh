#!/usr/bin/env bash
# Runs two routebench programs on one prompt set in every engine mode and fails unless their result rows
# are byte-identical. The rows hold the decisions only; timings are in the summary and the report.
# Usage: same_decisions.sh REFERENCE_PROGRAM OTHER_PROGRAM... -- PROMPTS.jsonl
set -euo pipefail
reference="$1"
shift
other=()
while [ "$1" != "--" ]; do
    other+=("$1")
    shift
done
prompts="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for mode in baseline v3-off v3-on; do
    for side in reference other; do
        if [ "$side" = reference ]; then program=("$reference"); else program=("${other[@]}"); fi
        if ! "${program[@]}" "$prompts" "$work/$side-$mode" "$mode" >"$work/log" 2>&1; then
            echo "the $side program failed in mode $mode:"
            cat "$work/log"
            exit 1
        fi
    done
    expected=("$work/reference-$mode"/z58-results-*.jsonl)
    actual=("$work/other-$mode"/z58-results-*.jsonl)
    if ! cmp "${expected[0]}" "${actual[0]}"; then
        diff "${expected[0]}" "${actual[0]}" | head -20
        exit 1
    fi
    echo "$mode: $(wc -l <"${expected[0]}") rows identical"
done
