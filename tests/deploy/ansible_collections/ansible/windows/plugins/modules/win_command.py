#!/usr/bin/python
# Stand-in for ansible.windows.win_command with argv: runs the program
# (argv[0] with each backslash taken as "/"), the other arguments as given.
# Like the real module it does not run in check mode (the task must say
# check_mode: false), and a non-zero exit code fails unless failed_when says
# otherwise.
import subprocess

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec=dict(argv=dict(type="list", elements="str",
                                                        required=True)),
                           supports_check_mode=False)
    argv = list(module.params["argv"])
    argv[0] = argv[0].replace("\\", "/")
    done = subprocess.run(argv, capture_output=True, text=True, errors="replace")
    result = dict(changed=True, rc=done.returncode, stdout=done.stdout, stderr=done.stderr,
                  cmd=argv)
    if done.returncode != 0:
        module.fail_json(msg="non-zero return code", **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
