"""Builds the fuzz targets in a tree of their own with clang++ and runs them as its tests.

Used by the test fuzz.clang_tree of a tree built with another compiler. Exits 77 (skipped) when
there is no clang++ or it cannot link libFuzzer.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def can_link_libfuzzer(clang):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "probe.cpp")
        with open(source, "w") as f:
            f.write('#include <cstddef>\n#include <cstdint>\nextern "C" int '
                    "LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
        return subprocess.run([clang, "-fsanitize=fuzzer", source, "-o",
                               os.path.join(folder, "probe")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--clang", default="")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--seconds", default="20")
    args = parser.parse_args()

    clang = args.clang if args.clang and not args.clang.endswith("-NOTFOUND") else None
    if clang is None or not can_link_libfuzzer(clang):
        print("no clang++ that links libFuzzer: fuzz targets skipped")
        return SKIPPED
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    steps = [
        [args.cmake, "-S", args.source, "-B", args.build, *generator,
         "-DCMAKE_CXX_COMPILER=" + clang, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
         "-DCORVEL_FUZZ_SECONDS=" + args.seconds],
        [args.cmake, "--build", args.build],
        [os.path.join(os.path.dirname(args.cmake), "ctest"), "--test-dir", args.build,
         "--output-on-failure"],
    ]
    for step in steps:
        print("+", " ".join(step), flush=True)
        if subprocess.run(step).returncode != 0:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
