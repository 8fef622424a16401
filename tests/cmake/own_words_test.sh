#!/usr/bin/env bash
# The project's files speak of the code alone: no tracked file (its text or its name) names the planning
# documents the work came from, their numbered parts, or the tracker's numbers. The patterns are put
# together from pieces, so that this file, tracked like any other, does not name them either.
# Usage: own_words_test.sh <source dir>. Exit 77 (skipped) outside a git checkout.
set -euo pipefail
top=${1:?usage: own_words_test.sh <source dir>}

s=sp; s+=ec
p=Pa; p+=rt
patterns=(
  "(?i:\\b${s}s?\\b)"                 # the short word, alone or plural
  "(?i:\\b${s}ification)"             # the long one (a library's SOME_OPTION_${s^^}IFICATION is not it)
  "(?:\\b${p}s? [0-9]+(\\.[0-9]+)*\\b)" # a numbered part, "<part> 2" or "<part> 2.104", capitalised
  "(?i:\\bpie""ce-?[0-9])"            # the planning files' names
  "(?i:\\bover""view\\.md\\b)"
  "(?i:\\biss""ues? #?[0-9]+)"        # a tracker's number
  "(?i:\\bta""sks? #?[0-9]+)"
)
pattern=$(IFS='|'; echo "${patterns[*]}")

# The patterns themselves first: each line of the first table is caught, none of the second.
status=0
caught=("see the ${s} for it" "as the ${s^}ification says" "${p} 2.104 asks so" "${p}s 3 and 4" "from pie""ce-01"
        "shared/${s}/over""view.md" "iss""ue 36" "Iss""ues #12 and 14" "ta""sk 4")
passed=("EXIF_DATA_OPTION_FOLLOW_${s^^}IFICATION" "list(GET parts 0 node)" "ReplySource::${p}" "a special case"
        "inspect it" "the respective ${p} of the text" "a tiss""ue 3 mm thick" "a background ta""sk")
for line in "${caught[@]}"; do
  grep -qP "$pattern" <<<"$line" || { echo "not caught: $line"; status=1; }
done
for line in "${passed[@]}"; do
  if grep -qP "$pattern" <<<"$line"; then echo "caught wrongly: $line"; status=1; fi
done

git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
cd "$top"
# Lock files list other projects' packages by their own names.
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -- . ':(exclude)*package-lock.json')
names=$(printf '%s\n' "${files[@]}" | grep -P "$pattern" || true)
if [ -n "$names" ]; then
  echo "file names that name them:"; echo "$names"; status=1
fi
texts=$(printf '%s\0' "${files[@]}" | xargs -0 grep -nIHP "$pattern" || true)
if [ -n "$texts" ]; then
  echo "lines that name them:"; echo "$texts"; status=1
fi
exit "$status"
