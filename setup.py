"""Builds the package with the project's own build (CMake, pybind11) and
installs what it puts in build/python/zeb/: the Python modules and the
compiled core.  The build folder is $ZEB_BUILD, by default build/pip/ (apart
from `make build`'s, whose interpreter it leaves as it is)."""

import os
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


class build_with_cmake(build_py):
    def run(self):
        build = os.path.abspath(os.environ.get("ZEB_BUILD", os.path.join(HERE, "build", "pip")))
        jobs = os.environ.get("ZEB_JOBS", "4")
        subprocess.check_call(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DPython3_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", "zeb_python", "zeb_bin"])
        target = os.path.join(self.build_lib, "zeb")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(build, "python", "zeb"), target,
                        ignore=shutil.ignore_patterns("__pycache__"))


# setuptools' own work files go into the build folder too.
os.makedirs(os.path.join(HERE, "build", "setuptools"), exist_ok=True)

setup(packages=["zeb"], package_dir={"zeb": "python/zeb"}, cmdclass={"build_py": build_with_cmake},
      zip_safe=False, options={"build": {"build_base": "build/setuptools"},
                               "egg_info": {"egg_base": "build/setuptools"}})
