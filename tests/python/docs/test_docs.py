"""The README and the manual in docs/ against the tree and the built
commands: every link and anchor leads somewhere, every make target and
every command named exists, each command's page names every option its
--help offers and every call shown uses only options it has, and the
outputs shown are what the commands write."""
import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("ZEB_SOURCE_DIR", Path(__file__).resolve().parents[3]))
BIN = Path(os.environ.get("ZEB_BIN_DIR", ROOT / "build" / "bin"))
PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
COMMANDS = ["zeb2", "zeb2-export", "zeb2-plot", "zeb2-deck", "zeb2-sweep"]


def prose(text):
    """The text without its fenced code blocks (a '#' there is no heading)."""
    return re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)


def anchors(path):
    """The anchors of a page's headings, as Markdown renderers make them:
    lower case, punctuation dropped, blanks turned into hyphens, a repeated
    heading numbered from 1."""
    seen, out = {}, set()
    for line in prose(path.read_text()).splitlines():
        m = re.match(r"#{1,6} +(.*)", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else f"{slug}-{n}")
    return out


def links(path):
    return re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", prose(path.read_text()))


def test_the_manual_has_its_pages():
    names = {p.name for p in PAGES}
    for page in ["deck.md", "zeb2.md", "outputs.md", "exit-status.md", "python.md", "sweeps.md",
                 "architecture.md", "contributing.md"]:
        assert page in names
    assert len((ROOT / "README.md").read_text().splitlines()) < 250


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.name)
def test_every_link_and_anchor_leads_somewhere(page):
    broken = []
    for link in links(page):
        if re.match(r"[a-z]+:", link):
            broken.append(link + " (only links inside the tree)")
            continue
        target, _, anchor = link.partition("#")
        path = (page.parent / target).resolve() if target else page
        if not path.exists():
            broken.append(link)
        elif anchor and anchor not in anchors(path):
            broken.append(link + " (no such heading)")
    assert not broken, f"{page.name}: {broken}"


def test_every_page_is_reached_from_the_readme():
    reached, todo = set(), [ROOT / "README.md"]
    while todo:
        page = todo.pop()
        if page in reached:
            continue
        reached.add(page)
        for link in links(page):
            target = link.partition("#")[0]
            if target.endswith(".md"):
                todo.append((page.parent / target).resolve())
    assert {p for p in PAGES if p not in reached} == set()


# The folders of the source tree; a name under one of them in backquotes on
# a page (`deck/params.h`, `tests/layers/`) is a file or folder of the tree.
TREE = ["records", "dispersion", "deck", "model", "area", "point", "engine", "report", "export",
        "driver", "exportcli", "python", "plot", "tests", "examples", "docs", ".ci"]


def test_every_file_of_the_tree_named_exists():
    named = re.compile(r"`((?:%s)/[^`\s]*)`" % "|".join(re.escape(t) for t in TREE))
    missing = []
    for page in PAGES:
        for path in named.findall(page.read_text()):
            if re.search(r"[<*$]", path):  # a pattern, not a name
                continue
            if not (ROOT / path.rstrip(",.:;")).exists():
                missing.append(f"{page.name}: {path}")
    assert not missing, missing


def test_every_make_target_named_exists():
    makefile = (ROOT / "Makefile").read_text()
    targets = set(re.findall(r"^([\w-]+):", makefile, re.M))
    named = set()
    for page in PAGES:
        named |= set(re.findall(r"`make ([\w-]+)", page.read_text()))
    assert named and named <= targets, named - targets


def test_every_command_named_is_built():
    named = set()
    for page in PAGES:
        named |= set(re.findall(r"build/bin/([\w-]+)", page.read_text()))
    assert named <= set(COMMANDS)
    for c in COMMANDS:
        assert (BIN / c).exists(), c


def help_text(*argv):
    p = subprocess.run([str(BIN / argv[0]), *argv[1:], "--help"], capture_output=True,
                       text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    return p.stdout


def long_options(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


# Each command's page, and the --help texts of the command (zeb2-deck: of
# each of its subcommands).
PAGES_OF = {
    "zeb2": ("zeb2.md", [["zeb2"]]),
    "zeb2-export": ("zeb2-export.md", [["zeb2-export"]]),
    "zeb2-plot": ("zeb2-plot.md", [["zeb2-plot"]]),
    "zeb2-sweep": ("sweeps.md", [["zeb2-sweep"]]),
    "zeb2-deck": ("zeb2-deck.md", [["zeb2-deck", s]
                                   for s in ["build", "from-json", "to-json", "check", "explain"]]),
}


def code_lines(text):
    """The lines of a page's code: indented blocks and fenced blocks."""
    out, fenced = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif fenced or line.startswith("    "):
            out.append(line)
    return out


def invocations(text, command):
    """What follows the command's name on each line of code that calls it,
    with the lines that continue it (after a backslash, or a synopsis's
    indented "[" lines)."""
    lines, out, i = code_lines(text), [], 0
    word = re.compile(r"(?:^|[\s/\"])" + re.escape(command) + r"(?![\w.-])(.*)")
    while i < len(lines):
        m = word.search(lines[i])
        if m:
            call = m.group(1)
            while i + 1 < len(lines) and (lines[i].rstrip().endswith("\\")
                                          or re.match(r"\s{8,}\[", lines[i + 1])):
                i += 1
                call += " " + lines[i]
            out.append(call)
        i += 1
    return out


@pytest.mark.parametrize("command", sorted(PAGES_OF))
def test_each_commands_page_names_every_option(command):
    page, helps = PAGES_OF[command]
    offered = set()
    for argv in helps:
        offered |= long_options(help_text(*argv))
    named = long_options((ROOT / "docs" / page).read_text())
    assert offered - {"--help"} <= named, f"not on {page}: {offered - named - {'--help'}}"


@pytest.mark.parametrize("command", sorted(PAGES_OF))
def test_every_call_in_the_manual_uses_options_the_command_has(command):
    offered = set()
    for argv in PAGES_OF[command][1]:
        offered |= long_options(help_text(*argv))
    calls = [(page.name, call) for page in PAGES for call in invocations(page.read_text(), command)]
    assert calls
    unknown = [(name, o) for name, call in calls for o in long_options(call) - offered]
    assert not unknown, unknown


def block_after(text, marker):
    """The lines of the first indented block after `marker`, without their
    indent and trailing blanks, "..." lines left out."""
    lines = text[text.index(marker):].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:].rstrip())
    while block and not block[-1]:
        block.pop()
    return [line for line in block if line.strip() != "..."]


def lines_of(data):
    return {line.rstrip() for line in data.decode().replace("\r\n", "\n").split("\n")}


def test_the_outputs_shown_are_what_the_commands_write(tmp_path):
    readme = (ROOT / "README.md").read_text()
    env = dict(os.environ, FORT8="report.txt", FORT7="punch.txt")
    p = subprocess.run([str(BIN / "zeb2"), str(ROOT / "examples" / "city.deck")], cwd=tmp_path,
                       env=env, capture_output=True, timeout=120)
    assert p.returncode == 0 and p.stderr.strip() == b"Execution terminated : 0"
    shown = {"report.txt": block_after(readme, "The report (`report.txt`)"),
             "punch.txt": block_after(readme, "The punch records\n(`punch.txt`)")}
    for name, block in shown.items():
        written = lines_of((tmp_path / name).read_bytes())
        assert len(block) > 3 and [line for line in block if line not in written] == [], name
    # The first cards shown are the deck's own.
    deck = lines_of((ROOT / "examples" / "city.deck").read_bytes())
    cards = block_after(readme, "the dispersion schemes, the emission grid and the meteorology")
    assert len(cards) == 11 and [c for c in cards if c not in deck] == []
    records = block_after(readme, "and the receptors (x, y, the two observed")
    assert len(records) > 6 and [r for r in records if r not in deck] == []


@pytest.mark.skipif(os.environ.get("ZEB_NO_CORE") == "1",
                    reason="zeb2-deck explain needs the package's compiled core")
def test_the_deck_listing_shown_is_what_explain_writes():
    manual = (ROOT / "docs" / "zeb2-deck.md").read_text()
    p = subprocess.run([str(BIN / "zeb2-deck"), "explain", str(ROOT / "examples" / "city.deck")],
                       capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr
    block = block_after(manual, "warnings of the traps (a few of its cards here)")
    written = lines_of(p.stdout)
    assert len(block) > 50 and [line for line in block if line not in written] == []
