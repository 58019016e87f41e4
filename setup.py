# Builds quillon._quillon with CMake (the target _quillon of the project's own
# CMakeLists.txt, in build/python-package) and puts it in the package;
# pyproject.toml holds the rest.
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(quillon VERSION ([0-9.]+)", text).group(1)


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        import pybind11

        build_dir = ROOT / "build" / "python-package"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DQUILLON_PYTHON=ON", "-DQUILLON_BUILD_TESTS=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_quillon"], check=True)
        built = sorted(build_dir.glob("_quillon*.so")) + sorted(build_dir.glob("_quillon*.pyd"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module in {build_dir}, found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("quillon._quillon", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
)
