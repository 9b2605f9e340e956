"""Runs tools/install_packages.sh against a packages.txt of its own: install_packages_test.py SOURCE_FOLDER

apt-get is a stand-in that prints as much as dpkg does for the whole list, so nothing is installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1)).resolve()

# dpkg's own lines for the whole list, which apt-get's -qq leaves.
STAND_IN = """#!/bin/sh
echo "$@" >>"$(dirname "$0")/calls"
i=0
while [ $i -lt 1953 ]; do echo "Setting up package-$i ..."; i=$((i + 1)); done
"""
TOOLS = ("awk", "cat", "dirname", "dpkg-query", "env", "mktemp", "realpath", "rm", "sort", "bash", "sh")


class InstallPackages(unittest.TestCase):
    def setUp(self):
        self.tree = Path(self.enterContext(tempfile.TemporaryDirectory()))
        (self.tree / "tools").mkdir()
        shutil.copy(ROOT / "tools" / "install_packages.sh", self.tree / "tools")
        (self.tree / "packages.txt").write_text("[build]\nbash\nnot-a-package-a\n[run]\n[test]\nnot-a-package-b\n")
        # Only the tools that the script needs, and no sudo.
        self.bin = self.tree / "bin"
        self.bin.mkdir()
        for tool in TOOLS:
            (self.bin / tool).symlink_to(shutil.which(tool))
        (self.bin / "apt-get").write_text(STAND_IN)
        (self.bin / "apt-get").chmod(0o755)
        self.tree.chmod(0o755)
        self.environment = {"PATH": str(self.bin), "HOME": str(self.tree)}

    def run_script(self, command, as_root):
        # Not as root, as the nobody user, which needs root to become.
        if as_root and os.geteuid() != 0:
            self.skipTest("not root")
        prefix = []
        if not as_root and os.geteuid() == 0:
            prefix = [shutil.which("setpriv") or self.skipTest("no setpriv to run the script as another user")]
            prefix += ["--reuid=65534", "--regid=65534", "--clear-groups"]
        return subprocess.run(prefix + command, capture_output=True, text=True, env=self.environment, cwd=self.tree)

    def test_without_sudo_it_prints_for_root_a_command_that_installs_as_quietly_as_it_does(self):
        script = self.tree / "tools" / "install_packages.sh"
        refused = self.run_script([script, "build"], as_root=False)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("not-a-package-a not-a-package-b", refused.stderr)
        self.assertFalse((self.bin / "calls").exists(), "nothing ran apt-get")
        command = [line.split(": ", 1)[1] for line in refused.stderr.splitlines() if line.startswith("As root, run: ")]
        self.assertEqual(len(command), 1, refused.stderr)

        installed = self.run_script(command[0].split(), as_root=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertEqual(installed.stdout + installed.stderr, "Installing not-a-package-a not-a-package-b\n")
        calls = (self.bin / "calls").read_text().splitlines()
        self.assertEqual(calls[0], "update -qq")
        self.assertTrue(calls[1].endswith("install -y -qq --no-install-recommends not-a-package-a not-a-package-b"))


if __name__ == "__main__":
    unittest.main()
