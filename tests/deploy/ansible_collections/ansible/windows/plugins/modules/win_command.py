#!/usr/bin/python
# Stand-in for ansible.windows.win_command with argv: runs the program
# (argv[0] read by module_utils/local_path.py), the other arguments as
# given. A Windows program (".exe") runs through the command that
# TARVIK_STANDIN_WINE names (scripts/wine-run), when it is set.
# Like the real module it does not run in check mode (the task must say
# check_mode: false), and a non-zero exit code fails unless failed_when says
# otherwise.
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.local_path import local_path


def main():
    module = AnsibleModule(argument_spec=dict(argv=dict(type="list", elements="str",
                                                        required=True)),
                           supports_check_mode=False)
    argv = list(module.params["argv"])
    argv[0] = local_path(argv[0])
    wine = os.environ.get("TARVIK_STANDIN_WINE")
    if wine and argv[0].lower().endswith(".exe"):
        argv.insert(0, wine)
    done = subprocess.run(argv, capture_output=True, text=True, errors="replace")
    result = dict(changed=True, rc=done.returncode, stdout=done.stdout, stderr=done.stderr,
                  cmd=argv)
    if done.returncode != 0:
        module.fail_json(msg="non-zero return code", **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
