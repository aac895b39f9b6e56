#!/usr/bin/env python3
"""Makes a manual page from a program's --help and a page template, so that the page's synopsis
and options are always the program's own.

Usage: help2roff.py TEMPLATE OUTPUT VERSION PROGRAM [ARGUMENT...]

PROGRAM [ARGUMENT...] --help is run; in TEMPLATE, a line @SYNOPSIS@ becomes the usage lines,
@HELPTEXT@ the paragraphs before the first option, @OPTIONS@ the options (and the notes among
them), and @VERSION@ anywhere the version. OUTPUT is written only when the page is whole.
"""
import os
import re
import subprocess
import sys

# A word that belongs to an option's term: another option or a value such as FILE, [ADDR:]PORT,
# COM1|COM2, 2400|4800 or WxH.
VALUE = re.compile(r"^(-|\[|[A-Z0-9])")


def escape(text):
    text = text.replace("\\", "\\e")
    # Options written in the text are shown with real minus signs, so they can be copied.
    text = re.sub(r"(?<![\w-])(--?)(?=[A-Za-z])", lambda m: "\\-" * len(m.group(1)), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def split_entry(line):
    """An entry line into its term (the option and its values) and the start of its text."""
    parts = re.split(r" {2,}", line.strip(), maxsplit=1)
    words = parts[0].split(" ")
    term = []
    for i, word in enumerate(words):
        if i > 0 and not VALUE.match(word):
            rest = " ".join(words[i:])
            return " ".join(term), (rest + (" " + parts[1] if len(parts) > 1 else "")).strip()
        term.append(word)
    return " ".join(term), parts[1] if len(parts) > 1 else ""


def term_roff(term):
    # Options bold, their values italic.
    out = []
    for word in term.split(" "):
        trail = "," if word.endswith(",") else ""
        word = word[:-1] if trail else word
        font = "\\fB" if word.startswith("-") else "\\fI"
        out.append(font + word.replace("\\", "\\e").replace("-", "\\-") + "\\fR" + trail)
    return " ".join(out)


def convert(help_text, program):
    lines = help_text.rstrip("\n").split("\n")
    synopsis, before, options = [], [], []
    i = 0
    # The usage lines: "Usage: NAME ..." with its indented continuations and further forms.
    while i < len(lines) and not re.match(r"^(usage|Usage|USAGE):", lines[i]):
        i += 1
    if i == len(lines):
        # A --help without a usage line still makes a page: the options are read from the top.
        print("help2roff: no usage line in %s --help; the synopsis is '%s [options]'" % (program, program),
              file=sys.stderr)
        forms = [program + " [options]"]
        i = 0
    else:
        forms = [lines[i].split(":", 1)[1].strip()]
        i += 1
    while i < len(lines) and lines[i].startswith("    ") and not lines[i].strip().startswith("-"):
        text = lines[i].strip()
        if text.split(" ")[0] == forms[0].split(" ")[0]:
            forms.append(text)
        else:
            forms[-1] += " " + text
        i += 1
    for form in forms:
        name, _, rest = form.partition(" ")
        synopsis += [".PP", "\\fB" + name + "\\fR " + escape(rest)]

    in_options = False
    paragraph = []

    def end_paragraph(target):
        if paragraph:
            target += [".PP", escape(" ".join(paragraph))]
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        indent = len(line) - len(line.lstrip(" "))
        if not line.strip():
            end_paragraph(options if in_options else before)
        elif 1 <= indent <= 4:
            end_paragraph(options if in_options else before)
            in_options = True
            term, text = split_entry(line)
            texts = [text] if text else []
            while i + 1 < len(lines) and len(lines[i + 1]) - len(lines[i + 1].lstrip(" ")) > 4:
                i += 1
                texts.append(lines[i].strip())
            options += [".TP", term_roff(term), escape(" ".join(texts))]
        elif in_options and line.endswith(":") and (i + 1 < len(lines) and lines[i + 1].startswith(" ")):
            end_paragraph(options)
            options += [".SS", escape(line[:-1].strip())]
        else:
            paragraph.append(line.strip())
        i += 1
    end_paragraph(options if in_options else before)
    return synopsis, before, options


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    template, output, version = sys.argv[1:4]
    command = sys.argv[4:] + ["--help"]
    env = dict(os.environ, LC_ALL="C.UTF-8", COLUMNS="80")
    # A sanitizer build's leak report at the end of --help is no fault of the page.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    if result.returncode != 0:
        raise SystemExit("help2roff: %s ended with status %d: %s" % (" ".join(command), result.returncode,
                                                                     result.stderr.strip()))
    synopsis, before, options = convert(result.stdout, os.path.basename(command[0]))
    parts = {"@SYNOPSIS@": synopsis, "@HELPTEXT@": before, "@OPTIONS@": options}
    page = []
    with open(template, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.strip() in parts:
                page += parts[line.strip()]
            else:
                page.append(line.replace("@VERSION@", version))
    temporary = output + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write("\n".join(page).rstrip("\n") + "\n")
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
