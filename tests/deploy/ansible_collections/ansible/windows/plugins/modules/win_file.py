#!/usr/bin/python
# Stand-in for ansible.windows.win_file (state=directory and state=absent)
# on a local path; the path read by module_utils/local_path.py.
import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.local_path import local_path


def main():
    module = AnsibleModule(
        argument_spec=dict(path=dict(type="path", required=True),
                           state=dict(type="str", choices=["directory", "absent"],
                                      required=True)),
        supports_check_mode=True)
    path = local_path(module.params["path"])
    # A path mangled on its way (a "\t" read as a TAB and stripped) must not
    # be made relative to wherever the play runs.
    if not os.path.isabs(path):
        module.fail_json(msg=f"not an absolute path: {path!r}")
    if module.params["state"] == "directory":
        changed = not os.path.isdir(path)
        if changed and not module.check_mode:
            os.makedirs(path)
    else:
        changed = os.path.lexists(path)
        if changed and not module.check_mode:
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
    module.exit_json(changed=changed, path=path)


if __name__ == "__main__":
    main()
