"""The sweep example of the manual (docs/sweeps.md, examples/sweep/) runs on
the bundled deck as the manual gives it, each scenario folder what zeb2 and zeb2-export
write on its deck."""

import re
import shlex
import subprocess

import pandas as pd

from sweep_support import BIN, ROOT, assert_folder_matches, need_programs

EXAMPLE = ROOT / "examples" / "sweep"


def readme_example():
    """The scenario file and the command of the manual's sweep example."""
    text = (ROOT / "docs" / "sweeps.md").read_text()
    section = text[text.index("The example under `examples/sweep/`"):]
    rows = re.search(r"```\n(scenario,action,target,value\n.*?)```", section, re.S).group(1)
    command = re.search(r"\n    (build/bin/zeb2-sweep .*?)\n\n", section, re.S).group(1)
    return rows, shlex.split(command.replace("\\\n", " "))


def test_the_manuals_sweep_example_runs(tmp_path):
    need_programs()
    rows, command = readme_example()
    assert rows == (EXAMPLE / "scenarios.csv").read_text()
    assert command[0] == "build/bin/zeb2-sweep"
    out = tmp_path / "sweep"
    command = [str(BIN / "zeb2-sweep")] + command[1:-1] + [str(out), "--workers", "2"]
    p = subprocess.run(command, cwd=ROOT, capture_output=True, timeout=280)
    assert p.returncode == 0, p.stderr.decode()[-3000:]
    names = {"base", "taller1", "gas", "inventory2027", "wet-year"}
    assert {f.name for f in out.iterdir() if f.is_dir()} == names
    for name in sorted(names):
        assert_folder_matches(out / name, tmp_path / "ref" / name)
    s = pd.read_csv(out / "summary.csv")
    moved = s[s.difference != 0].groupby("scenario").size()
    assert set(moved.index) == names - {"base"}   # every scenario changes something
