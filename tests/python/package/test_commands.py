"""The build's layout: every command in build/bin runs from there without
setting anything, and Debian's python3 imports the package from
build/python."""

from __future__ import annotations

import os
import subprocess

import pytest

from conftest import BIN_DIR, _core_api, read, run_zeb2, source, without_core

PYTHON_DIR = os.path.join(os.path.dirname(BIN_DIR), "python")


def clean_env():
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZEB_BIN_DIR")}


@without_core
def test_zeb2_and_zeb2_export_run_from_build_bin(tmp_path):
    legacy = run_zeb2(read(source("examples/city.deck")), tmp_path)
    assert legacy.status == 0 and legacy.units[8].startswith(b"1")
    p = subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), source("examples/city.deck"),
                        "--out", str(tmp_path / "out")], capture_output=True, env=clean_env())
    assert p.returncode == 0, p.stderr
    assert sorted(os.listdir(tmp_path / "out")) == ["city-roses.csv", "city.csv", "city.geojson"]


@without_core
def test_zeb2_plot_runs_from_build_bin(tmp_path):
    p = subprocess.run([os.path.join(BIN_DIR, "zeb2-plot"), "--help"], capture_output=True,
                       env=clean_env(), cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    assert b"usage" in p.stdout.lower()


def test_debian_python_imports_the_built_package(tmp_path):
    code = ("import zeb, zeb._core_api as c\n"
            "print(zeb.__file__)\n"
            "print(c._core is not None)\n"
            "r = zeb.run(%r)\n"
            "print(len(r.receptors))\n" % source("examples/city.deck"))
    env = dict(clean_env(), PYTHONPATH=PYTHON_DIR)
    p = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True,
                       env=env, cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    where, has_core, receptors = p.stdout.split()
    assert os.path.realpath(where) == os.path.realpath(os.path.join(PYTHON_DIR, "zeb", "__init__.py"))
    # The core is there as it is for the tests (a sanitized build has none).
    assert has_core == str(_core_api._core is not None)
    assert receptors == "20"


@without_core
@pytest.mark.parametrize("module", ["zeb._core"])
def test_the_compiled_core_tells_its_version(module):
    core = pytest.importorskip(module)
    assert "2.0" in core.version()


def test_the_package_declares_every_python_command_of_build_bin(tmp_path):
    # pyproject.toml's scripts: each the main() of a module of the package,
    # and together the Python commands build/bin holds.
    import tomllib
    with open(source("pyproject.toml"), "rb") as f:
        scripts = tomllib.load(f)["project"]["scripts"]
    python_commands = set()
    for name in os.listdir(BIN_DIR):
        with open(os.path.join(BIN_DIR, name), "rb") as f:
            first = f.readline()
        if first.startswith(b"#!") and b"python" in first:
            python_commands.add(name)
    assert set(scripts) == python_commands
    for name, target in scripts.items():
        module, function = target.split(":")
        # As an installed script runs it: sys.exit(main()), its arguments in sys.argv.
        code = "import sys; from %s import %s; sys.argv = [%r, '--help']; sys.exit(%s())" % (
            module, function, name, function)
        p = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True,
                           env=dict(clean_env(), PYTHONPATH=PYTHON_DIR, MPLBACKEND="Agg"),
                           cwd=tmp_path)
        assert p.returncode == 0, (name, p.stderr)
        assert "usage" in p.stdout.lower(), name
