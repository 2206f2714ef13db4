#!/usr/bin/python
# Stand-in for ansible.windows.win_find of the entries of one folder (no
# recursion, no patterns): the files, or the folders, with their names and
# paths; a path read by module_utils/local_path.py.
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.local_path import local_path


def main():
    module = AnsibleModule(
        argument_spec=dict(paths=dict(type="list", elements="str", required=True),
                           file_type=dict(type="str", choices=["file", "directory"],
                                          default="file"),
                           hidden=dict(type="bool", default=False),
                           get_checksum=dict(type="bool", default=True)),
        supports_check_mode=True)
    found = []
    examined = 0
    for folder in module.params["paths"]:
        folder = local_path(folder)
        if not os.path.isabs(folder):
            module.fail_json(msg=f"not an absolute path: {folder!r}")
        if not os.path.isdir(folder):
            module.warn(f"Argument path '{folder}' does not exist or is not accessible, skipping")
            continue
        for name in sorted(os.listdir(folder)):
            examined += 1
            if not module.params["hidden"] and name.startswith("."):
                continue
            path = os.path.join(folder, name)
            if os.path.isdir(path) != (module.params["file_type"] == "directory"):
                continue
            found.append(dict(filename=name, path=path, isdir=os.path.isdir(path)))
    module.exit_json(changed=False, files=found, examined=examined, matched=len(found))


if __name__ == "__main__":
    main()
