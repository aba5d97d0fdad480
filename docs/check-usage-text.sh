#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The commands and options of `csvplaylist --help` are the document's, word
# for word: each command's synopsis and text, each option's text. The manual
# page's entries may go on in paragraphs of their own (.IP) after that text;
# the README's tables hold it alone. Of the manual page also: every long
# option it names is the program's, and it names the program's version.
# Usage: check-usage-text.sh CSVPLAYLIST csvplaylist.1|README.md [VERSION]
set -euo pipefail
program=$1
document=$2
version=${3:-}

# Each source as one listing: "command NAME SYNOPSIS" or "option NAME", then
# its text on one line, blanks collapsed. Qt's own options are left out.
collapse() { sed 's/[[:space:]][[:space:]]*/ /g; s/^ //; s/ $//'; }

from_help() {
    awk '
        function flush() { if (head != "") { print head; print "  " text }; head = ""; text = "" }
        /^Commands:$/ { part = "commands"; next }
        /^Options:$/ { flush(); part = "options"; next }
        /^Arguments:$/ { flush(); part = "" }
        /^$/ { flush(); if (part == "commands") part = ""; next }
        part == "commands" && /^  [a-z]/ {
            flush(); name = $1; sub(/^  [a-z]+ ?/, ""); head = "command " name " " $0; next
        }
        part == "commands" && /^      / { text = text " " $0; next }
        part == "options" && /^  -/ {
            flush(); match($0, /--[a-z-]+/); name = substr($0, RSTART + 2, RLENGTH - 2)
            line = $0; sub(/^  [^ ]*( [^ ]*)? [ ]+/, "", line)
            if (name != "help" && name != "help-all" && name != "version") { head = "option " name; text = line }
            next
        }
        part == "options" && /^     / { if (head != "") text = text " " $0; next }
        END { flush() }
    ' | sed 's/<\([a-z]*\)>/\U\1/g' | collapse_texts
}

# The page's text as roff prints it, its markup gone, then its entries.
from_page() {
    awk '
        function argument_list(line, out,   n, quoted, c, i, word, has) {
            n = 0; word = ""; has = 0; quoted = 0
            for (i = 1; i <= length(line); i++) {
                c = substr(line, i, 1)
                if (c == "\"") { quoted = !quoted; has = 1 }
                else if (c == " " && !quoted) { if (has) out[++n] = word; word = ""; has = 0 }
                else { word = word c; has = 1 }
            }
            if (has) out[++n] = word
            return n
        }
        function plain(line,   macro, rest, n, i, words, joined, glue) {
            if (line !~ /^\./) return line
            macro = line; sub(/ .*/, "", macro)
            rest = line; if (!sub(/^[^ ]* /, "", rest)) rest = ""
            if (macro == ".B" || macro == ".I") return rest
            if (macro ~ /^\.(BR|RB|IR|RI|BI|IB)$/) {
                n = argument_list(rest, words); joined = ""
                for (i = 1; i <= n; i++) joined = joined words[i]
                return joined
            }
            return ""
        }
        function flush() { if (head != "") { print head; print "  " text }; head = ""; text = "" }
        /^\.\\"/ { next }
        { gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\e/, "\\"); gsub(/\\&/, "") }
        /^\.SH / { flush(); section = $2; next }
        section != "COMMANDS" && section != "OPTIONS" { next }
        /^\.TP/ { flush(); tag = 1; next }
        /^\.(IP|PP|P|LP)( |$)/ { flush(); next }
        tag {
            tag = 0; line = plain($0)
            if (section == "COMMANDS") { head = "command " line; synopsis = 1; text = ""; next }
            match(line, /--[a-z-]+/); name = substr(line, RSTART + 2, RLENGTH - 2)
            if (name != "help" && name != "help-all" && name != "version") head = "option " name
            synopsis = 0; text = ""; next
        }
        head == "" { next }
        /^\.br/ { if (synopsis) { head = head text; text = ""; synopsis = 0 }; next }
        { text = text " " plain($0) }
        END { flush() }
    ' | collapse_texts
}

# The README's tables whose heading is "command" or "option": the first
# cell a synopsis in backquotes, the second its text.
from_readme() {
    awk '
        /^\| *(command|option) *\|/ { table = ($2 == "command") ? "command" : "option"; getline; next }
        !/^\|/ { table = ""; next }
        table != "" {
            line = $0; gsub(/\\\|/, "\001", line)
            n = split(line, cells, "|")
            cell = cells[2]; gsub(/`/, "", cell); gsub(/\001/, "|", cell)
            gsub(/^ +| +$/, "", cell)
            prose = cells[3]; gsub(/`/, "", prose); gsub(/\001/, "|", prose)
            if (table == "command") print "command " cell
            else { match(cell, /--[a-z-]+/); print "option " substr(cell, RSTART + 2, RLENGTH - 2) }
            print "  " prose
        }
    ' | collapse_texts
}

# Blanks collapsed in every line, texts kept indented by two.
collapse_texts() {
    while IFS= read -r line; do
        case $line in
        "  "*) printf '  %s\n' "$(collapse <<<"$line")" ;;
        *) collapse <<<"$line" ;;
        esac
    done
}

help_text=$("$program" --help)
listed_help=$(from_help <<<"$help_text")
failed=0
case $document in
*.md) listed_document=$(from_readme <"$document") ;;
*) listed_document=$(from_page <"$document") ;;
esac
if ! diff -u --label "csvplaylist --help" --label "$document" <(echo "$listed_help") <(echo "$listed_document"); then
    echo "the commands and options of --help and of $document differ (above)"
    failed=1
fi

case $document in
*.md) ;;
*)
    long_options() { grep -o -- '--[a-z][a-z-]*' | sed 's/-*$//' | sort -u; }
    extra=$(comm -13 <(long_options <<<"$help_text") <(sed 's/\\-/-/g' "$document" | long_options))
    if [ -n "$extra" ]; then
        echo "options in the manual page but not in --help: ${extra//$'\n'/ }"
        failed=1
    fi
    printed=$("$program" --version)
    [ "$printed" = "csvplaylist $version" ] || {
        echo "--version prints \"$printed\", not \"csvplaylist $version\""
        failed=1
    }
    grep -qF "\"csvplaylist $version\"" "$document" || {
        echo "the manual page does not name version $version"
        failed=1
    }
    ;;
esac
exit "$failed"
