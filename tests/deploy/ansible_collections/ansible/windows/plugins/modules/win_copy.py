#!/usr/bin/python
# Stand-in for ansible.windows.win_copy of one file from the controller to a
# local path (both on this machine); dest read by module_utils/local_path.py.
import filecmp
import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.local_path import local_path


def main():
    module = AnsibleModule(
        argument_spec=dict(src=dict(type="path", required=True),
                           dest=dict(type="str", required=True)),
        supports_check_mode=True)
    src = module.params["src"]
    dest = local_path(module.params["dest"])
    # A path mangled on its way (a "\t" read as a TAB and stripped) must not
    # be made relative to wherever the play runs.
    if not os.path.isabs(dest):
        module.fail_json(msg=f"not an absolute path: {dest!r}")
    changed = not (os.path.isfile(dest) and filecmp.cmp(src, dest, shallow=False))
    if changed and not module.check_mode:
        shutil.copy2(src, dest)
    module.exit_json(changed=changed, dest=dest)


if __name__ == "__main__":
    main()
