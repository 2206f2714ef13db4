#!/usr/bin/python
# Stand-in for ansible.windows.win_tempfile (state=directory) on a local
# path; the path read by module_utils/local_path.py, and %TEMP% is the
# system's temporary folder.
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.local_path import local_path


def main():
    module = AnsibleModule(
        argument_spec=dict(path=dict(type="path", default="%TEMP%", aliases=["dest"]),
                           state=dict(type="str", choices=["directory"], required=True),
                           prefix=dict(type="str", default="ansible."),
                           suffix=dict(type="str", default="")),
        supports_check_mode=True)
    base = local_path(module.params["path"])
    if base == "%TEMP%":
        base = tempfile.gettempdir()
    if module.check_mode:
        module.exit_json(changed=True)
    path = tempfile.mkdtemp(prefix=module.params["prefix"], suffix=module.params["suffix"],
                            dir=base)
    module.exit_json(changed=True, path=path)


if __name__ == "__main__":
    main()
