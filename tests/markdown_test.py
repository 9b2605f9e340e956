"""Holds the tracked Markdown files to what a renderer makes of them: markdown_test.py SOURCE_FOLDER

Every relative link and image must lead to a file of the repository, and every #anchor to a heading of its file, named
as the common renderers of repositories name them. The README must open with its heading and show the two commands of
the set-up as a block of code, so that a newcomer can copy them.
"""
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from urllib.parse import unquote

ROOT = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
NOT_A_HEADING = re.compile(r"^ {0,3}#{1,6}[^# \t]")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
INLINE_CODE = re.compile(r"(`+)(.+?)\1", re.DOTALL)
INLINE_LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(([^)]*)\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*(\S+)", re.MULTILINE)
HTML_ID = re.compile(r"<[^>]*\b(?:id|name)=\"([^\"]+)\"")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
LIST_ITEM = re.compile(r"^( *)([-*+]|\d{1,9}[.)])( +|$)")


def markdown_files(root):
    """The Markdown files that git tracks, or, outside a clone, those of the tree but the build folder's."""
    try:
        command = ["git", "-C", str(root), "ls-files", "-z", "--", "*.md"]
        listed = subprocess.run(command, capture_output=True, check=True)
        return sorted(root / name for name in listed.stdout.decode().split("\0") if name)
    except (OSError, subprocess.CalledProcessError):
        return sorted(p for p in root.rglob("*.md") if not {"build", ".git"} & set(p.relative_to(root).parts))


def blank(match):
    """The match as filler, with its line breaks kept, so that line numbers and indents stay true."""
    return re.sub(r"[^\n]", "x", match.group(0))


def code_lines(text):
    """Whether each line belongs to a fenced block of code, its fences included."""
    inside, fence = [], None
    for line in text.split("\n"):
        opening = FENCE.match(line)
        if fence is None:
            fence = opening.group(1) if opening else None
            inside.append(fence is not None)
        else:
            inside.append(True)
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
    return inside


def without_fences(text):
    """The text with its fenced blocks of code emptied."""
    return "\n".join(("" if code else line) for line, code in zip(text.split("\n"), code_lines(text)))


def without_code(text):
    """The text with fenced blocks emptied and code spans blanked, as a renderer shows them verbatim."""
    return INLINE_CODE.sub(blank, without_fences(text))


def fenced_blocks(text):
    """The lines inside each fenced block of code."""
    blocks, previous = [], False
    for line, code in zip(text.split("\n"), code_lines(text)):
        if code and not previous:
            blocks.append([])
        elif code:
            blocks[-1].append(line)
        previous = code
    return blocks


def indented_code_lines(prose):
    """The numbers of the lines that a renderer shows as a block of code for their indent: after a blank line, four
    spaces deeper than the content of the list item that they are in, if any."""
    found, contents, blank_before, in_code = set(), [], True, False
    for number, line in enumerate(prose.split("\n"), 1):
        if not line.strip():
            blank_before = True
            continue
        indent = len(line) - len(line.lstrip(" "))
        in_code = indent >= (contents[-1] if contents else 0) + 4 and (blank_before or in_code)
        if in_code:
            found.add(number)
        elif item := LIST_ITEM.match(line):
            while contents and len(item.group(1)) < contents[-1]:
                contents.pop()
            contents.append(len(item.group(0)) if item.group(3) else len(item.group(0)) + 1)
        elif blank_before:
            while contents and indent < contents[-1]:
                contents.pop()
        blank_before = False
    return found


def heading_texts(prose):
    """The text of each heading, ATX or underlined, of a text whose fenced blocks are emptied."""
    lines, texts = prose.split("\n"), []
    for i, line in enumerate(lines):
        if atx := ATX_HEADING.match(line):
            texts.append(atx.group(2) or "")
        elif i > 0 and SETEXT_UNDERLINE.match(line) and lines[i - 1].strip()[:1] not in ("", *"-*+|>"):
            texts.append(lines[i - 1].strip())
    return texts


def plain(markup):
    """The visible text of inline Markdown outside code: links and images by their text, without HTML and emphasis."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markup)
    text = re.sub(r"<[^>]+>", "", text)
    return re.sub(r"\*+|(?<!\w)_+|_+(?!\w)", "", text)


def slug(heading):
    """The anchor that a repository's renderer gives a heading: its visible text in lower case, without punctuation
    but hyphens and underscores, with each space a hyphen."""
    pieces, last = [], 0
    for code in INLINE_CODE.finditer(heading):
        pieces += [plain(heading[last : code.start()]), code.group(2)]
        last = code.end()
    text = "".join(pieces + [plain(heading[last:])])
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")


def anchors(text):
    """The anchors of a file's headings, a repeated one numbered as renderers do, and of its HTML ids."""
    found, seen = set(HTML_ID.findall(without_code(text))), {}
    for heading in heading_texts(without_fences(text)):
        base = slug(heading)
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def read(path):
    return path.read_text(encoding="utf-8")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def link_targets(prose):
    """The offset and the destination of each inline link, image and link definition."""
    targets = [(m.start(), m.group(2)) for m in INLINE_LINK.finditer(prose)]
    return sorted(targets + [(m.start(), m.group(1)) for m in REFERENCE.finditer(prose)])


def target_problem(target, path, root):
    """Why a link of `path` to `target` leads nowhere, or None."""
    target = target.strip()
    if target.startswith("<") and target.endswith(">"):
        target = target[1:-1]
    elif re.search(r"\s", target):
        # A destination with a space is no link unless a quoted title follows it; a renderer shows it as text.
        target, _, title = target.partition(" ")
        if not re.fullmatch(r"\s*(\"[^\"]*\"|'[^']*'|\([^)]*\))", title):
            return f"({target} {title.strip()}) has a space and shows as text, not as a link"
    if SCHEME.match(target):
        return None
    file_part, _, anchor = (unquote(part) for part in target.partition("#"))
    destination = ((root if file_part.startswith("/") else path.parent) / file_part.lstrip("/")).resolve()
    if not file_part:
        destination = path
    if root != destination and root not in destination.parents:
        return f"{target} leads out of the repository"
    if not destination.exists():
        return f"{target} leads to no file"
    if anchor and (destination.suffix != ".md" or anchor not in anchors(read(destination))):
        return f"{target} names no heading of {destination.relative_to(root)}"
    return None


def link_problems(path, root):
    """What is wrong with the links and headings of one file, as "file:line: problem"."""
    prose = without_code(read(path))
    code = indented_code_lines(prose)
    found = []
    for offset, target in link_targets(prose):
        line = line_of(prose, offset)
        if line in code:
            found.append((line, f"({target}) lies in a block of code, indented by four spaces, and shows as text"))
        else:
            found.append((line, target_problem(target, path, root)))
    found += [
        (number, f"'{line.strip()[:20]}' lacks the space after its '#', so is no heading")
        for number, line in enumerate(prose.split("\n"), 1)
        if NOT_A_HEADING.match(line)
    ]
    return [f"{path.relative_to(root)}:{line}: {problem}" for line, problem in sorted(f for f in found if f[1])]


def readme_problems(text):
    """What keeps the README from showing its title and the set-up."""
    problems = []
    if not re.match(r"# \S", text):
        problems.append("README.md does not start with its '# ' heading")
    commands = ("./run.sh", "./test.sh")
    if not any(all(any(line.startswith(c) for line in block) for c in commands) for block in fenced_blocks(text)):
        problems.append(f"README.md shows no fenced block of code with {' and '.join(commands)}, each on a line")
    return problems


class TrackedDocuments(unittest.TestCase):
    def test_links_and_anchors_lead_somewhere(self):
        files = markdown_files(ROOT)
        self.assertIn(ROOT / "README.md", files)
        problems = [problem for path in files for problem in link_problems(path, ROOT)]
        self.assertEqual(problems, [], "\n" + "\n".join(problems))

    def test_readme_shows_its_heading_and_the_set_up(self):
        problems = readme_problems(read(ROOT / "README.md"))
        self.assertEqual(problems, [], "\n" + "\n".join(problems))


class Checker(unittest.TestCase):
    """The checks on small documents, one fault each, so that a check that went blind shows here."""

    def problems_of(self, documents):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder).resolve() / "repository"
            for name, text in documents.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text, encoding="utf-8")
            return [p for name in documents if name.endswith(".md") for p in link_problems(root / name, root)]

    def test_anchors_are_named_as_a_renderer_names_them(self):
        cases = [
            ("Stage 1: detection", "stage-1-detection"),
            ("What the image must be", "what-the-image-must-be"),
            ("A gel near `nu` = 0.5, and **E**", "a-gel-near-nu--05-and-e"),
            ("`mesh_size` in [the guide](guide.md)", "mesh_size-in-the-guide"),
            ("Point size, µm", "point-size-µm"),
        ]
        for heading, expected in cases:
            self.assertEqual(slug(heading), expected, heading)
        self.assertEqual(anchors("# Results\n\n## Results\n\nSetext\n------\n"), {"results", "results-1", "setext"})

    def test_each_broken_link_is_reported(self):
        documents = {
            "README.md": "# Title\n\n[guide](docs / guide.md) and [gone](docs/gone.md).\n"
            "[a heading](docs/guide.md#no-such-heading), [out](../elsewhere/notes.md)\n#Title\n\n    ![a](docs/guide.md)\n",
            "docs/guide.md": "# Guide\n\n## Stage 1: detection\n\nSee [the\nstage](#stage-1-detection).\n"
            "```\n#include [not](a link)\n```\n`[code](not a link)`\n",
        }
        problems = self.problems_of(documents)
        self.assertEqual(len(problems), 6, "\n".join(problems))
        for line, expected in [(3, "has a space"), (3, "leads to no file"), (4, "names no heading"), (4, "out of the"),
                               (5, "no heading"), (7, "block of code")]:
            self.assertTrue(any(p.startswith(f"README.md:{line}:") and expected in p for p in problems), expected)

    def test_a_sound_document_passes(self):
        documents = {
            "README.md": "# Title\n\n[guide](docs/guide.md#stage-1-detection), [top](#title) and ![a](docs/a.png)\n"
            "[site](https://example.org/a), [titled](docs/guide.md \"The guide\")\n\n- An item\n  - and one in it\n\n"
            "    [inside](docs/guide.md), as the item's text, not code\n\n  [back](docs/a.png) in the outer item\n",
            "docs/guide.md": "# Guide\n\n## Stage 1: detection\n\n## The `-b 4` phase\n\n[it](#the--b-4-phase)\n",
            "docs/a.png": "",
        }
        self.assertEqual(self.problems_of(documents), [])

    def test_a_readme_needs_its_heading_and_its_commands_in_a_fenced_block(self):
        sound = "# viewer\n\nText.\n\n```sh\n./run.sh   # builds\n./test.sh  # tests\n```\n"
        self.assertEqual(readme_problems(sound), [])
        for broken in [
            "#viewer\n\n```sh\n./run.sh\n./test.sh\n```\n",
            "\n# viewer\n\n```sh\n./run.sh\n./test.sh\n```\n",
            "# viewer\n\n    ./run.sh\n    ./test.sh\n",
            "# viewer\n\n```sh\n./\nrun.sh #installs ... data /./ test.sh\n```\n",
        ]:
            self.assertEqual(len(readme_problems(broken)), 1, broken)


if __name__ == "__main__":
    unittest.main()
