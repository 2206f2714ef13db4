#!/usr/bin/python
# Stand-in for ansible.windows.win_tempfile (state=directory) on a local
# path; each backslash of the path is taken as "/", and %TEMP% is the
# system's temporary folder.
import tempfile

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(
        argument_spec=dict(path=dict(type="path", default="%TEMP%", aliases=["dest"]),
                           state=dict(type="str", choices=["directory"], required=True),
                           prefix=dict(type="str", default="ansible."),
                           suffix=dict(type="str", default="")),
        supports_check_mode=True)
    base = module.params["path"].replace("\\", "/")
    if base == "%TEMP%":
        base = tempfile.gettempdir()
    if module.check_mode:
        module.exit_json(changed=True)
    path = tempfile.mkdtemp(prefix=module.params["prefix"], suffix=module.params["suffix"],
                            dir=base)
    module.exit_json(changed=True, path=path)


if __name__ == "__main__":
    main()
